// Times reading and writing a random 10,000-tip tree with edge lengths and
// computing its splits. Usage: bench_trees [tips] [repetitions] [seed]
#include "trees/Tree.hpp"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using velmora::Tree;

namespace {

// Random unrooted binary tree by joining random clades; lengths in (0, 1).
std::string randomNewick(unsigned n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> len(1e-4, 1.0);
    char buf[64];
    // The shared buffer is large enough: a length of at most 1 with ten decimals takes 12
    // characters, plus the colon and the closing null.
    auto withLength = [&](std::string s) {
        std::snprintf(buf, sizeof buf, ":%.10f", len(rng));
        return s + buf;
    };
    std::vector<std::string> clades;
    for (unsigned i = 0; i < n; ++i)
        clades.push_back(withLength("t" + std::to_string(i + 1)));
    // Each pass turns two clades into one, so n tips need n - 3 joins: 5 tips go from 5 clades to
    // 4 to 3. The last three meet at the outermost node, which makes the tree unrooted.
    while (clades.size() > 3) {
        std::size_t i = rng() % clades.size();
        std::string a = std::move(clades[i]);
        // The last clade fills the gap, so removal needs no shifting, and the next draw cannot
        // pick the clade just taken out.
        clades[i] = std::move(clades.back());
        clades.pop_back();
        std::size_t j = rng() % clades.size();
        clades[j] = withLength("(" + a + "," + clades[j] + ")");
    }
    return "(" + clades[0] + "," + clades[1] + "," + clades[2] + ")";
}

// Takes the minimum because interruptions only ever add time. The callable runs reps times, so it
// must be repeatable; results it stores in captured variables are those of the last run.
template <class F> double bestSeconds(unsigned reps, F f)
{
    double best = 1e300;
    for (unsigned r = 0; r < reps; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const unsigned n = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 10000;
    const unsigned reps = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 10;
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1;
    // randomNewick ends by reading three clades, so fewer tips cannot be built.
    if (n < 3 || reps < 1) {
        std::fprintf(stderr, "usage: %s [tips >= 3] [repetitions >= 1] [seed]\n", argv[0]);
        return 2;
    }
    const std::string text = randomNewick(n, seed);
    auto tree = boost::make_shared<Tree>();

    const double tRead = bestSeconds(reps, [&] { tree->buildFromString(text, false); });
    std::string out;
    const double tWrite = bestSeconds(reps, [&] { out = tree->makeNewick(10); });
    const double tSplits = bestSeconds(reps, [&] { tree->buildTreeID(); });
    auto other = boost::make_shared<Tree>();
    // The next seed gives a different random tree on the same tip names, so the two can be
    // compared.
    other->buildFromString(randomNewick(n, seed + 1), false);
    unsigned rf = 0;
    const double tRF = bestSeconds(reps, [&] { rf = tree->robinsonFoulds(other); });

    std::printf("tips %u, nodes %u, text %zu bytes, best of %u\n", tree->getNTips(), tree->getNNodes(), text.size(),
                reps);
    // Bytes over seconds over a million: 400,000 bytes in 2 ms print as 200 MB/s.
    std::printf("read newick      %10.3f ms  (%.1f MB/s)\n", tRead * 1e3, text.size() / tRead / 1e6);
    std::printf("write newick     %10.3f ms  (%.1f MB/s)\n", tWrite * 1e3, out.size() / tWrite / 1e6);
    std::printf("splits (tree ID) %10.3f ms  (%zu distinct splits)\n", tSplits * 1e3, tree->getTreeID().size());
    std::printf("robinson-foulds  %10.3f ms  (distance %u to another random tree)\n", tRF * 1e3, rf);
    return 0;
}
