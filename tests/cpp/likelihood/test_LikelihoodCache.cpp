// When the arrays cached on a tree may be reused and when they may not: a
// local topology change declared by its move, changes made behind the
// likelihood's back, evaluations that fail part way, and a freed tree.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "likelihood_test_util.hpp"
#include "trees/TreeManip.hpp"

using namespace velmora;
using namespace velmora::testutil;

namespace {

struct Cache : ::testing::Test {
    SimDataShPtr data = simulate(14, 120, 7);
    PartitionModelShPtr pm{new PartitionModel()};
    std::unique_ptr<TreeLikelihood> tl;
    TreeShPtr tree;

    void SetUp() override
    {
        ModelShPtr m(new FragileHKY());
        m->setNGammaRates(4);
        m->setShape(0.5);
        pm->addModel(m);
        tl.reset(new TreeLikelihood(pm));
        tl->copyDataFromSimData(data);
        tree = randomTree(14, 11);
        tl->prepareForLikelihood(tree);
    }
    double fresh() { return freshLnL(*tree, pm, data); }
    // Arrays in both directions of every edge.
    void evaluateFromEveryNode()
    {
        for (TreeNode* nd : internalsOf(*tree))
            tl->calcLnLFromNode(*nd, tree);
    }
    // An internal node below an internal parent that has another child.
    TreeNode* nniNode()
    {
        for (TreeNode* nd : internalsOf(*tree))
            if (!nd->isSubroot() && nd->getParent()->countChildren() >= 2)
                return nd;
        return nullptr;
    }
    static TreeNode* siblingOf(TreeNode* y)
    {
        TreeNode* z = y->getParent()->getLeftChild();
        return z == y ? y->getRightSib() : z;
    }
};

} // namespace

TEST_F(Cache, DeclaredNniRecomputesOnlyAroundItsNode)
{
    TreeManip manip(tree);
    const double before = tl->calcLnL(tree);
    evaluateFromEveryNode();
    TreeNode* y = nniNode();
    ASSERT_NE(y, nullptr);
    TreeNode* x = y->getLeftChild();
    TreeNode* z = siblingOf(y);

    auto propose = [&] {
        const Tree::Stamp s0 = tree->getStructureStamp();
        manip.swapNodes(x, z);
        tl->setLikelihoodRoot(y);
        tl->invalidateAwayFromNode(*y);
        tl->cacheNodeCLAs(y, nullptr);
        return tl->noteLocalTopologyChange(tree, s0);
    };
    auto revert = [&] {
        const Tree::Stamp s0 = tree->getStructureStamp();
        manip.swapNodes(x, z);
        tl->restoreCachedCLAsAwayFromNode(y);
        tl->restoreNodeParentalCLA(y, nullptr);
        return tl->noteLocalTopologyChange(tree, s0);
    };

    // Proposed: the array at the parent looking at y, and y's own.
    ASSERT_TRUE(propose());
    std::uint64_t computed = tl->numCLAsComputed();
    const double proposed = tl->calcLnL(tree);
    EXPECT_EQ(tl->numCLAsComputed() - computed, 2u);
    EXPECT_NEAR(proposed, fresh(), 1e-9 * std::fabs(proposed));
    EXPECT_TRUE(tl->debugCheckForUncachedCLAs(tree));

    // Rejected: the cached arrays come back; only y's own is computed.
    ASSERT_TRUE(revert());
    computed = tl->numCLAsComputed();
    EXPECT_NEAR(tl->calcLnL(tree), before, 1e-9 * std::fabs(before));
    EXPECT_EQ(tl->numCLAsComputed() - computed, 1u);
    EXPECT_FALSE(tl->debugCheckForUncachedCLAs(tree));
    for (TreeNode* nd : internalsOf(*tree))
        EXPECT_NEAR(tl->calcLnLFromNode(*nd, tree), before, 1e-9 * std::fabs(before));

    // Accepted: the cached copies go back to the pool, and every node agrees.
    ASSERT_TRUE(propose());
    EXPECT_NEAR(tl->calcLnL(tree), proposed, 1e-9 * std::fabs(proposed));
    tl->discardCachedCLAsAwayFromNode(y);
    tl->discardNodeCachedCLAs(y, nullptr);
    EXPECT_FALSE(tl->debugCheckForUncachedCLAs(tree));
    for (TreeNode* nd : internalsOf(*tree))
        EXPECT_NEAR(tl->calcLnLFromNode(*nd, tree), proposed, 1e-9 * std::fabs(proposed));
}

TEST_F(Cache, ChangesNotDeclaredByTheMoveRecomputeEveryArray)
{
    TreeManip manip(tree);
    struct Case {
        const char* what;
        std::function<void()> before; // made behind the likelihood's back before the move starts
        bool declare;
    };
    const std::vector<Case> cases = {
        {"a swap not declared", [] {}, false},
        {"a reroot before a declared swap", [&] { tree->rerootAtTip(5); }, true},
        {"a ladderized tree before a declared swap", [&] { tree->ladderize(true); }, true},
        {"moves made without data", [&] { tl->setNoData(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tl->setLikelihoodRoot(nullptr);
        tl->calcLnL(tree);
        evaluateFromEveryNode();
        c.before();
        TreeNode* y = nniNode();
        ASSERT_NE(y, nullptr);
        const Tree::Stamp s0 = tree->getStructureStamp();
        manip.swapNodes(y->getLeftChild(), siblingOf(y));
        tl->setLikelihoodRoot(y);
        tl->invalidateAwayFromNode(*y);
        tl->cacheNodeCLAs(y, nullptr);
        if (c.declare) {
            EXPECT_FALSE(tl->noteLocalTopologyChange(tree, s0));
        }
        tl->setHaveData();
        const std::uint64_t computed = tl->numCLAsComputed();
        const double lnL = tl->calcLnL(tree);
        EXPECT_GE(tl->numCLAsComputed() - computed, tree->getNInternals());
        EXPECT_NEAR(lnL, fresh(), 1e-9 * std::fabs(lnL));
        EXPECT_FALSE(tl->debugCheckForUncachedCLAs(tree)); // the displaced arrays went back to the pool
    }
    // Another tree, or one the likelihood never evaluated, is refused too.
    TreeShPtr other = treeFrom(exactNewick(*tree));
    EXPECT_FALSE(tl->noteLocalTopologyChange(other, other->getStructureStamp()));
    EXPECT_FALSE(tl->noteLocalTopologyChange(TreeShPtr(), 0));
}

TEST_F(Cache, FailedEvaluationLeavesNoArrayValid)
{
    // Each case: after the failure, whether the edge is invalidated again when restored.
    for (bool invalidateAgain : {true, false}) {
        SCOPED_TRACE(invalidateAgain ? "restored with invalidation" : "restored without invalidation");
        tl->calcLnL(tree);
        evaluateFromEveryNode();
        const std::vector<TreeNode*> internals = internalsOf(*tree);
        TreeNode* v = internals[internals.size() / 2];
        const double len = v->getEdgeLen();
        v->setEdgeLen(5000.0);
        tl->invalidateAwayFromNode(*v);
        const unsigned inSlots = tl->numCLAsCreated() - tl->numCLAsStored();
        EXPECT_THROW(tl->calcLnL(tree), XLikelihood);
        // Every array it took from the pool went back.
        EXPECT_EQ(tl->numCLAsCreated() - tl->numCLAsStored(), inSlots);
        for (TreeNode* nd : internals)
            EXPECT_THROW(tl->calcLnLFromNode(*nd, tree), XLikelihood);
        v->setEdgeLen(len);
        if (invalidateAgain)
            tl->invalidateAwayFromNode(*v);
        const double expected = fresh();
        EXPECT_NEAR(tl->calcLnL(tree), expected, 1e-9 * std::fabs(expected));
        for (TreeNode* nd : internals)
            EXPECT_NEAR(tl->calcLnLFromNode(*nd, tree), expected, 1e-9 * std::fabs(expected));
    }
}

TEST_F(Cache, RootNumberOfAFreedTreeIsNotRead)
{
    tl->calcLnL(tree);
    const int number = static_cast<int>(tree->getFirstPreorder()->getLeftChild()->getNodeNumber());
    EXPECT_EQ(tl->getLikelihoodRootNodeNum(), number);
    tree.reset(); // the nodes, the likelihood root among them, are freed
    EXPECT_EQ(tl->getLikelihoodRootNodeNum(), -1);
}

TEST_F(Cache, FullCheckSwitch)
{
    tl->calcLnL(tree);
    // A node without data put in another's place by a careless move that
    // declares its change: only the full check finds it.
    tl->checkEveryEvaluation(true);
    EXPECT_TRUE(tl->checkingEveryEvaluation());
    const Tree::Stamp s0 = tree->getStructureStamp();
    TreeManip manip(tree);
    TreeNode* v = nniNode();
    TreeNode* bare = tree->getNewNode();
    bare->setNodeNumber(99);
    bare->setEdgeLen(v->getEdgeLen());
    manip.insertSubtree(bare, v->getParent(), 0, nullptr);
    while (TreeNode* c = v->getLeftChild())
        manip.moveSubtree(bare, c, nullptr);
    manip.detachSubtree(v);
    tree->storeInternalNode(v);
    ASSERT_TRUE(tl->noteLocalTopologyChange(tree, s0));
    try {
        tl->calcLnL(tree);
        ADD_FAILURE() << "the node without data was not found";
    } catch (const XLikelihood& e) {
        EXPECT_NE(std::string(e.what()).find("no likelihood data"), std::string::npos) << e.what();
    }
    tl->prepareNodeInternalData(bare);
    const double lnL = tl->calcLnL(tree);
    EXPECT_NEAR(lnL, fresh(), 1e-9 * std::fabs(lnL));
}

TEST_F(Cache, ArraysLeftCachedByAnEarlierChangeAreNotRestored)
{
    // An edge changed as the edge-length parameters change one (invalidated
    // around it, never closed), then an edge proposal elsewhere, rejected: the
    // rejection must not bring back the arrays the first change displaced.
    const std::vector<TreeNode*> internals = internalsOf(*tree);
    for (TreeNode* v : internals) {
        for (TreeNode* y : internals) {
            if (y == v)
                continue;
            tl->setLikelihoodRoot(nullptr);
            tl->calcLnL(tree);
            evaluateFromEveryNode();
            tl->setLikelihoodRoot(v);
            tl->invalidateAwayFromNode(*v);
            v->setEdgeLen(v->getEdgeLen() * 1.5);
            tl->calcLnL(tree);

            const double old = y->getEdgeLen();
            tl->setLikelihoodRoot(y);
            tl->invalidateAwayFromNode(*y);
            tl->cacheNodeCLAs(y, nullptr);
            y->setEdgeLen(old * 2.0);
            tl->calcLnL(tree);
            y->setEdgeLen(old);
            tl->restoreCachedCLAsAwayFromNode(y);
            tl->restoreNodeParentalCLA(y, nullptr);

            const double expected = fresh();
            for (TreeNode* nd : internals)
                ASSERT_NEAR(tl->calcLnLFromNode(*nd, tree), expected, 1e-9 * std::fabs(expected));
        }
    }
}
