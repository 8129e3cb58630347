// Times the edge, tree-scaler and Dirichlet moves on simulated data (GTR+G4 by
// default 50 taxa x 5000 sites): time per proposal, acceptance rate, and the
// conditional likelihood arrays each proposal recomputes against a full
// evaluation. The moves are first tuned towards the chain's target acceptance
// rate. The subset relative-rates move runs on the same sites split into two
// subsets.
// Usage: bench_vector_moves [taxa] [sites] [proposals] [seed]
#include "bench/BenchSupport.hpp"
#include "likelihood/SimData.hpp"
#include "likelihood/TreeLikelihood.hpp"
#include "mcmc/DirichletMoves.hpp"
#include "mcmc/EdgeMove.hpp"
#include "mcmc/JointPriorManager.hpp"
#include "mcmc/MCMCChainManager.hpp"
#include "mcmc/TreeScalerMove.hpp"
#include "models/GTR.hpp"
#include "models/PartitionModel.hpp"
#include "nexus/CharSuperMatrix.hpp"
#include "nexus/VelmoraNexusReader.hpp"
#include "probdist/DirichletDistribution.hpp"
#include "probdist/ExponentialDistribution.hpp"
#include "probdist/Lot.hpp"
#include "probdist/RelativeRateDistribution.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeManip.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace velmora;

namespace {

// A steady clock cannot be set back, so the differences taken from it are never negative.
typedef std::chrono::steady_clock Clock;

// A chain of one likelihood on a copy of the simulation tree, with the
// model's parameters and the moves the caller adds.
struct Bench {
    PartitionModelShPtr pm{new PartitionModel()};
    // Empty until the caller creates it, which has to wait until the models are in pm.
    boost::shared_ptr<TreeLikelihood> L;
    boost::shared_ptr<Tree> tree{new Tree()};
    boost::shared_ptr<JointPriorManager> jpm{new JointPriorManager()};
    // Built from jpm, so it must stay declared after it: members are initialized in the order of
    // their declaration.
    boost::shared_ptr<MCMCChainManager> chain{new MCMCChainManager(jpm)};
    boost::shared_ptr<Lot> lot;

    // Each instance parses its own tree and seeds its own generator, so the moves of one cannot
    // disturb another.
    Bench(const std::string& newick, unsigned seed) : lot(new Lot(seed)) { tree->buildFromString(newick, false); }

    // Expects L to exist and to hold its data already. The models must come in the order in which
    // they were added to pm, since the position s is passed on as the subset's index.
    void prepare(const std::vector<boost::shared_ptr<GTR> >& models)
    {
        tree->setRootedness(false);
        L->prepareForLikelihood(tree);
        for (unsigned s = 0; s < models.size(); ++s)
            chain->addMCMCUpdaters(models[s], tree, L, lot, 0, 1, static_cast<int>(s));
    }

    // Gives the new move the tree, likelihood and generator that the whole chain shares, so L must
    // be set by then. The typed pointer is returned so that the caller can still make settings
    // specific to M, as main does for the subset rates before finalize.
    template <class M>
    boost::shared_ptr<M> add(const std::string& name, ModelShPtr model)
    {
        boost::shared_ptr<M> m(new M());
        m->setName(name);
        m->setModel(model);
        m->setTree(tree);
        m->setTreeLikelihood(L);
        m->setLot(lot);
        chain->addMove(m);
        return m;
    }

    // Comes after the last add and after any prior added by hand. The refresh gives the chain a
    // current log-likelihood before its first proposal.
    void finalize()
    {
        chain->finalize();
        chain->refreshLastLnLike();
    }

    // One full evaluation: seconds and arrays.
    void full(double& secs, double& arrays)
    {
        const std::uint64_t a0 = L->numCLAsComputed();
        const Clock::time_point t0 = Clock::now();
        const unsigned reps = 20;
        for (unsigned i = 0; i < reps; ++i) {
            // Makes the next call compute every array instead of reusing those of the previous
            // repetition.
            L->setLikelihoodRoot(nullptr);
            L->calcLnL(tree);
        }
        // A mean over the repetitions, not the best of them, so the first one counts as well.
        secs = std::chrono::duration<double>(Clock::now() - t0).count() / reps;
        arrays = double(L->numCLAsComputed() - a0) / reps;
        // The evaluations above did not go through the chain, so its stored log-likelihood is
        // brought up to date before any move relies on it.
        chain->refreshLastLnLike();
    }

    // Tunes every move towards the target acceptance rate.
    void tune(unsigned n)
    {
        chain->setAdapting(true);
        // Weights play no part here: each move gets n updates in a row. Only the moves are run,
        // not the updaters of the model's parameters.
        for (const MCMCUpdaterShPtr& u : chain->getMoves())
            for (unsigned i = 0; i < n; ++i)
                u->update();
        chain->setAdapting(false);
    }

    // n rounds of the moves (each as often as its weight): seconds and
    // arrays per proposal, acceptance rate.
    void time(const std::vector<MCMCUpdater*>& moves, unsigned n, const char* label)
    {
        // Drops the counts from tuning, so attempts and acceptances cover the timed updates only.
        for (MCMCUpdater* u : moves)
            u->resetDiagnostics();
        const std::uint64_t a0 = L->numCLAsComputed();
        const unsigned e0 = L->getNumLikelihoodEvals();
        const Clock::time_point t0 = Clock::now();
        for (unsigned i = 0; i < n; ++i)
            for (MCMCUpdater* u : moves)
                for (unsigned w = 0; w < u->getWeight(); ++w)
                    u->update();
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        // Floating point keeps the ratios below from being cut to whole numbers. The divisor is
        // the number of attempts counted by the moves themselves, which allows for their weights.
        double tried = 0.0, accepted = 0.0;
        for (MCMCUpdater* u : moves) {
            tried += u->getNumAttempts();
            accepted += u->getNumAccepts();
        }
        std::printf("%-20s %10.4f ms  %8.2f arrays  %5.2f evaluations  acceptance %.3f\n", label, 1e3 * secs / tried,
                    double(L->numCLAsComputed() - a0) / tried, double(L->getNumLikelihoodEvals() - e0) / tried,
                    accepted / tried);
    }
};

} // namespace

// Simulates one data set and measures it twice: as a single subset for the edge, scaler, rate and
// frequency moves, then split in two for the move on the subset rates.
int main(int argc, char** argv)
{
    const unsigned ntax = bench::argument(argc, argv, 1, 50);
    const unsigned nsites = bench::argument(argc, argv, 2, 5000);
    const unsigned n = bench::argument(argc, argv, 3, 500);
    const unsigned seed = bench::argument(argc, argv, 4, 12345);
    // Two sites are the least that the alternating split can share out with neither subset left
    // empty.
    if (ntax < 4 || nsites < 2 || n == 0) {
        std::fprintf(stderr, "usage: bench_vector_moves [taxa>=4] [sites>=2] [proposals>0] [seed]\n");
        return 1;
    }
    try {
        // Simulate on a random tree.
        boost::shared_ptr<Lot> lot(new Lot(seed));
        boost::shared_ptr<Tree> simTree(new Tree());
        ProbDistShPtr lengths(new ExponentialDistribution(10.0));
        lengths->setLot(lot.get());
        TreeManip(simTree).equiprobTree(ntax, lot, lengths, lengths);
        // The tree is passed on as text, from which each Bench builds its own copy.
        const std::string newick = simTree->makeNumberedNewick(8);
        PartitionModelShPtr simPm(new PartitionModel());
        simPm->addModel(bench::gtrWithPriors());
        TreeLikelihood simL(simPm);
        simL.prepareForSimulation(simTree);
        boost::shared_ptr<SimData> sim(new SimData());
        simL.simulateFirst(sim, simTree, lot, nsites);

        // One subset: the edge, tree-scaler, exchange-rate and frequency moves.
        Bench one(newick, seed);
        boost::shared_ptr<GTR> gtr = bench::gtrWithPriors();
        // The order matters: the model goes into the partition, the likelihood is built on that
        // partition, the data are loaded, and prepare comes last.
        one.pm->addModel(gtr);
        one.L.reset(new TreeLikelihood(one.pm));
        one.L->copyDataFromSimData(sim);
        one.prepare({gtr});
        boost::shared_ptr<EdgeMove> edge = one.add<EdgeMove>("edge_move", gtr);
        boost::shared_ptr<TreeScalerMove> scaler = one.add<TreeScalerMove>("tree_scaler", gtr);
        boost::shared_ptr<RelRatesMove> rates = one.add<RelRatesMove>("1_relrates", gtr);
        boost::shared_ptr<StateFreqMove> freqs = one.add<StateFreqMove>("1_state_freqs", gtr);
        one.finalize();

        double fullSecs, fullArrays;
        one.full(fullSecs, fullArrays);
        std::printf("taxa %u sites %u patterns %u GTR+G4, %u proposals per move, seed %u\n", ntax, nsites,
                    one.L->getNPatterns(), n, seed);
        std::printf("%-20s %10.4f ms  %8.2f arrays\n", "full evaluation", 1e3 * fullSecs, fullArrays);
        // Tuning comes after the full evaluation and before the timings, so the acceptance rates
        // below belong to the tuned values printed next.
        one.tune(300);
        std::printf("tuned: edge lambda %.4f, scaler lambda %.4f, rates psi %.1f, freqs psi %.1f\n",
                    edge->getTuningParameter(), scaler->getTuningParameter(), rates->getTuningParameter(),
                    freqs->getTuningParameter());
        one.time({edge.get()}, n, "EdgeMove");
        one.time({scaler.get()}, n, "TreeScalerMove");
        one.time({rates.get()}, n, "RelRatesMove");
        one.time({freqs.get()}, n, "StateFreqMove");
        // The four in turn, the edge move as often as the other three together.
        edge->setWeight(3);
        // With the edge move at weight 3 and the others at 1, a round holds six proposals, so the
        // default n of 500 gives 167 rounds and 1002 proposals.
        one.time({edge.get(), scaler.get(), rates.get(), freqs.get()}, n / 3 + 1, "mix of the four");

        // Two subsets (alternate sites) through a NEXUS file of the same data.
        char path[] = "/tmp/bench_vector_moves_XXXXXX";
        // mkstemp creates the file and writes the name it chose over the X characters, so path has
        // to be a writable array.
        const int fd = mkstemp(path);
        if (fd < 0)
            throw std::runtime_error("cannot create a temporary file");
        // Only the name is needed from here on; the writer and the reader both work from the path.
        close(fd);
        std::vector<std::string> taxa;
        for (unsigned i = 0; i < ntax; ++i)
            taxa.push_back("t" + std::to_string(i + 1));
        sim->saveToNexusFile(path, taxa, "dna", {"A", "C", "G", "T"});
        VelmoraNexusReader reader(-1);
        reader.readFile(path);
        std::unique_ptr<CharSuperMatrix> matrix(getLastNexusDiscreteMatrix(reader, false));
        // The file has served its purpose once the matrix has been extracted, and the likelihood
        // below is filled from the matrix.
        std::remove(path);
        Bench two(newick, seed);
        // Two separate objects, so each subset has its own parameters even though both start from
        // the same values.
        std::vector<boost::shared_ptr<GTR> > models = {bench::gtrWithPriors(), bench::gtrWithPriors()};
        for (const boost::shared_ptr<GTR>& m : models)
            two.pm->addModel(m);
        // Even positions go to subset 0 and odd ones to subset 1: 5000 sites split into 2500 and
        // 2500, 5 sites into 3 and 2.
        std::vector<unsigned> part(nsites);
        for (unsigned i = 0; i < nsites; ++i)
            part[i] = i % 2;
        two.L.reset(new TreeLikelihood(two.pm));
        two.L->copyDataFromDiscreteMatrix(matrix.get(), part);
        two.prepare(models);
        const std::vector<double>& p = two.pm->getSubsetProportions()->getSubsetProportions();
        // The relative rates belong to the partition and not to either model, so their prior is
        // added here by hand, ahead of finalize.
        two.jpm->addMultivariateDistribution(
            "subset_relrates", boost::shared_ptr<RelativeRateDistribution>(new RelativeRateDistribution({1.0, 1.0}, p)),
            two.pm->getSubsetRelRatesVect());
        // The shared helper asks for a model, so the first is passed; the rates themselves are
        // reached through the partition model set next. The dimension matches the two subsets.
        boost::shared_ptr<SubsetRelRatesMove> subset = two.add<SubsetRelRatesMove>("subset_relrates", models[0]);
        subset->setPartitionModel(two.pm);
        subset->setDimension(2);
        two.finalize();
        two.full(fullSecs, fullArrays);
        std::printf("%-20s %10.4f ms  %8.2f arrays  (two subsets)\n", "full evaluation", 1e3 * fullSecs, fullArrays);
        two.tune(300);
        two.time({subset.get()}, n, "SubsetRelRatesMove");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_vector_moves: %s\n", e.what());
        return 1;
    }
    return 0;
}
