/*
 * Checks that FilePath normalises its text on construction, and that its queries match what is on
 * disk. Pairs of given and expected strings run through one parameterised body. A second test asks
 * an existing file, a directory and a missing path the same questions.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "nexus/FilePath.hpp"

using velmora::FilePath;

namespace {

struct Case {
    const char* given;
    const char* normalised;
};

class FilePathNormalisation : public ::testing::TestWithParam<Case> {};

TEST_P(FilePathNormalisation, Normalises)
{
    EXPECT_EQ(FilePath(GetParam().given).str(), GetParam().normalised);
}

// A ".." cancels the name before it, and a relative path keeps it once no name is left: in
// "a/../../x" the first removes "a" and the second stays, giving "../x". At the root it is
// dropped.
INSTANTIATE_TEST_SUITE_P(Paths, FilePathNormalisation,
                         ::testing::Values(Case{"", ""},
                                           Case{"a", "a"},
                                           Case{"a/./b//c/../d", "a/b/d"},
                                           Case{"../../x", "../../x"},
                                           Case{"a/../../x", "../x"},
                                           Case{"/abs/path/f.nex", "/abs/path/f.nex"},
                                           Case{"//abs//./f.nex", "/abs/f.nex"},
                                           Case{"/../x", "/x"},
                                           Case{"/", "/"},
                                           Case{".", "."},
                                           Case{"a/..", "."},
                                           Case{"./", "."},
                                           Case{"dir/", "dir"}));

std::string dataFile(const char* name)
{
    // Without the variable the path is relative, so the working directory must then contain
    // tests/data.
    const char* dir = std::getenv("VELMORA_TEST_DATA");
    return std::string(dir ? dir : "tests/data") + "/" + name;
}

TEST(FilePath, ExistsAndDirectory)
{
    FilePath file(dataFile("dna_simple.nex"));
    EXPECT_TRUE(file.exists());
    EXPECT_FALSE(file.isDirectory());
    std::ifstream in;
    EXPECT_TRUE(file.openStream(in));
    EXPECT_TRUE(in.good());

    // An empty name leaves a trailing slash after the directory, as in the "dir/" case above.
    FilePath dir(dataFile(""));
    EXPECT_TRUE(dir.isDirectory());

    FilePath missing(dataFile("no/such/file.nex"));
    EXPECT_FALSE(missing.exists());
    EXPECT_FALSE(missing.isDirectory());
    std::ifstream none;
    EXPECT_FALSE(missing.openStream(none));
    EXPECT_TRUE(none.fail());
}

} // namespace
