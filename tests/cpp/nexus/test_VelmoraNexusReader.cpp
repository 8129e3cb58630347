/*
 * Drives VelmoraNexusReader over small data files and inspects what it holds after success,
 * failure and clear(). The main rule under test is that a failed read leaves no taxa or
 * characters, neither its own nor those of the file before it, and that the reader can then be
 * used again. The last tests turn the reader's blocks into a CharSuperMatrix, which the caller
 * owns and which outlives those blocks.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "nexus/CharSuperMatrix.hpp"
#include "nexus/VelmoraNexusReader.hpp"

using velmora::CharSuperMatrix;
using velmora::VelmoraNexusReader;

namespace {

std::string dataFile(const char* name)
{
    const char* dir = std::getenv("VELMORA_TEST_DATA");
    return std::string(dir ? dir : "tests/data") + "/" + name;
}

// The quiet output level must not swallow the warnings that NCL treats as
// errors.
TEST(VelmoraNexusReader, SevereWarningsStillRaise)
{
    VelmoraNexusReader r(-1);
    EXPECT_NO_THROW(r.NexusWarn("minor", NxsReader::ILLEGAL_CONTENT_WARNING, 0, 1, 1));
    EXPECT_THROW(r.NexusWarn("severe", NxsReader::PROBABLY_INCORRECT_CONTENT_WARNING, 0, 3, 4), NxsException);
    // EXPECT_THROW proves only the exception's type, so the call is repeated to check that
    // message, line and column arrive unchanged.
    try {
        r.NexusWarn("severe", NxsReader::PROBABLY_INCORRECT_CONTENT_WARNING, 0, 3, 4);
    } catch (const NxsException& e) {
        EXPECT_STREQ(e.what(), "severe");
        EXPECT_EQ(e.line, 3);
        EXPECT_EQ(e.col, 4);
    }
}

TEST(VelmoraNexusReader, MissingFileKeepsMessageAndDropsTheEarlierFile)
{
    VelmoraNexusReader r(-1);
    // A good file is read first, so that the empty results below show a reset and not merely a
    // fresh reader.
    r.readFile(dataFile("data_and_trees.nex"));
    // The message quotes the normalised path: "x/../absent.nex" is reported as "absent.nex",
    // although no directory x is needed.
    const std::string given = dataFile("x/../absent.nex");
    const std::string expected = "The file '" + dataFile("absent.nex") + "' does not exist.";
    try {
        r.readFile(given);
        FAIL() << "no exception";
    } catch (const NxsException& e) {
        EXPECT_EQ(std::string(e.what()), expected);
    }
    EXPECT_EQ(r.getErrorMessage(), expected);
    EXPECT_TRUE(r.getTaxLabels().empty());
    EXPECT_EQ(r.getActiveCharactersBlock(), nullptr);
    EXPECT_TRUE(r.getTrees().empty());
    EXPECT_EQ(velmora::getLastNexusDiscreteMatrix(r, false), nullptr);
}

TEST(VelmoraNexusReader, NoActiveBlocksBeforeReading)
{
    VelmoraNexusReader r(-1);
    EXPECT_EQ(r.getNChar(), 0u);
    EXPECT_TRUE(r.getTaxLabels().empty());
    EXPECT_EQ(r.getActiveCharactersBlock(), nullptr);
    EXPECT_EQ(velmora::getLastNexusDiscreteMatrix(r, false), nullptr);
}

TEST(VelmoraNexusReader, ReadsTaxaCharactersAndTrees)
{
    VelmoraNexusReader r(-1);
    r.readFile(dataFile("data_and_trees.nex"));
    EXPECT_EQ(r.getTaxLabels().size(), 4u);
    EXPECT_EQ(r.getNChar(), 5u);
    // This must be an ASSERT, because indexing an empty vector on the next line would be
    // undefined.
    ASSERT_EQ(r.getTrees().size(), 2u);
    EXPECT_TRUE(r.getTrees()[0].IsProcessed());
    // clear() drops the character data but keeps the trees, so code that needs an empty tree list
    // cannot rely on it.
    r.clear();
    EXPECT_EQ(r.getTrees().size(), 2u);
    EXPECT_EQ(r.getNChar(), 0u);
}

// Run in the sanitizer build, this also shows that nothing a failed parse
// made is leaked.
TEST(VelmoraNexusReader, FailedReadDropsHalfReadBlocks)
{
    VelmoraNexusReader r(-1);
    for (const char* bad : {"bad_matrix_short.nex", "bad_symbol.nex", "bad_tree.nex", "bad_unterminated.nex"}) {
        r.readFile(dataFile("dna_simple.nex"));
        EXPECT_THROW(r.readFile(dataFile(bad)), NxsException) << bad;
        EXPECT_EQ(r.GetNumTaxaBlocks(), 0u) << bad;
        EXPECT_TRUE(r.getTaxLabels().empty()) << bad;
        EXPECT_EQ(r.getActiveCharactersBlock(), nullptr) << bad;
        // A good read straight after the failure shows that no state from the bad file blocks or
        // adds to the next one.
        r.readFile(dataFile("data_and_trees.nex"));
        EXPECT_EQ(r.getTaxLabels().size(), 4u) << bad;
        EXPECT_EQ(r.getTrees().size(), 2u) << bad;
        r.clear();
    }
}

TEST(CharSuperMatrix, OwnsMatricesAndChecksIndex)
{
    VelmoraNexusReader r(-1);
    r.readFile(dataFile("mixed.nex"));
    std::unique_ptr<CharSuperMatrix> sm(velmora::getLastNexusDiscreteMatrix(r, false));
    ASSERT_TRUE(sm);
    // The matrices do not refer back to the reader's blocks.
    r.clear();
    ASSERT_EQ(sm->getNumMatrices(), 2u);
    EXPECT_EQ(sm->getMatrix(0)->getNChar(), 10u);
    EXPECT_EQ(sm->getMatrix(1)->getNChar(), 5u);
    EXPECT_THROW(sm->getMatrix(2), std::out_of_range);
}

TEST(CharSuperMatrix, CharactersIndexOfATaxaBlock)
{
    VelmoraNexusReader r(-1);
    r.readFile(dataFile("dna_simple.nex"));
    NxsTaxaBlock* taxa = r.GetTaxaBlock(0);
    ASSERT_NE(taxa, nullptr);
    std::unique_ptr<CharSuperMatrix> sm(velmora::createCharSuperMatrix(r, taxa, 0, false));
    ASSERT_TRUE(sm);
    EXPECT_EQ(sm->getMatrix(0)->getNTax(), 4u);
    // A block index past the end or below zero gives a null pointer here, whereas getMatrix()
    // throws for a bad index.
    EXPECT_EQ(velmora::createCharSuperMatrix(r, taxa, 1, false), nullptr);
    EXPECT_EQ(velmora::createCharSuperMatrix(r, taxa, -7, false), nullptr);
}

} // namespace
