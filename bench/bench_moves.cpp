// Times the moves of a chain set up as the example analysis sets up its own,
// on simulated data (GTR+G4 by default 50 taxa x 5000 sites, the chain on the
// simulation tree): per cycle the Larget-Simon move (weight: half the edges),
// the edge move (a quarter of the edges), the tree scaler and the Dirichlet
// moves on the exchange rates and the frequencies (weight 1 each), and a
// slice-sampled gamma shape. After cycles in which the chain adapts (tuning
// values and slice widths), prints for each move alone the time per proposal,
// the arrays it recomputes and its acceptance rate, then the time of a cycle
// and per proposal of the mix (the gamma shape's draw counted as one).
// Usage: bench_moves [taxa] [sites] [cycles] [seed]
#include "bench/BenchSupport.hpp"
#include "likelihood/SimData.hpp"
#include "likelihood/TreeLikelihood.hpp"
#include "mcmc/DirichletMoves.hpp"
#include "mcmc/EdgeMove.hpp"
#include "mcmc/JointPriorManager.hpp"
#include "mcmc/LargetSimonMove.hpp"
#include "mcmc/MCMCChainManager.hpp"
#include "mcmc/ModelParams.hpp"
#include "mcmc/TreeScalerMove.hpp"
#include "models/GTR.hpp"
#include "models/PartitionModel.hpp"
#include "probdist/DirichletDistribution.hpp"
#include "probdist/ExponentialDistribution.hpp"
#include "probdist/Lot.hpp"
#include "probdist/SliceSampler.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeManip.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace velmora;

namespace {

using bench::Clock;

// Reads the clock when called, so the call belongs right after the timed loop, with the result
// stored before anything is printed.
double seconds(Clock::time_point a)
{
    return bench::seconds(a, Clock::now());
}

} // namespace

// Simulates data on a random tree, builds a chain on that same tree and likelihood, lets it adapt,
// times each move alone and then times whole cycles. All phases share one chain, so each starts
// from the state the one before it left behind.
int main(int argc, char** argv)
{
    const unsigned ntax = bench::argument(argc, argv, 1, 50);
    const unsigned nsites = bench::argument(argc, argv, 2, 5000);
    const unsigned cycles = bench::argument(argc, argv, 3, 200);
    const unsigned seed = bench::argument(argc, argv, 4, 12345);
    // The averages at the end divide by the cycle count, so zero is refused here.
    if (ntax < 5 || nsites < 2 || cycles == 0) {
        std::fprintf(stderr, "usage: bench_moves [taxa>=5] [sites>=2] [cycles>0] [seed]\n");
        return 1;
    }
    try {
        boost::shared_ptr<Lot> lot(new Lot(seed));
        ProbDistShPtr lengths(new ExponentialDistribution(10.0));
        lengths->setLot(lot.get());
        boost::shared_ptr<Tree> tree(new Tree());
        TreeManip(tree).equiprobTree(ntax, lot, lengths, lengths);
        boost::shared_ptr<GTR> model = bench::gtrWithPriors();
        PartitionModelShPtr pm(new PartitionModel());
        pm->addModel(model);
        // One likelihood object plays both parts: it simulates the sites, loads them as its own
        // data, and only then is prepared for evaluating them.
        boost::shared_ptr<TreeLikelihood> L(new TreeLikelihood(pm));
        L->prepareForSimulation(tree);
        boost::shared_ptr<SimData> sim(new SimData());
        L->simulateFirst(sim, tree, lot, nsites);
        L->copyDataFromSimData(sim);
        L->prepareForLikelihood(tree);

        boost::shared_ptr<JointPriorManager> jpm(new JointPriorManager());
        boost::shared_ptr<MCMCChainManager> chain(new MCMCChainManager(jpm));
        chain->addMCMCUpdaters(model, tree, L, lot, 0, 1, 0);
        const unsigned nedges = tree->getNNodes() - 1;
        struct Entry {
            const char* name;
            MCMCUpdaterShPtr move;
        };
        // The three tables here are tied together by index, so a move added or shifted in one
        // needs the same change in the others. The names in this one are only for the printed
        // rows.
        std::vector<Entry> moves = {{"Larget-Simon", MCMCUpdaterShPtr(new LargetSimonMove())},
                                    {"edge move", MCMCUpdaterShPtr(new EdgeMove())},
                                    {"tree scaler", MCMCUpdaterShPtr(new TreeScalerMove())},
                                    {"exchange rates", MCMCUpdaterShPtr(new RelRatesMove())},
                                    {"frequencies", MCMCUpdaterShPtr(new StateFreqMove())}};
        const char* names[] = {"larget_simon", "edge_move", "tree_scaler", "1_relrates", "1_state_freqs"};
        // Integer division rounds down: with 97 edges the weights are 48, 24, 1, 1 and 1, or 75
        // proposals a cycle before the gamma shape is counted. The floor of 1 keeps a weight from
        // reaching zero on a very small tree.
        const unsigned weights[] = {std::max(1u, nedges / 2), std::max(1u, nedges / 4), 1, 1, 1};
        for (std::size_t i = 0; i < moves.size(); ++i) {
            MCMCUpdater& u = *moves[i].move;
            u.setName(names[i]);
            u.setWeight(weights[i]);
            u.setTree(tree);
            u.setModel(model);
            u.setTreeLikelihood(L);
            u.setLot(lot);
            chain->addMove(moves[i].move);
        }
        // Finalizing waits until all the moves have been added, and the stored log-likelihood is
        // refreshed before the first update because proposals are judged against it.
        chain->finalize();
        chain->refreshLastLnLike();
        MCMCUpdaterShPtr shape;
        // The shape's updater sits among the other model parameters and is found by its type. If
        // none matches, shape stays null and its timing block is skipped.
        for (const MCMCUpdaterShPtr& u : chain->getModelParams())
            if (dynamic_cast<DiscreteGammaShapeParam*>(u.get()))
                shape = u;

        std::printf("taxa %u sites %u patterns %u GTR+G4, seed %u\n", ntax, nsites, L->getNPatterns(), seed);
        // Adapting is on for these cycles only. With it off again, the timings below run on
        // settled tuning values and slice widths.
        chain->setAdapting(true);
        const Clock::time_point a0 = Clock::now();
        for (unsigned c = 0; c < cycles; ++c)
            chain->updateAllUpdaters();
        chain->setAdapting(false);
        std::printf("%u cycles adapting: %.2f s\n", cycles, seconds(a0));

        std::printf("%-16s %10s %12s %12s %11s\n", "update", "ms/prop", "arrays/prop", "evals/prop", "accepted");
        unsigned perCycle = 0;
        for (const Entry& e : moves) {
            MCMCUpdater& u = *e.move;
            // Heavier moves get more proposals, while the constant gives light ones enough for a
            // mean: weight 48 runs 530 proposals and weight 1 runs 60.
            const unsigned n = 10 * u.getWeight() + 50;
            // Clears the counts left by the adapting cycles, which would otherwise enter the
            // acceptance rate printed below.
            u.resetDiagnostics();
            // The likelihood's counters are running totals, so their starting values are kept and
            // subtracted after the loop.
            const std::uint64_t arrays = L->numCLAsComputed();
            const unsigned evals = L->getNumLikelihoodEvals();
            const Clock::time_point t = Clock::now();
            for (unsigned i = 0; i < n; ++i)
                u.update();
            const double s = seconds(t);
            std::printf("%-16s %10.4f %12.2f %12.2f %10.1f%%\n", e.name, 1e3 * s / n,
                        double(L->numCLAsComputed() - arrays) / n, double(L->getNumLikelihoodEvals() - evals) / n,
                        100.0 * u.getNumAccepts() / u.getNumAttempts());
            perCycle += u.getWeight();
        }
        if (shape) {
            // A slice-sampled draw has no acceptance rate. This block reports the function
            // evaluations each draw took and the slice width instead, again as differences of
            // running totals.
            const unsigned n = 40;
            const std::uint64_t arrays = L->numCLAsComputed();
            const unsigned evals = L->getNumLikelihoodEvals();
            const unsigned slice = shape->getSliceSampler()->getNumFuncEvals();
            const Clock::time_point t = Clock::now();
            for (unsigned i = 0; i < n; ++i)
                shape->update();
            const double s = seconds(t);
            std::printf("%-16s %10.4f %12.2f %12.2f   (%.2f slice evaluations per draw, width %.4g)\n",
                        "gamma shape", 1e3 * s / n, double(L->numCLAsComputed() - arrays) / n,
                        double(L->getNumLikelihoodEvals() - evals) / n,
                        double(shape->getSliceSampler()->getNumFuncEvals() - slice) / n,
                        shape->getSliceSampler()->getSliceUnitWidth());
            perCycle += shape->getWeight();
        }

        // This time the chain's own sweep chooses the updates, as in a real run. The total is
        // divided by the cycles and then by perCycle, the summed weights: at 75 plus a shape
        // weight of 1, a 152 ms cycle prints as 2 ms per proposal.
        const std::uint64_t arrays = L->numCLAsComputed();
        const Clock::time_point t = Clock::now();
        for (unsigned c = 0; c < cycles; ++c)
            chain->updateAllUpdaters();
        const double s = seconds(t);
        std::printf("mix: %.2f ms per cycle of %u proposals, %.4f ms per proposal, %.2f arrays per proposal; lnL "
                    "%.4f\n",
                    1e3 * s / cycles, perCycle, 1e3 * s / cycles / perCycle,
                    double(L->numCLAsComputed() - arrays) / cycles / perCycle, chain->getLastLnLike());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_moves: %s\n", e.what());
        return 1;
    }
    return 0;
}
