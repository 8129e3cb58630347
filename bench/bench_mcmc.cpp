// Times the MCMC core on simulated data (GTR+G4 by default on 50 taxa and 5000
// sites): one update of each kind of slice-sampled parameter (edge length, GTR
// rate, state frequency, gamma shape) and one whole sweep, with the number of
// likelihood evaluations and of slice-sampler evaluations per update; first
// with the slice samplers' starting unit width (1), then with the widths the
// chain adapted in some sweeps (setAdapting), kept fixed again.
// Usage: bench_mcmc [taxa] [sites] [rounds] [seed] [adapting sweeps]
#include "bench/BenchSupport.hpp"
#include "likelihood/SimData.hpp"
#include "likelihood/TreeLikelihood.hpp"
#include "mcmc/EdgeLenParams.hpp"
#include "mcmc/JointPriorManager.hpp"
#include "mcmc/MCMCChainManager.hpp"
#include "mcmc/ModelParams.hpp"
#include "models/GTR.hpp"
#include "models/PartitionModel.hpp"
#include "probdist/ExponentialDistribution.hpp"
#include "probdist/GammaDistribution.hpp"
#include "probdist/Lot.hpp"
#include "probdist/SliceSampler.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeManip.hpp"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace velmora;

namespace {

using bench::Clock;
using bench::seconds;

// A label for the output and a predicate that picks the updaters it covers. The predicates use
// dynamic_cast on the updater's run-time type, so an updater of a derived class would be counted
// too.
struct Kind {
    const char* name;
    std::function<bool(const MCMCUpdater&)> is;
};

} // namespace

// Builds a tree, simulates data on it, sets up a chain over the same tree and model, then measures
// that chain twice, before and after adaptation. The chain is not reset in between, so the second
// measurement continues from the state that the first one and the adapting sweeps left.
int main(int argc, char** argv)
{
    const unsigned ntax = bench::argument(argc, argv, 1, 50);
    const unsigned nsites = bench::argument(argc, argv, 2, 5000);
    // At least one round, because the per-update and per-sweep figures are divided by the number
    // of rounds.
    const unsigned rounds = std::max(1u, bench::argument(argc, argv, 3, 5));
    const unsigned seed = bench::argument(argc, argv, 4, 12345);
    const unsigned adaptSweeps = bench::argument(argc, argv, 5, 20);
    if (ntax < 4 || nsites == 0) {
        std::fprintf(stderr, "usage: bench_mcmc [taxa>=4] [sites>0] [rounds] [seed]\n");
        return 1;
    }
    try {
        // One generator serves the tree, the simulated data and the chain, so adding or reordering
        // draws anywhere changes all that follow. The edge length distribution gets only a raw
        // pointer to it; lot is declared first and therefore outlives it.
        boost::shared_ptr<Lot> lot(new Lot(seed));
        boost::shared_ptr<Tree> tree(new Tree());
        boost::shared_ptr<ExponentialDistribution> edgeDist(new ExponentialDistribution(20.0));
        edgeDist->setLot(lot.get()); // the figures follow from the seed alone
        TreeManip(tree).randomTree(ntax, lot, edgeDist, false);

        boost::shared_ptr<GTR> gtr(new GTR());
        gtr->setRelRates({1.0, 4.0, 1.0, 1.0, 4.0, 1.0});
        gtr->setNucleotideFreqs(0.3, 0.2, 0.2, 0.3);
        gtr->setNGammaRates(4);
        gtr->setShape(0.5);
        gtr->setRelRateParamPrior(boost::make_shared<GammaDistribution>(1.0, 1.0));
        gtr->setStateFreqParamPrior(boost::make_shared<GammaDistribution>(1.0, 1.0));
        gtr->setDiscreteGammaShapePrior(boost::make_shared<ExponentialDistribution>(1.0));
        gtr->setExternalEdgeLenPrior(boost::make_shared<ExponentialDistribution>(10.0));
        gtr->setInternalEdgeLenPrior(boost::make_shared<ExponentialDistribution>(10.0));
        gtr->setEdgeSpecificParams(true);
        PartitionModelShPtr pm(new PartitionModel());
        pm->addModel(gtr);
        boost::shared_ptr<TreeLikelihood> tl(new TreeLikelihood(pm));
        boost::shared_ptr<SimData> sim(new SimData());
        // The order matters: the likelihood object is prepared for simulation before it simulates,
        // and it is prepared for likelihoods on the same tree only once the simulated patterns
        // have been copied in.
        tl->prepareForSimulation(tree);
        tl->simulateFirst(sim, tree, lot, nsites);
        tl->copyDataFromSimData(sim);
        tl->prepareForLikelihood(tree);

        boost::shared_ptr<JointPriorManager> jpm(new JointPriorManager());
        boost::shared_ptr<MCMCChainManager> chain(new MCMCChainManager(jpm));
        // The updaters are added before the chain is finalized, and the stored log-likelihood is
        // refreshed before the first sweep so that it matches the starting state.
        chain->addMCMCUpdaters(gtr, tree, tl, lot, 0, 1, 0);
        chain->finalize();
        chain->refreshLastLnLike();
        chain->updateAllUpdaters(); // from the simulated values towards the posterior

        std::printf("taxa %u sites %u patterns %u GTR+G4, %u updaters, rounds %u seed %u\n", ntax, nsites,
                    tl->getNPatterns(), static_cast<unsigned>(chain->getAllUpdaters().size()), rounds, seed);
        const Kind kinds[] = {
            {"edge length", [](const MCMCUpdater& u) { return dynamic_cast<const EdgeLenParam*>(&u) != nullptr; }},
            {"GTR rate", [](const MCMCUpdater& u) { return dynamic_cast<const GTRRateParam*>(&u) != nullptr; }},
            {"state frequency",
             [](const MCMCUpdater& u) { return dynamic_cast<const StateFreqParam*>(&u) != nullptr; }},
            {"gamma shape",
             [](const MCMCUpdater& u) { return dynamic_cast<const DiscreteGammaShapeParam*>(&u) != nullptr; }},
        };
        // Captures by reference and advances the chain itself: first the updaters of one kind at a
        // time, then whole sweeps. Its argument only labels the output; the widths in force are
        // whatever the samplers hold at the time of the call.
        auto measure = [&](const char* widths) {
            std::printf("unit widths %s\n", widths);
            std::printf("%-16s %8s %14s %18s %18s %12s\n", "update", "count", "ms per update", "lnL evals/update",
                        "slice evals/draw", "mean width");
            for (const Kind& k : kinds) {
                MCMCUpdaterVect us;
                for (const MCMCUpdaterShPtr& u : chain->getAllUpdaters())
                    if (k.is(*u))
                        us.push_back(u);
                // A kind without updaters gets no row, since n would be 0 in the divisions below.
                if (us.empty())
                    continue;
                // The samplers' evaluation counters are read before and after the updates and
                // subtracted, so earlier work does not count. Both passes over the samplers stay
                // outside the timed stretch.
                unsigned slice0 = 0;
                double width = 0.0;
                for (const MCMCUpdaterShPtr& u : us) {
                    slice0 += u->getSliceSampler()->getNumFuncEvals();
                    // Each width adds its share of the mean: widths 1 and 3 contribute 0.5 and
                    // 1.5, giving 2. It is taken before the updates, so it describes the widths
                    // they start with.
                    width += u->getSliceSampler()->getSliceUnitWidth() / us.size();
                }
                const unsigned evals0 = tl->getNumLikelihoodEvals();
                const Clock::time_point a = Clock::now();
                // Rounds form the outer loop, so every updater of the kind runs once before any
                // runs again, instead of one parameter being updated several times in a row.
                for (unsigned r = 0; r < rounds; ++r)
                    for (const MCMCUpdaterShPtr& u : us)
                        u->update();
                const double t = seconds(a, Clock::now());
                unsigned slice1 = 0;
                for (const MCMCUpdaterShPtr& u : us)
                    slice1 += u->getSliceSampler()->getNumFuncEvals();
                // The number of single updates timed: 5 rounds over 4 updaters make 20, so 0.5 s
                // in total prints as 25 ms per update.
                const double n = static_cast<double>(rounds) * us.size();
                std::printf("%-16s %8u %14.4f %18.2f %18.2f %12.4g\n", k.name, static_cast<unsigned>(us.size()),
                            1e3 * t / n, (tl->getNumLikelihoodEvals() - evals0) / n, (slice1 - slice0) / n, width);
            }
            double best = 1e300;
            // Read afresh, because the updates by kind have already advanced the counter. The
            // sweep time below is the fastest round, whereas the evaluations are averaged over all
            // rounds.
            const unsigned evals0 = tl->getNumLikelihoodEvals();
            for (unsigned r = 0; r < rounds; ++r) {
                const Clock::time_point a = Clock::now();
                chain->updateAllUpdaters();
                best = std::min(best, seconds(a, Clock::now()));
            }
            std::printf("sweep: best of %u %.4f s, %.1f likelihood evaluations per sweep; lnL %.6f\n", rounds, best,
                        static_cast<double>(tl->getNumLikelihoodEvals() - evals0) / rounds, chain->getLastLnLike());
        };
        measure("1 (as created)");
        // Adaptation is on only for these unmeasured sweeps and is switched off again before
        // measuring, so the widths do not change under the clock. With 0 adapting sweeps the loop
        // is skipped and the second measurement uses the widths as they are.
        chain->setAdapting(true);
        for (unsigned r = 0; r < adaptSweeps; ++r)
            chain->updateAllUpdaters();
        chain->setAdapting(false);
        // The temporary string lives until the end of this full expression, so the pointer from
        // c_str() stays valid throughout the call.
        measure(("adapted in " + std::to_string(adaptSweeps) + " sweeps, then fixed").c_str());
    } catch (const std::exception& e) {
        // Standard exceptions from the setup or the chain end here with exit status 1, the same
        // status as for rejected arguments.
        std::fprintf(stderr, "bench_mcmc: %s\n", e.what());
        return 1;
    }
    return 0;
}
