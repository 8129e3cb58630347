// The chain manager: the order and weights of a sweep, the tuning formula,
// the refusals of finalize, the held log-likelihood (never one computed for
// another state) and the debug check of the chain's state.

#include "test_chain_fixture.hpp"

#include "mcmc/EdgeLenParams.hpp"
#include "models/XLikelihood.hpp"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace velmora;
using velmora::testing::ChainFixture;

namespace {

// Records its updates in a shared log; optionally reads the held log-likelihood.
struct LoggingUpdater : MCMCUpdater {
    LoggingUpdater(const std::string& n, std::vector<std::string>* log, bool isMove) : log(log)
    {
        setName(n);
        move = isMove;
    }
    bool update() override
    {
        log->push_back(name);
        return false;
    }
    std::vector<std::string>* log;
};

// A move that notes what the chain holds when it runs, and a fresh value.
struct ProbeMove : MCMCUpdater {
    explicit ProbeMove(std::function<double()> f) : fresh(f) { move = true; }
    bool update() override
    {
        seen.push_back(getChainManager()->getLastLnLike());
        truth.push_back(fresh());
        return false;
    }
    std::function<double()> fresh;
    std::vector<double> seen, truth;
};

struct TopologyMove : MCMCUpdater {
    TopologyMove()
    {
        move = true;
        setName("topology");
    }
    bool changesTopology() const override { return true; }
};

// Faults the check must catch: an edge changed behind the chain's back, a
// cached array left behind, a prior changed without a report.
struct FaultyUpdater : MCMCUpdater {
    enum Fault { kEdge, kCache, kPrior } fault;
    TreeNode* node = nullptr;
    ProbDistShPtr edgePrior;
    explicit FaultyUpdater(Fault f) : fault(f) { setName("faulty"); }
    bool update() override
    {
        if (fault == kEdge) {
            node->setEdgeLen(node->getEdgeLen() * 2.0);
        } else if (fault == kCache) {
            likelihood->setLikelihoodRoot(node);
            likelihood->invalidateAwayFromNode(*node);
            getChainManager()->setLastLnLike(likelihood->calcLnL(tree));
        } else {
            edgePrior->SetMeanAndVariance(0.5, 0.25);
        }
        return true;
    }
};

TreeNode* firstInternalBelowSubroot(Tree& t)
{
    for (TreeNode* nd = t.getFirstPreorder(); nd; nd = nd->getNextPreorder())
        if (nd->isInternal() && !nd->isSubroot())
            return nd;
    return nullptr;
}

} // namespace

TEST(ChainManager, FinalizeOrdersMovesEdgeLengthsHyperparametersModelParametersAndSweepsByWeight)
{
    boost::shared_ptr<MCMCChainManager> c(new MCMCChainManager(boost::make_shared<JointPriorManager>()));
    try {
        c->finalize();
        FAIL() << "an empty chain was finalized";
    } catch (const XLikelihood& e) {
        EXPECT_STREQ(e.what(), "must add at least one updater object to the chain manager before calling finalize()");
    }
    std::vector<std::string> log;
    auto u = [&](const char* n, bool isMove) { return boost::make_shared<LoggingUpdater>(n, &log, isMove); };
    auto M1 = u("M1", true), M2 = u("M2", true), E1 = u("E1", false), E2 = u("E2", false), H = u("H", false),
         F = u("F", false), K = u("K", false);
    c->addModelParam(F);
    c->addEdgeLenParam(E1);
    c->addMove(M1);
    c->addEdgeLenHyperparam(H);
    c->addModelParam(K);
    c->addEdgeLenParam(E2);
    c->addMove(M2);
    M2->setWeight(3);
    H->setWeight(0);
    c->finalize();
    std::vector<std::string> order;
    for (const MCMCUpdaterShPtr& x : c->getAllUpdaters())
        order.push_back(x->getName());
    EXPECT_EQ(order, (std::vector<std::string>{"M1", "M2", "E1", "E2", "H", "F", "K"}));
    EXPECT_EQ(c->getMovesRange(), MCMCChainManager::IndexRange(0, 2));
    EXPECT_EQ(c->getHyperparamsRange(), MCMCChainManager::IndexRange(4, 5));
    EXPECT_EQ(c->getParamsRange(), MCMCChainManager::IndexRange(2, 7));
    c->updateAllUpdaters();
    EXPECT_EQ(log, (std::vector<std::string>{"M1", "M2", "M2", "M2", "E1", "E2", "F", "K"}));
}

TEST(ChainManager, TuningFormula)
{
    MCMCChainManager c(boost::make_shared<JointPriorManager>());
    EXPECT_EQ(c.adaptTuningValue(1.3, 0, true), 1.3); // not adapting
    c.setAdapting(true);
    EXPECT_DOUBLE_EQ(c.adaptTuningValue(1.0, 0, true), 1.075);
    EXPECT_DOUBLE_EQ(c.adaptTuningValue(1.0, 0, false), 0.95);
    c.setTargetAcceptanceRate(0.25);
    const double g = 10.0 / 150.0;
    EXPECT_DOUBLE_EQ(c.adaptTuningValue(2.0, 50, true), 2.0 * (1.0 + g * 0.75 / 0.5));
    EXPECT_DOUBLE_EQ(c.adaptTuningValue(2.0, 50, false), 2.0 * (1.0 - g / 2.0));
    for (double bad : {0.0, -0.1, 1.5, std::nan("")})
        EXPECT_THROW(c.setTargetAcceptanceRate(bad), XLikelihood) << bad;
}

TEST_F(ChainFixture, TopologyMovesAreRefusedBesideEdgeSpecificPriorKeys)
{
    chain->addMCMCUpdaters(hky, tree, likelihood, lot, 0, 1, 0);
    chain->addMove(boost::make_shared<TopologyMove>());
    try {
        chain->finalize();
        FAIL() << "finalize accepted node-numbered prior keys beside a topology move";
    } catch (const XLikelihood& e) {
        EXPECT_NE(std::string(e.what()).find("\"topology\""), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("edge-specific"), std::string::npos) << e.what();
    }
    // Master edge-length parameters carry no node-numbered keys.
    boost::shared_ptr<MCMCChainManager> other(new MCMCChainManager(boost::make_shared<JointPriorManager>()));
    hky->setEdgeSpecificParams(false);
    other->addMCMCUpdaters(hky, tree, likelihood, lot, 0, 1, 0);
    other->addMove(boost::make_shared<TopologyMove>());
    EXPECT_NO_THROW(other->finalize());
}

TEST_F(ChainFixture, HeldLogLikelihoodIsNeverOneOfAnotherState)
{
    buildChain();
    boost::shared_ptr<ProbeMove> probe = boost::make_shared<ProbeMove>([this] { return freshLnL(); });
    chain->addMove(probe);
    chain->finalize();
    // The first sweep without refreshLastLnLike, then a sweep after an edge
    // changed from outside, then one after a model change from outside.
    chain->updateAllUpdaters();
    ASSERT_EQ(probe->seen.size(), 1u);
    EXPECT_NEAR(probe->seen[0], probe->truth[0], 1e-9);
    EXPECT_NE(probe->seen[0], 0.0);
    TreeNode* nd = firstInternalBelowSubroot(*tree);
    nd->setEdgeLen(nd->getEdgeLen() + 0.3);
    chain->updateAllUpdaters();
    EXPECT_NEAR(probe->seen[1], probe->truth[1], 1e-9);
    hky->setKappa(hky->getKappa() * 3.0);
    chain->updateAllUpdaters();
    EXPECT_NEAR(probe->seen[2], probe->truth[2], 1e-9);
    EXPECT_GT(chain->getNumChainChecks(), 0u);
}

TEST_F(ChainFixture, ChainCheckCatchesEachFault)
{
    for (FaultyUpdater::Fault f : {FaultyUpdater::kEdge, FaultyUpdater::kCache, FaultyUpdater::kPrior}) {
        boost::shared_ptr<JointPriorManager> j(new JointPriorManager());
        boost::shared_ptr<MCMCChainManager> c(new MCMCChainManager(j));
        c->addMCMCUpdaters(hky, tree, likelihood, lot, 0, 1, 0);
        boost::shared_ptr<FaultyUpdater> bad = boost::make_shared<FaultyUpdater>(f);
        bad->node = firstInternalBelowSubroot(*tree);
        bad->edgePrior = hky->getInternalEdgeLenPrior();
        bad->setTree(tree);
        bad->setTreeLikelihood(likelihood);
        c->addMove(bad);
        c->finalize();
        c->setChainCheck(reference, 1e-8);
        c->refreshLastLnLike();
        EXPECT_NO_THROW(c->runChainCheck("start"));
        try {
            c->updateAllUpdaters();
            ADD_FAILURE() << "fault " << f << " passed the check";
        } catch (const XLikelihood& e) {
            EXPECT_NE(std::string(e.what()).find("chain check after faulty"), std::string::npos) << e.what();
        }
        likelihood->discardAllCLAs(tree);
        hky->getInternalEdgeLenPrior()->SetMeanAndVariance(0.1, 0.01);
    }
}

TEST_F(ChainFixture, ChainCheckLeavesTheChainAsItWas)
{
    // Two chains from one seed, one checked: the same states bit for bit.
    buildChain(false);
    const std::vector<double> start = tree->edgeLens();
    std::vector<double> unchecked;
    for (int i = 0; i < 5; ++i)
        chain->updateAllUpdaters();
    unchecked = tree->edgeLens();
    unchecked.push_back(hky->getKappa());
    unchecked.push_back(chain->getLastLnLike());

    tree->replaceEdgeLens(start);
    hky->setKappa(2.0);
    hky->setShape(0.4);
    lot->setSeed(4321);
    boost::shared_ptr<JointPriorManager> j(new JointPriorManager());
    boost::shared_ptr<MCMCChainManager> c(new MCMCChainManager(j));
    c->addMCMCUpdaters(hky, tree, likelihood, lot, 0, 1, 0);
    c->finalize();
    c->setChainCheck(reference, 1e-8);
    for (int i = 0; i < 5; ++i)
        c->updateAllUpdaters();
    std::vector<double> checked = tree->edgeLens();
    checked.push_back(hky->getKappa());
    checked.push_back(c->getLastLnLike());
    EXPECT_EQ(checked, unchecked);
    EXPECT_EQ(c->getNumChainChecks(), 5u * c->getAllUpdaters().size());
}

namespace {

// A frequency vector of any length, kept in the updater, with its prior term
// under its own name (as the state-frequency move keeps the model's).
struct VectorSteward : MCMCUpdater {
    std::vector<double> v;
    explicit VectorSteward(std::vector<double> start) : v(start)
    {
        move = true;
        setName("1_state_freqs");
    }
    void getCurrValuesFromModel(std::vector<double>& out) const override { out = v; }
    void sendCurrValuesToModel(const std::vector<double>& x) override { v = x; }
};

} // namespace

TEST_F(ChainFixture, PosteriorModeSearchHandlesVectorsOfAnyLength)
{
    // The likelihood does not depend on the vector: the search finds the
    // Dirichlet mode (alpha - 1)/(sum alpha - n), here of three values.
    hky->fixShape();
    hky->fixKappa();
    hky->fixEdgeLengths();
    const std::vector<double> alpha{3.0, 5.0, 2.0};
    boost::shared_ptr<VectorSteward> s = boost::make_shared<VectorSteward>(std::vector<double>{0.3, 0.3, 0.4});
    s->setMultivarPrior(boost::make_shared<DirichletDistribution>(alpha));
    chain->addMCMCUpdaters(hky, tree, likelihood, lot, 0, 1, 0);
    jpm->addMultivariateDistribution("1_state_freqs", s->getMultivarPriorDist(), s->v);
    chain->addMove(s);
    chain->finalize();
    chain->praxisLocatePosteriorMode();
    ASSERT_EQ(s->v.size(), 3u);
    EXPECT_NEAR(s->v[0], 2.0 / 7.0, 1e-4);
    EXPECT_NEAR(s->v[1], 4.0 / 7.0, 1e-4);
    EXPECT_NEAR(s->v[2], 1.0 / 7.0, 1e-4);
    // The prior term follows the values the search set.
    EXPECT_NEAR(jpm->getLogJointPrior(), jpm->calcFreshLogJointPrior(), 1e-12);
    EXPECT_NEAR(chain->getLastLnLike(), freshLnL(), 1e-9);
}
