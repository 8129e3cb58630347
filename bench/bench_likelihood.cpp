// Times the tree likelihood on simulated data: simulation, data set-up, a full
// evaluation (every array), a partial one (an edge changed near a tip, the
// arrays around it recomputed) and a repeated one (the root's array only).
// Prints the log-likelihood and the best of N for each stage.
// Usage: bench_likelihood [taxa] [sites] [states 2|4|61] [rate categories] [repetitions] [seed]
#include "likelihood/SimData.hpp"
#include "likelihood/TreeLikelihood.hpp"
#include "models/Binary.hpp"
#include "models/Codon.hpp"
#include "models/HKY.hpp"
#include "models/PartitionModel.hpp"
#include "probdist/Lot.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace velmora;

namespace {

typedef std::chrono::steady_clock Clock;

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

std::string randomNewick(unsigned ntax, std::mt19937& gen)
{
    std::exponential_distribution<double> len(10.0);
    std::vector<std::string> clades;
    char buf[64];
    for (unsigned i = 0; i < ntax; ++i) {
        std::snprintf(buf, sizeof buf, "%u:%.6f", i, len(gen));
        clades.push_back(buf);
    }
    while (clades.size() > 3) {
        std::uniform_int_distribution<std::size_t> pick(0, clades.size() - 1);
        std::size_t i = pick(gen), j = pick(gen);
        while (j == i)
            j = pick(gen);
        if (i > j)
            std::swap(i, j);
        const std::string b = clades[j], a = clades[i];
        clades.erase(clades.begin() + j);
        clades.erase(clades.begin() + i);
        std::snprintf(buf, sizeof buf, "):%.6f", len(gen));
        clades.push_back("(" + a + "," + b + buf);
    }
    return "(" + clades[0] + "," + clades[1] + "," + clades[2] + ")";
}

ModelShPtr makeModel(unsigned states, unsigned cats)
{
    ModelShPtr m;
    if (states == 2)
        m.reset(new Binary());
    else if (states == 4)
        m.reset(new HKY());
    else if (states == 61)
        m.reset(new Codon());
    else
        return m;
    if (cats > 1) {
        m->setNGammaRates(cats);
        m->setShape(0.5);
    }
    return m;
}

template <class F>
double bestOf(unsigned reps, F f)
{
    double best = 1e300;
    for (unsigned r = 0; r < reps; ++r) {
        const Clock::time_point a = Clock::now();
        f();
        best = std::min(best, seconds(a, Clock::now()));
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const unsigned ntax = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    const unsigned nsites = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1000;
    const unsigned states = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 4;
    const unsigned cats = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 4;
    const unsigned reps = argc > 5 ? std::max(1ul, std::strtoul(argv[5], nullptr, 10)) : 10;
    const unsigned seed = argc > 6 ? std::strtoul(argv[6], nullptr, 10) : 12345;
    ModelShPtr model = makeModel(states, std::max(1u, cats));
    if (!model || ntax < 4 || nsites == 0) {
        std::fprintf(stderr, "usage: bench_likelihood [taxa>=4] [sites>0] [states 2|4|61] [rate categories] "
                             "[repetitions] [seed]\n");
        return 1;
    }
    try {
        std::mt19937 gen(seed);
        boost::shared_ptr<Tree> tree(new Tree());
        tree->buildFromString(randomNewick(ntax, gen), true);
        PartitionModelShPtr pm(new PartitionModel());
        pm->addModel(model);
        TreeLikelihood tl(pm);

        boost::shared_ptr<SimData> sim(new SimData());
        boost::shared_ptr<Lot> lot(new Lot(seed));
        tl.prepareForSimulation(tree);
        const double tSim = bestOf(reps, [&] {
            sim.reset(new SimData());
            lot->setSeed(seed);
            tl.simulateFirst(sim, tree, lot, nsites);
        });

        boost::shared_ptr<Tree> ltree(new Tree());
        ltree->buildFromString(tree->makeNumberedNewick(6), false); // written one-based
        const double tSetup = bestOf(reps, [&] {
            tl.copyDataFromSimData(sim);
            tl.prepareForLikelihood(ltree);
        });

        double lnL = 0.0;
        const double tFull = bestOf(reps, [&] {
            tl.setLikelihoodRoot(nullptr);
            lnL = tl.calcLnL(ltree);
        });

        // A tip's parent: the arrays around it are recomputed after its edge changes.
        TreeNode* v = nullptr;
        for (TreeNode* nd = ltree->getFirstPreorder(); nd; nd = nd->getNextPreorder())
            if (nd->isInternal())
                v = nd;
        const double len = v->getEdgeLen();
        double lnLPartial = 0.0;
        unsigned flip = 0;
        const double tPartial = bestOf(reps, [&] {
            v->setEdgeLen(++flip % 2 ? len * 1.5 : len);
            tl.setLikelihoodRoot(v);
            tl.invalidateAwayFromNode(*v);
            tl.cacheNodeCLAs(v, nullptr);
            lnLPartial = tl.calcLnL(ltree);
            tl.discardCachedCLAsAwayFromNode(v);
            tl.discardNodeCachedCLAs(v, nullptr);
        });
        const double tRepeat = bestOf(reps, [&] { tl.calcLnL(ltree); });

        std::printf("taxa %u sites %u patterns %u states %u categories %u repetitions %u seed %u\n", ntax, nsites,
                    tl.getNPatterns(), states, model->getNGammaRates(), reps, seed);
        std::printf("lnL %.10f (after the partial stage %.10f)\n", lnL, lnLPartial);
        std::printf("best of %u (s): simulate %.6f  set-up %.6f  full %.6f  partial %.6f  repeat %.6f\n", reps, tSim,
                    tSetup, tFull, tPartial, tRepeat);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_likelihood: %s\n", e.what());
        return 1;
    }
    return 0;
}
