// The Larget-Simon and bush moves inside a chain with data: every slide case
// and both jumps keep the state exact, a rejection puts the tree and its
// arrays back so that the next evaluation costs only the root's array, the
// bush move's ratios for known trees and any polytomy degree, and a uniform
// draw of exactly 0 against a proposal of zero density.

#include "test_chain_fixture.hpp"

#include "mcmc/BushMove.hpp"
#include "mcmc/LargetSimonMove.hpp"
#include "mcmc/PolytomyTopoPriorCalculator.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/UniformDistribution.hpp"

#include <cmath>
#include <cstdint>
#include <set>
#include <string>

using namespace velmora;
using velmora::testing::ChainFixture;

namespace {

struct TopologyMoves : ChainFixture {
    boost::shared_ptr<LargetSimonMove> ls{new LargetSimonMove()};
    boost::shared_ptr<BushMove> bush{new BushMove()};

    void wire(MCMCUpdater& u, const char* name)
    {
        u.setName(name);
        u.setTree(tree);
        u.setTreeLikelihood(likelihood);
        u.setLot(lot);
        u.setModel(hky);
    }

    void useTree(const char* newick)
    {
        tree->buildFromString(newick, true);
        likelihood->prepareForLikelihood(tree);
    }

    // The moves, the model's parameters, a polytomy prior; checked after every update.
    void build(bool withModel = true)
    {
        wire(*ls, "larget_simon");
        wire(*bush, "bush");
        bush->setEdgeLenDistMean(0.1);
        bush->finalize();
        chain->addMove(ls);
        chain->addMove(bush);
        hky->setEdgeSpecificParams(false);
        if (withModel) {
            chain->addMCMCUpdaters(hky, tree, likelihood, lot, 0, 1, 0);
        } else {
            jpm->addInternalEdgelenDistribution("internal_edgelen", hky->getInternalEdgeLenPrior(), tree);
            jpm->addExternalEdgelenDistribution("external_edgelen", hky->getExternalEdgeLenPrior(), tree);
        }
        boost::shared_ptr<PolytomyTopoPriorCalculator> topo(new PolytomyTopoPriorCalculator());
        topo->choosePolytomyPrior();
        jpm->addTopologyDistribution("tree_topology", topo, tree);
        chain->finalize();
        chain->setChainCheck(reference, 1e-8);
        chain->refreshLastLnLike();
    }

    std::string text() { return tree->makeNewick(17); }

    // After an update, accepted or not: the next evaluation, from the root the
    // move left, gives the held value and computes only the root's own array.
    void expectNextEvaluationIsLocal()
    {
        const std::uint64_t before = likelihood->numCLAsComputed();
        EXPECT_NEAR(likelihood->calcLnL(tree), chain->getLastLnLike(), 1e-9);
        EXPECT_EQ(likelihood->numCLAsComputed() - before, 1u);
        EXPECT_FALSE(likelihood->debugCheckForUncachedCLAs(tree));
        EXPECT_NEAR(chain->getLastLnLike(), freshLnL(), 1e-9);
        EXPECT_NEAR(jpm->getLogJointPrior(), jpm->calcFreshLogJointPrior(), 1e-9);
    }
};

} // namespace

TEST_F(TopologyMoves, LargetSimonCoversEveryCaseAndRestoresRejections)
{
    useTree("(0:0.1,(1:0.2,4:0.15):0.05,(2:0.05,3:0.3):0.07)");
    build(false);
    ls->setTuningParameter(1.0);
    std::set<int> cases, changing;
    unsigned rejected = 0;
    for (int i = 0; i < 3000 && cases.size() < 12; ++i) {
        const std::string before = text();
        const double prior = jpm->getLogJointPrior();
        const std::uint64_t computed = likelihood->numCLAsComputed();
        const bool accepted = ls->update();
        // A local proposal: the arrays around Y and the root's own.
        EXPECT_LE(likelihood->numCLAsComputed() - computed, 3u);
        if (!accepted) {
            ++rejected;
            EXPECT_EQ(text(), before);
            EXPECT_NEAR(jpm->getLogJointPrior(), prior, 1e-9);
        }
        expectNextEvaluationIsLocal();
        // The case of a proposal, which update() resets: one more, taken back.
        const std::string now = text();
        ls->proposeNewState();
        cases.insert(ls->getCase());
        if (ls->topologyChanged())
            changing.insert(ls->getCase());
        ls->revert();
        EXPECT_EQ(text(), now);
        EXPECT_NEAR(likelihood->calcLnL(tree), chain->getLastLnLike(), 1e-9);
    }
    EXPECT_EQ(cases, std::set<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(changing, std::set<int>({3, 6, 9, 12}));
    EXPECT_GT(rejected, 10u);
}

TEST_F(TopologyMoves, ARejectedProposalLeavesTreeArraysAndPriorAsTheyWere)
{
    useTree("(0:0.1,(1:0.2,4:0.15):0.05,(2:0.05,3:0.3):0.07)");
    build(false);
    ls->setTuningParameter(1.0);
    for (int i = 0; i < 400; ++i) {
        const std::string before = text();
        const double prior = jpm->getLogJointPrior();
        const double lnL = chain->getLastLnLike();
        for (MCMCUpdater* move : {static_cast<MCMCUpdater*>(ls.get()), static_cast<MCMCUpdater*>(bush.get())}) {
            move->proposeNewState();
            move->revert();
            EXPECT_EQ(text(), before);
            EXPECT_NEAR(jpm->getLogJointPrior(), prior, 1e-9);
            EXPECT_FALSE(likelihood->debugCheckForUncachedCLAs(tree));
            EXPECT_NEAR(likelihood->calcLnL(tree), lnL, 1e-9);
        }
        // Move on, so that later rounds start from other trees.
        ls->update();
        bush->update();
    }
}

TEST_F(TopologyMoves, AMixedChainStaysExactAfterEveryUpdate)
{
    useTree("(0:0.1,1:0.2,4:0.15,2:0.05,3:0.3)");
    build(true);
    unsigned adds = 0, deletes = 0;
    for (int i = 0; i < 300; ++i) {
        const double accepts = bush->getNumAccepts();
        chain->updateAllUpdaters();
        if (bush->getNumAccepts() > accepts)
            ++(bush->addEdgeMoveProposed() ? adds : deletes);
    }
    EXPECT_GT(adds, 5u);
    EXPECT_GT(deletes, 5u);
    EXPECT_GT(ls->getNumAccepts(), 20.0);
    EXPECT_GE(chain->getNumChainChecks(), 300u * 4);
}

TEST(BushMoveRatios, SplitCountsAndTablesStayFiniteForAnyDegree)
{
    EXPECT_DOUBLE_EQ(BushMove::lnSplitCount(4), std::log(3.0));
    EXPECT_DOUBLE_EQ(BushMove::lnSplitCount(5), std::log(10.0));
    EXPECT_DOUBLE_EQ(BushMove::lnSplitCount(6), std::log(25.0));
    for (unsigned d : {53u, 54u, 1100u, 100000u}) {
        const double v = BushMove::lnSplitCount(d);
        EXPECT_TRUE(std::isfinite(v)) << d;
        EXPECT_NEAR(v / ((d - 1.0) * std::log(2.0)), 1.0, 1e-12) << d;
    }
    BushMove b;
    EXPECT_EQ(b.getSplitTable(4), std::vector<double>({1.0}));
    const std::vector<double>& t5 = b.getSplitTable(5);
    ASSERT_EQ(t5.size(), 2u);
    EXPECT_NEAR(t5[0], 0.5, 1e-14);
    EXPECT_NEAR(t5[1], 0.5, 1e-14);
    const std::vector<double>& t6 = b.getSplitTable(6);
    ASSERT_EQ(t6.size(), 3u);
    EXPECT_NEAR(t6[0], 15.0 / 50.0, 1e-14);
    EXPECT_NEAR(t6[1], 20.0 / 50.0, 1e-14);
    for (unsigned d : {1100u, 5000u}) {
        const std::vector<double>& t = b.getSplitTable(d);
        ASSERT_EQ(t.size(), d - 3);
        double sum = 0.0;
        for (double p : t) {
            EXPECT_TRUE(std::isfinite(p));
            sum += p;
        }
        EXPECT_NEAR(sum, 1.0, 1e-9);
        EXPECT_GT(t[d / 2 - 2], 0.0);
    }
}

TEST_F(TopologyMoves, BushRatiosOfKnownTrees)
{
    // A star of five taxa: the add gives ln 1 + ln(2^4 - 6) - ln 1 - ln 2 =
    // ln 5, and a Jacobian of ln mu + l/mu for the new length l.
    useTree("(0:0.1,1:0.2,4:0.15,2:0.05,3:0.3)");
    build(false);
    const std::string star = text();
    bush->proposeNewState();
    ASSERT_TRUE(bush->addEdgeMoveProposed());
    EXPECT_NEAR(bush->getLnHastingsRatio(), std::log(5.0), 1e-12);
    TreeNode* added = findInternalEdgeNode(*tree, 0);
    ASSERT_TRUE(added);
    EXPECT_NEAR(bush->getLnJacobian(), std::log(0.1) + added->getEdgeLen() / 0.1, 1e-12);
    bush->revert();
    EXPECT_EQ(text(), star);
}

TEST_F(TopologyMoves, BushDeleteRatiosOfAResolvedTree)
{
    // Four taxa, resolved, internal edge 0.5 and mu = 1: the delete gives
    // ln 1 - ln 1 - ln 3 and a Jacobian of -0.5 - ln 1.
    useTree("(0:0.1,1:0.2,(2:0.05,3:0.3):0.5)");
    build(false);
    bush->setEdgeLenDistMean(1.0);
    const std::string resolved = text();
    bush->proposeNewState();
    ASSERT_FALSE(bush->addEdgeMoveProposed());
    EXPECT_NEAR(bush->getLnHastingsRatio(), -std::log(3.0), 1e-12);
    EXPECT_NEAR(bush->getLnJacobian(), -0.5, 1e-12);
    bush->revert();
    EXPECT_EQ(text(), resolved);
}

namespace {
std::uint64_t mulMod(std::uint64_t a, std::uint64_t b)
{
    return a * b % 0x7FFFFFFFu;
}

std::uint64_t powMod(std::uint64_t a, std::uint64_t e)
{
    std::uint64_t r = 1;
    for (; e; e >>= 1, a = mulMod(a, a))
        if (e & 1)
            r = mulMod(r, a);
    return r;
}

std::uint64_t invMod(std::uint64_t a)
{
    return powMod(a, 0x7FFFFFFFu - 2);
}
} // namespace

TEST_F(TopologyMoves, AUniformOfZeroNeverAcceptsAProposalOfZeroDensity)
{
    // Internal edges must lie in [5, 6]: every edge the bush move adds to
    // the star has prior density zero. The generator is set so that the
    // acceptance uniform is exactly 0 (the seed before it steps to 1).
    useTree("(0:0.1,1:0.2,4:0.15,2:0.05,3:0.3)");
    hky->setInternalEdgeLenPrior(boost::make_shared<UniformDistribution>(5.0, 6.0));
    build(false);
    const std::uint64_t toOne = invMod(397204094u);
    // The proposal's number of draws depends on its draws: a start whose
    // replay ends at the wanted seed is searched for.
    unsigned seed = 0;
    for (unsigned start = 1; start < 200 && !seed; ++start) {
        lot->setSeed(start);
        bush->proposeNewState();
        const std::uint64_t after = lot->getSeed();
        bush->revert();
        const unsigned s = static_cast<unsigned>(mulMod(mulMod(toOne, start), invMod(after)));
        lot->setSeed(s);
        bush->proposeNewState();
        if (lot->getSeed() == toOne)
            seed = s;
        bush->revert();
    }
    ASSERT_NE(seed, 0u);
    lot->setSeed(seed);
    const std::string star = text();
    EXPECT_FALSE(bush->update());
    EXPECT_EQ(lot->getSeed(), 1u); // the uniform drawn was (1 - 1)/(2^31 - 2) = 0
    EXPECT_EQ(text(), star);
}

TEST_F(TopologyMoves, RefusalsOfTreesAndTargetsTheMovesCannotTake)
{
    useTree("(0:0.1,1:0.2,4:0.15,2:0.05,3:0.3)");
    build(false);
    BushMove unfinished;
    EXPECT_THROW(unfinished.update(), XLikelihood);
    ls->setPower(0.0);
    EXPECT_THROW(ls->update(), XLikelihood);
    ls->setLikelihoodHeating();
    EXPECT_NO_THROW(ls->update());
    bush->setUseWorkingPrior(true);
    bush->setPower(0.5);
    EXPECT_THROW(bush->update(), XLikelihood);
    bush->setPower(1.0);
    EXPECT_NO_THROW(bush->update());
}

TEST_F(TopologyMoves, ASpareNodeGetsDataThatFitTheModels)
{
    useTree("(0:0.1,(1:0.2,4:0.15):0.05,(2:0.05,3:0.3):0.07)");
    TreeNode spare;
    likelihood->prepareNodeInternalData(&spare);
    ASSERT_TRUE(spare.getInternalData());
    hky->setNGammaRates(2);
    likelihood->recalcRelativeRates();
    likelihood->prepareNodeInternalData(&spare);
    EXPECT_TRUE(spare.getInternalData()->fitsModel(*pm));
}
