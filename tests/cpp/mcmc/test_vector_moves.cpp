// The Dirichlet, edge and tree-scaler moves: their proposals and log Hastings
// ratios against closed forms, and a revert that gives back the state exactly
// (lengths, arrays, joint prior).

#include "test_chain_fixture.hpp"

#include "mcmc/DirichletMoves.hpp"
#include "mcmc/EdgeMove.hpp"
#include "mcmc/TreeScalerMove.hpp"

#include <cmath>
#include <vector>

using namespace velmora;
using velmora::testing::ChainFixture;

namespace {

// Log density at x of a Dirichlet with parameters c. The loop gathers the powers of x and the
// -lgamma(c[i]) terms, and lgamma of the parameter sum completes the constant. Each x[i] must be
// positive, and x needs at least as many entries as c.
double lnDirichlet(const std::vector<double>& x, const std::vector<double>& c)
{
    double s = 0.0, r = 0.0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        s += c[i];
        r += (c[i] - 1.0) * std::log(x[i]) - std::lgamma(c[i]);
    }
    return r + std::lgamma(s);
}

std::vector<double> lengthsOf(Tree& t)
{
    return t.edgeLens();
}

// Wires a move to the fixture's model, tree, likelihood and generator and registers it with the
// chain. The tests add and tune their moves first and call finish() last, then drive the returned
// pointer directly.
struct MovesFixture : ChainFixture {
    template <class M>
    boost::shared_ptr<M> addMove(const std::string& name)
    {
        boost::shared_ptr<M> m(new M());
        m->setName(name);
        m->setModel(hky);
        m->setTree(tree);
        m->setTreeLikelihood(likelihood);
        m->setLot(lot);
        chain->addMove(m);
        return m;
    }

    void finish()
    {
        buildChain();
        // Sets the chain's last log likelihood, which the edge test reads as its baseline.
        chain->refreshLastLnLike();
    }
};

} // namespace

TEST_F(MovesFixture, DirichletProposalAndHastingsRatio)
{
    boost::shared_ptr<StateFreqMove> m = addMove<StateFreqMove>("1_state_freqs");
    finish();
    const double prior0 = jpm->getLogJointPrior();
    for (int rep = 0; rep < 20; ++rep) {
        // Calling proposeNewState() and revert() directly skips the acceptance step, so each pass
        // starts again from the same state, up to rounding.
        m->proposeNewState();
        const std::vector<double> old = m->getOldValues(), nw = m->getNewValues();
        if (rep == 0) {
            for (double c : m->getForwardParameters())
                EXPECT_DOUBLE_EQ(c, 76.0); // 1 + 300 x 0.25
        }
        std::vector<double> fwd, rev;
        double s = 0.0;
        for (std::size_t i = 0; i < 4; ++i) {
            // The forward proposal is centred on the old frequencies and the reverse one on the
            // new. The ratio is therefore log q(old given new) minus log q(new given old), and
            // swapping the two vectors would flip its sign.
            fwd.push_back(1.0 + 300.0 * old[i]);
            rev.push_back(1.0 + 300.0 * nw[i]);
            s += nw[i];
        }
        EXPECT_NEAR(s, 1.0, 1e-14);
        EXPECT_NEAR(m->getLnHastingsRatio(), lnDirichlet(old, rev) - lnDirichlet(nw, fwd), 1e-9);
        m->revert();
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(hky->getStateFreqs()[i], old[i], 1e-15);
    }
    EXPECT_NEAR(jpm->getLogJointPrior(), prior0, 1e-12);
    EXPECT_EQ(m->getLnHastingsRatio(), 0.0); // no proposal between steps
}

TEST_F(MovesFixture, EdgeMoveProposalHastingsRatioAndRevert)
{
    boost::shared_ptr<EdgeMove> m = addMove<EdgeMove>("edge_move");
    finish();
    const std::vector<double> before = lengthsOf(*tree);
    const double lnL = chain->getLastLnLike();
    for (int rep = 0; rep < 30; ++rep) {
        m->proposeNewState();
        TreeNode* nd = m->getChosenNode();
        ASSERT_TRUE(nd && !nd->isRoot());
        const double f = nd->getEdgeLen() / m->getOldLength();
        // The multiplier lies in [exp(-0.5), exp(0.5)), about 0.607 to 1.649. The lower bound has
        // slack because f is recovered by a division that may round just below it.
        EXPECT_GE(f, std::exp(-0.5) * (1 - 1e-15));
        EXPECT_LT(f, std::exp(0.5));
        EXPECT_NEAR(m->getLnHastingsRatio(), std::log(f), 1e-12);
        // The partial evaluation is the full one.
        EXPECT_NEAR(likelihood->calcLnL(tree), freshLnL(), 1e-9);
        m->revert();
        EXPECT_EQ(lengthsOf(*tree), before);
        // This has to come before calcLnL(), which would fill in missing arrays itself and hide a
        // revert that left some uncached.
        EXPECT_FALSE(likelihood->debugCheckForUncachedCLAs(tree));
        EXPECT_NEAR(likelihood->calcLnL(tree), lnL, 1e-9);
    }
}

TEST_F(MovesFixture, TreeScalerHastingsRatioAndExactRevertAtTheFloor)
{
    boost::shared_ptr<TreeScalerMove> m = addMove<TreeScalerMove>("tree_scaler");
    m->setTuningParameter(3.0);
    finish();
    // Two edges at the length floor: a downward scaling leaves them there.
    TreeNode* a = tree->getFirstPreorder()->getNextPreorder()->getLeftChild();
    a->setEdgeLen(0.0);
    a->getRightSib()->setEdgeLen(1e-13);
    // The two lengths were set on the nodes directly, so the joint prior has to be told before
    // prior0 is read, or the baseline would belong to the old lengths.
    jpm->allEdgeLensModified(tree);
    const std::vector<double> before = lengthsOf(*tree);
    const double prior0 = jpm->getLogJointPrior();
    bool sawDown = false;
    for (int rep = 0; rep < 30; ++rep) {
        m->proposeNewState();
        EXPECT_EQ(m->getNumEdges(), 7u); // 5 taxa
        EXPECT_NEAR(m->getScale(), m->getNewTreeLength() / m->getOldTreeLength(), 1e-15);
        // Scaling n lengths by one factor gives n log(scale), and an unrooted tree of 5 taxa has 2
        // x 5 - 3 = 7 edges.
        EXPECT_NEAR(m->getLnHastingsRatio(), 7.0 * std::log(m->getScale()), 1e-12);
        sawDown = sawDown || m->getScale() < 1.0;
        m->revert();
        // Exact equality rules out undoing the move by dividing by the scale: an edge held at the
        // floor on the way down would come back longer than it was.
        EXPECT_EQ(lengthsOf(*tree), before);
        EXPECT_NEAR(jpm->getLogJointPrior(), prior0, 1e-9);
    }
    // Without at least one downward step the floor case would never have been exercised.
    EXPECT_TRUE(sawDown);
    EXPECT_EQ(before[1], TreeNode::kMinEdgeLen);
}

// The moves with the model's slice-sampled parameters, under the chain check
// (which raises at the first stale array, likelihood or prior total).
TEST_F(MovesFixture, AMixedChainPassesTheCheckAfterEveryUpdate)
{
    boost::shared_ptr<EdgeMove> edge = addMove<EdgeMove>("edge_move");
    edge->setWeight(3);
    boost::shared_ptr<TreeScalerMove> scaler = addMove<TreeScalerMove>("tree_scaler");
    boost::shared_ptr<StateFreqMove> freqs = addMove<StateFreqMove>("1_state_freqs");
    freqs->setTuningParameter(30.0);
    finish();
    for (int i = 0; i < 40; ++i)
        ASSERT_NO_THROW(chain->updateAllUpdaters());
    EXPECT_GT(chain->getNumChainChecks(), 40u * 10u);
    for (const MCMCUpdaterShPtr& m : chain->getMoves()) {
        // Some but not all attempts accepted means that both the accept and the revert path of
        // each move ran under the chain check.
        EXPECT_GT(m->getNumAccepts(), 0.0) << m->getName();
        EXPECT_LT(m->getNumAccepts(), m->getNumAttempts()) << m->getName();
    }
}
