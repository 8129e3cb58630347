// Times a full set of transition matrices (every edge x 4 rate categories)
// after a parameter change, as one likelihood evaluation of an MCMC step needs
// them, for the closed forms (JC, HKY), GTR and the codon model, with edges of
// usual lengths (0.001 to 0.5) and with long ones (1 to 100). Prints the best
// of N for the first matrix after the change (which pays for the model's set-up)
// and for the whole set.
// Usage: bench_models [edges] [repetitions] [seed]
#include "bench/BenchSupport.hpp"
#include "models/Codon.hpp"
#include "models/GTR.hpp"
#include "models/HKY.hpp"
#include "models/JC.hpp"
#include "probdist/TwoDArray.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace velmora;

namespace {

using bench::Clock;
using bench::seconds;

struct Figures {
    double decompose = 1e300, fullSet = 1e300, checksum = 0.0;
};

// change(m, rep) alters a parameter so that the next matrix needs a new decomposition.
template <class M, class Change>
Figures run(M& m, Change change, const std::vector<double>& edges, unsigned reps)
{
    const unsigned n = m.getNStates(), cats = 4;
    m.setNGammaRates(cats);
    m.setShape(0.5);
    std::vector<double> rates, probs;
    m.recalcGammaRatesAndProbs(rates, probs);
    std::vector<double**> P(edges.size() * cats);
    for (double**& p : P)
        p = newTwoDArray<double>(n, n);
    Figures f;
    double** scratch = newTwoDArray<double>(n, n);
    for (unsigned r = 0; r < reps; ++r) {
        change(m, r);
        auto t0 = Clock::now();
        m.calcPMat(scratch, 0.1); // decomposition plus one matrix
        auto t1 = Clock::now();
        f.decompose = std::min(f.decompose, seconds(t0, t1));
        change(m, r + 1);
        t0 = Clock::now();
        for (std::size_t e = 0; e < edges.size(); ++e)
            for (unsigned c = 0; c < cats; ++c)
                m.calcPMat(P[e * cats + c], edges[e] * rates[c]);
        t1 = Clock::now();
        f.fullSet = std::min(f.fullSet, seconds(t0, t1));
    }
    for (double** p : P) {
        f.checksum += p[0][0] + p[n - 1][0];
        deleteTwoDArray(p);
    }
    deleteTwoDArray(scratch);
    return f;
}

void print(const char* name, const char* edges, unsigned n, std::size_t matrices, const Figures& f)
{
    std::printf("%-10s %2u states, %-5s edges: set-up + 1 matrix %9.1f us; %zu matrices %9.1f us "
                "(%6.2f us per matrix)  [checksum %.12f]\n",
                name, n, edges, f.decompose * 1e6, matrices, f.fullSet * 1e6, f.fullSet * 1e6 / matrices, f.checksum);
}

} // namespace

int main(int argc, char** argv)
{
    const unsigned numEdges = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 97;
    const unsigned reps = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 20;
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1;
    if (numEdges == 0 || reps == 0) {
        std::fprintf(stderr, "usage: bench_models [edges >= 1] [repetitions >= 1] [seed]\n");
        return 1;
    }
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> usual(0.001, 0.5), longer(1.0, 100.0);
    std::vector<double> edges(numEdges), longEdges(numEdges);
    for (double& e : edges)
        e = usual(rng);
    for (double& e : longEdges)
        e = longer(rng);
    std::printf("%u edges, 4 rate categories (shape 0.5), best of %u\n", numEdges, reps);
    const std::size_t count = edges.size() * 4;
    for (int longOnes = 0; longOnes < 2; ++longOnes) {
        const std::vector<double>& E = longOnes ? longEdges : edges;
        const char* kind = longOnes ? "long" : "usual";
        JC jc;
        print("JC", kind, 4, count, run(jc, [](JC&, unsigned) {}, E, reps));
        HKY hky;
        hky.setNucleotideFreqs(0.3, 0.2, 0.2, 0.3);
        print("HKY", kind, 4, count, run(hky, [](HKY& m, unsigned r) { m.setKappa(2.0 + 0.01 * (r % 7)); }, E, reps));
        print("HKY k<0.5", kind, 4, count,
              run(hky, [](HKY& m, unsigned r) { m.setKappa(0.2 + 0.01 * (r % 7)); }, E, reps));
        GTR gtr;
        gtr.setNucleotideFreqs(0.3, 0.2, 0.2, 0.3);
        print("GTR", kind, 4, count,
              run(gtr, [](GTR& m, unsigned r) { m.setRelRateUnnorm(1, 2.0 + 0.01 * (r % 7)); }, E, reps));
        Codon codon;
        codon.setNucleotideFreqs(0.3, 0.2, 0.25, 0.25);
        codon.setOmega(0.2);
        print("Codon", kind, 61, count,
              run(codon, [](Codon& m, unsigned r) { m.setKappa(2.0 + 0.01 * (r % 7)); }, E, reps));
    }
    return 0;
}
