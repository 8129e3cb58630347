/*
 * SetUp puts priors on one HKY model, adds it to a partition model and gives that same partition
 * model to two likelihoods filled from one matrix. Only the first is prepared on the fixture's
 * tree; the second, reference, serves the chain check and freshLnL, which evaluates it on a copy
 * of the tree. SetUp stops short of the chain itself: a test calls buildChain when it is ready to
 * register the updaters and finalize.
 */
#ifndef VELMORA_TESTS_MCMC_CHAIN_FIXTURE_HPP
#define VELMORA_TESTS_MCMC_CHAIN_FIXTURE_HPP

// A small chain for the tests of updaters and moves: five DNA taxa under
// HKY+G4 with edge-specific edge-length parameters, a second likelihood on
// the same data for the chain check, and helpers to build the chain.

#include "likelihood/TreeLikelihood.hpp"
#include "mcmc/ChainCheck.hpp"
#include "mcmc/JointPriorManager.hpp"
#include "mcmc/MCMCChainManager.hpp"
#include "models/HKY.hpp"
#include "models/PartitionModel.hpp"
#include "nexus/CharSuperMatrix.hpp"
#include "nexus/VelmoraNexusReader.hpp"
#include "probdist/DirichletDistribution.hpp"
#include "probdist/ExponentialDistribution.hpp"
#include "probdist/Lot.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cstdlib>
#include <memory>
#include <string>

namespace velmora {
namespace testing {

inline std::unique_ptr<CharSuperMatrix> readTestMatrix(const char* name)
{
    // Without VELMORA_TEST_DATA the path is relative to the working directory, so the tests must
    // then be started where tests/data exists.
    const char* dir = std::getenv("VELMORA_TEST_DATA");
    VelmoraNexusReader r(-1);
    r.readFile(std::string(dir ? dir : "tests/data") + "/" + name);
    // The reader is local and is destroyed on return, so the matrix has to outlive it; the
    // unique_ptr takes ownership of the raw pointer.
    return std::unique_ptr<CharSuperMatrix>(getLastNexusDiscreteMatrix(r, false));
}

struct ChainFixture : ::testing::Test {
    boost::shared_ptr<HKY> hky{new HKY()};
    PartitionModelShPtr pm{new PartitionModel()};
    std::unique_ptr<CharSuperMatrix> matrix;
    boost::shared_ptr<TreeLikelihood> likelihood;
    boost::shared_ptr<TreeLikelihood> reference;
    boost::shared_ptr<Tree> tree{new Tree()};
    boost::shared_ptr<Lot> lot{new Lot(4321)};
    boost::shared_ptr<JointPriorManager> jpm{new JointPriorManager()};
    // Members are initialized in declaration order and this initializer reads jpm, so jpm must
    // stay declared above chain.
    boost::shared_ptr<MCMCChainManager> chain{new MCMCChainManager(jpm)};

    void SetUp() override
    {
        hky->setKappa(2.0);
        hky->setNGammaRates(4);
        hky->setShape(0.4);
        hky->setKappaPrior(boost::make_shared<ExponentialDistribution>(1.0));
        hky->setDiscreteGammaShapePrior(boost::make_shared<ExponentialDistribution>(1.0));
        // Four concentrations of 1 give a flat density over the base frequencies.
        hky->setStateFreqPrior(boost::make_shared<DirichletDistribution>(std::vector<double>(4, 1.0)));
        hky->setExternalEdgeLenPrior(boost::make_shared<ExponentialDistribution>(10.0));
        hky->setInternalEdgeLenPrior(boost::make_shared<ExponentialDistribution>(10.0));
        hky->setEdgeSpecificParams(true);
        pm->addModel(hky);
        matrix = readTestMatrix("likedata_dna.nex");
        likelihood.reset(new TreeLikelihood(pm));
        likelihood->copyDataFromDiscreteMatrix(matrix.get(), {});
        reference.reset(new TreeLikelihood(pm));
        reference->copyDataFromDiscreteMatrix(matrix.get(), {});
        tree->buildFromString("(0:0.1,(1:0.2,4:0.15):0.05,(2:0.05,3:0.3):0.07)", true);
        likelihood->prepareForLikelihood(tree);
    }

    // The model's parameters in the chain, finalized, with the check installed.
    void buildChain(bool check = true)
    {
        // Relies on the model, likelihood and prepared tree from SetUp, so it cannot run before
        // them.
        chain->addMCMCUpdaters(hky, tree, likelihood, lot, 0, 1, 0);
        chain->finalize();
        if (check)
            chain->setChainCheck(reference, 1e-8);
    }

    // Evaluates the current tree with the reference likelihood. Preparing a copy keeps this away
    // from the tree the chain is working on, and repeating the preparation on each call picks up
    // changes made since the last one.
    double freshLnL()
    {
        boost::shared_ptr<Tree> copy = ChainCheck::copyTree(*tree);
        reference->prepareForLikelihood(copy);
        return reference->calcLnL(copy);
    }
};

} // namespace testing
} // namespace velmora

#endif
