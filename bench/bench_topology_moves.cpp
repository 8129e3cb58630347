// Times the topology moves on simulated data (GTR+G4 by default 50 taxa x
// 5000 sites): the mean time per proposal of the Larget-Simon move, the bush
// move and a 1:1 mix of the two, inside a chain (with the joint prior's
// reports), and the arrays each proposal recomputes against a full
// evaluation. Prints the log-likelihood before and after.
// Usage: bench_topology_moves [taxa] [sites] [proposals] [seed]
#include "bench/BenchSupport.hpp"
#include "likelihood/SimData.hpp"
#include "likelihood/TreeLikelihood.hpp"
#include "mcmc/BushMove.hpp"
#include "mcmc/JointPriorManager.hpp"
#include "mcmc/LargetSimonMove.hpp"
#include "mcmc/MCMCChainManager.hpp"
#include "mcmc/PolytomyTopoPriorCalculator.hpp"
#include "models/GTR.hpp"
#include "models/PartitionModel.hpp"
#include "probdist/ExponentialDistribution.hpp"
#include "probdist/Lot.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeManip.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace velmora;

namespace {

using bench::Clock;
using bench::seconds;

// Both likelihoods in main share this one model, so the data are simulated under the very
// parameters used to evaluate them. No parameter updater joins the chain, so the values set here
// are not sampled.
boost::shared_ptr<GTR> makeGTR()
{
    boost::shared_ptr<GTR> m(new GTR());
    m->setRelRates({1.2, 3.5, 0.8, 1.1, 4.0, 1.0});
    // The four frequencies add up to 1.
    m->setNucleotideFreqs(0.3, 0.2, 0.22, 0.28);
    m->setNGammaRates(4);
    m->setShape(0.5);
    return m;
}

// Means over the proposals of one run. The acceptance is a fraction from 0 to 1 and becomes a
// percentage only when printed.
struct Figures {
    double msPerProposal;
    double arraysPerProposal;
    double acceptance;
};

// n updates of each of the moves in turn; the chain's sweep is not used, so
// only the moves run.
Figures run(const std::vector<boost::shared_ptr<MCMCUpdater> >& moves, TreeLikelihood& tl, unsigned n)
{
    // The counter keeps growing over the life of the likelihood, so the run's share is the
    // difference from this value.
    const std::uint64_t arrays = tl.numCLAsComputed();
    unsigned accepted = 0;
    const Clock::time_point a = Clock::now();
    // The remainder picks the move: with two of them, even i takes the first and odd i the second,
    // so 2000 updates give 1000 each. The list must not be empty, since its size is the divisor.
    for (unsigned i = 0; i < n; ++i)
        accepted += moves[i % moves.size()]->update() ? 1 : 0;
    const double t = seconds(a, Clock::now());
    return Figures{1e3 * t / n, double(tl.numCLAsComputed() - arrays) / n, double(accepted) / n};
}

} // namespace

// Simulates data on one tree, starts a chain from another, measures a full evaluation as the
// yardstick, and then runs the two moves singly and mixed.
int main(int argc, char** argv)
{
    const unsigned ntax = bench::argument(argc, argv, 1, 50);
    const unsigned nsites = bench::argument(argc, argv, 2, 5000);
    // At least one proposal, because run divides its totals by n.
    const unsigned n = std::max(1u, bench::argument(argc, argv, 3, 2000));
    const unsigned seed = bench::argument(argc, argv, 4, 12345);
    if (ntax < 5 || nsites == 0) {
        std::fprintf(stderr, "usage: bench_topology_moves [taxa>=5] [sites>0] [proposals] [seed]\n");
        return 1;
    }
    try {
        boost::shared_ptr<Lot> lot(new Lot(seed));
        ProbDistShPtr edgePrior(new ExponentialDistribution(10.0));
        edgePrior->setLot(lot.get());
        boost::shared_ptr<GTR> model = makeGTR();
        PartitionModelShPtr pm(new PartitionModel());
        pm->addModel(model);

        // Data simulated on a random tree; the chain starts from another one.
        boost::shared_ptr<Tree> truth(new Tree());
        TreeManip(truth).randomTree(ntax, lot, edgePrior, false);
        // A separate likelihood does the simulating, so the chain's own object is only ever
        // prepared for the starting tree. The two share the partition model.
        TreeLikelihood sim(pm);
        sim.prepareForSimulation(truth);
        boost::shared_ptr<SimData> data(new SimData());
        sim.simulateFirst(data, truth, lot, nsites);

        boost::shared_ptr<TreeLikelihood> tl(new TreeLikelihood(pm));
        tl->copyDataFromSimData(data);
        boost::shared_ptr<Tree> tree(new Tree());
        TreeManip(tree).randomTree(ntax, lot, edgePrior, false);
        tl->prepareForLikelihood(tree);

        boost::shared_ptr<JointPriorManager> jpm(new JointPriorManager());
        // One distribution serves as the prior for internal and external edges alike, and it also
        // drew the edge lengths of both random trees.
        jpm->addInternalEdgelenDistribution("internal_edgelen", edgePrior, tree);
        jpm->addExternalEdgelenDistribution("external_edgelen", edgePrior, tree);
        boost::shared_ptr<PolytomyTopoPriorCalculator> topo(new PolytomyTopoPriorCalculator());
        topo->choosePolytomyPrior();
        jpm->addTopologyDistribution("tree_topology", topo, tree);
        boost::shared_ptr<MCMCChainManager> chain(new MCMCChainManager(jpm));

        boost::shared_ptr<LargetSimonMove> ls(new LargetSimonMove());
        boost::shared_ptr<BushMove> bush(new BushMove());
        // The braced list needs a single element type, hence the casts to the base class. Plain
        // pointers are enough because ls and bush keep the moves alive.
        for (MCMCUpdater* u : {static_cast<MCMCUpdater*>(ls.get()), static_cast<MCMCUpdater*>(bush.get())}) {
            u->setTree(tree);
            u->setTreeLikelihood(tl);
            u->setLot(lot);
            u->setModel(model);
        }
        ls->setName("larget_simon");
        bush->setName("bush");
        // The bush move has a mean edge length to set and a finalize call of its own, both done
        // before it joins the chain.
        bush->setEdgeLenDistMean(0.1);
        bush->finalize();
        chain->addMove(ls);
        chain->addMove(bush);
        chain->finalize();

        // A full evaluation: every array (the best of five, the pool filled).
        double lnL0 = 0.0, fullMs = 1e300, fullArrays = 0.0;
        for (int r = 0; r < 5; ++r) {
            const std::uint64_t before = tl->numCLAsComputed();
            const Clock::time_point a = Clock::now();
            // Resetting the root makes calcLnL compute every array again. Without it a later pass
            // could reuse the results of the one before, and the yardstick would come out too
            // small.
            tl->setLikelihoodRoot(nullptr);
            lnL0 = tl->calcLnL(tree);
            fullMs = std::min(fullMs, 1e3 * seconds(a, Clock::now()));
            fullArrays = double(tl->numCLAsComputed() - before);
        }
        // The evaluations above bypassed the chain, so it is handed their result as the value its
        // first proposal is compared with.
        chain->setLastLnLike(lnL0);

        // The three runs follow one another on the same tree, so the bush move starts where
        // Larget-Simon stopped and the mix starts where the bush move stopped.
        const Figures fls = run({ls}, *tl, n);
        const Figures fbush = run({bush}, *tl, n);
        const Figures fmix = run({ls, bush}, *tl, n);

        // A fresh full evaluation to set beside the value the chain has carried through all the
        // accepted and rejected proposals. The two printed figures should agree up to rounding; a
        // larger gap means that a move left stale arrays or a wrong stored value.
        tl->setLikelihoodRoot(nullptr);
        const double lnL1 = tl->calcLnL(tree);
        std::printf("taxa %u sites %u patterns %u GTR+G4 proposals %u seed %u\n", ntax, nsites, tl->getNPatterns(), n,
                    seed);
        std::printf("lnL at the start %.6f, at the end %.6f (held %.6f)\n", lnL0, lnL1, chain->getLastLnLike());
        std::printf("full evaluation: %.3f ms, %.0f arrays (%.3f ms per array)\n", fullMs, fullArrays, fullMs / fullArrays);
        std::printf("%-14s %10s %18s %14s %11s\n", "move", "ms/prop", "arrays/prop", "of a full", "accepted");
        const struct {
            const char* name;
            Figures f;
        } rows[] = {{"Larget-Simon", fls}, {"bush", fbush}, {"mix 1:1", fmix}};
        // The third figure sets a proposal's arrays against a full evaluation: 12 recomputed out
        // of 96 prints as 12.5%.
        for (const auto& r : rows)
            std::printf("%-14s %10.4f %18.2f %13.1f%% %10.1f%%\n", r.name, r.f.msPerProposal, r.f.arraysPerProposal,
                        100.0 * r.f.arraysPerProposal / fullArrays, 100.0 * r.f.acceptance);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_topology_moves: %s\n", e.what());
        return 1;
    }
    return 0;
}
