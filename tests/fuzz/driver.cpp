// A bounded stand-in for libFuzzer's driver: runs every file of a seed corpus,
// then random mutations of them until the time budget is spent. Deterministic
// for a given number of iterations (fixed generator seed).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Both harness files define this function under the same C name, so a program links this driver
// with exactly one of them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

static void runOne(const std::string& s)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR SECONDS\n", argv[0]);
        return 2;
    }
    std::vector<std::string> corpus;
    // A directory that cannot be opened just leaves the corpus empty, and the run goes on from the
    // empty string added below.
    if (DIR* d = opendir(argv[1])) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream f(std::string(argv[1]) + "/" + e->d_name, std::ios::binary);
            std::ostringstream ss;
            ss << f.rdbuf();
            corpus.push_back(ss.str());
        }
        closedir(d);
    }
    // rng() % corpus.size() below would divide by zero on an empty corpus.
    if (corpus.empty())
        corpus.push_back("");
    for (const auto& s : corpus)
        runOne(s);

    const std::string alphabet = "()[],:;&'\"_ \t\n-+.eE0123456789abcXYZ*x\\{}#";
    std::mt19937_64 rng(12345);
    // Only the number of mutated inputs depends on the clock. A SECONDS value that atoi reads as 0
    // runs the corpus and no mutations.
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
    std::uint64_t n = 0;
    while (std::chrono::steady_clock::now() < stop) {
        std::string s = corpus[rng() % corpus.size()];
        int edits = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < edits; ++k) {
            // pos may equal s.size(), which appends in the insert cases and leaves the string
            // whole in resize; the cases that touch an existing character test for it first.
            std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
            switch (rng() % 6) {
            case 0: s.insert(pos, 1, alphabet[rng() % alphabet.size()]); break;
            case 1: if (pos < s.size()) s.erase(pos, 1 + rng() % 4); break;
            case 2: if (pos < s.size()) s[pos] = alphabet[rng() % alphabet.size()]; break;
            case 3: s.resize(pos); break;
            case 4: if (pos < s.size()) s[pos] = static_cast<char>(rng() & 0xFF); break;
            case 5: {
                const std::string& o = corpus[rng() % corpus.size()];
                if (!o.empty()) {
                    // For a 10-character donor and a = 7 the piece is 1 + (0 to 2) characters
                    // long, so it is neither empty nor runs past the end.
                    std::size_t a = rng() % o.size();
                    s.insert(pos, o.substr(a, 1 + rng() % (o.size() - a)));
                }
                break;
            }
            }
        }
        runOne(s);
        ++n;
    }
    std::printf("%llu inputs run\n", static_cast<unsigned long long>(n));
    return 0;
}
