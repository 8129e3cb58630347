// The array caching of a proposal (reachable from C++ only), rescaling
// against no rescaling, and the edge-length helpers of the moves.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "likelihood/TreeLikelihood.hpp"
#include "models/HKY.hpp"
#include "models/JC.hpp"
#include "models/PartitionModel.hpp"
#include "nexus/CharSuperMatrix.hpp"
#include "nexus/VelmoraNexusReader.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"

using namespace velmora;

namespace {

// VELMORA_TEST_DATA names the data directory; without it the path is relative, so the test must
// start where tests/data exists. The returned pointer owns the matrix, which outlives the local
// reader.
std::unique_ptr<CharSuperMatrix> readMatrix(const char* name)
{
    const char* dir = std::getenv("VELMORA_TEST_DATA");
    VelmoraNexusReader r(-1);
    r.readFile(std::string(dir ? dir : "tests/data") + "/" + name);
    return std::unique_ptr<CharSuperMatrix>(getLastNexusDiscreteMatrix(r, false));
}

struct Likelihood : ::testing::Test {
    PartitionModelShPtr pm{new PartitionModel()};
    std::unique_ptr<TreeLikelihood> tl;
    std::unique_ptr<CharSuperMatrix> m;
    boost::shared_ptr<Tree> tree{new Tree()};

    void SetUp() override
    {
        ModelShPtr hky(new HKY());
        hky->setNGammaRates(4);
        hky->setShape(0.4);
        pm->addModel(hky);
        tl.reset(new TreeLikelihood(pm));
        m = readMatrix("likedata_dna.nex");
        tl->copyDataFromDiscreteMatrix(m.get(), {});
        tree->buildFromString("(0:0.1,(1:0.2,4:0.15):0.05,(2:0.05,3:0.3):0.07)", true);
        tl->prepareForLikelihood(tree);
    }
    // The walk overwrites v at each internal node, so the result is the one latest in preorder, or
    // null if the tree has none.
    TreeNode* lastInternal()
    {
        TreeNode* v = nullptr;
        for (TreeNode* nd = tree->getFirstPreorder(); nd; nd = nd->getNextPreorder())
            if (nd->isInternal())
                v = nd;
        return v;
    }
    // Clearing the likelihood root first makes calcLnL recompute rather than reuse arrays, which
    // gives an independent value to compare with.
    double fresh()
    {
        tl->setLikelihoodRoot(nullptr);
        return tl->calcLnL(tree);
    }
};

} // namespace

TEST_F(Likelihood, ProposalCachingGivesTheFullValueAndRestoresTheOld)
{
    const double before = tl->calcLnL(tree);
    TreeNode* v = lastInternal();
    // The subroot is the node an ordinary evaluation is rooted at (see TwoCallsCreateNoArray), so
    // a proposal there would not exercise a moved root.
    ASSERT_NE(v, tree->getFirstPreorder()->getLeftChild());
    const double oldLen = v->getEdgeLen();

    v->setEdgeLen(0.6);
    // The root moves to v before invalidation, so the arrays that depend on v's edge are the ones
    // set aside. Until they are restored or discarded, debugCheckForUncachedCLAs returns true.
    tl->setLikelihoodRoot(v);
    tl->invalidateAwayFromNode(*v);
    tl->cacheNodeCLAs(v, nullptr);
    const double proposed = tl->calcLnL(tree);
    EXPECT_TRUE(tl->debugCheckForUncachedCLAs(tree));
    EXPECT_NEAR(proposed, fresh(), 1e-10);

    // Propose again, then reject.
    tl->setLikelihoodRoot(v);
    tl->calcLnL(tree);
    tl->invalidateAwayFromNode(*v);
    tl->cacheNodeCLAs(v, nullptr);
    v->setEdgeLen(oldLen);
    EXPECT_NEAR(tl->calcLnL(tree), before, 1e-10);
    // The cached arrays were computed with length 0.6, so the edge must get that length back
    // before they are restored; otherwise arrays and tree would disagree.
    v->setEdgeLen(0.6);
    tl->restoreCachedCLAsAwayFromNode(v);
    tl->restoreNodeParentalCLA(v, nullptr);
    EXPECT_FALSE(tl->debugCheckForUncachedCLAs(tree));
    EXPECT_NEAR(tl->calcLnL(tree), proposed, 1e-10);

    // Accept: the cached copies go back to the pool.
    tl->invalidateAwayFromNode(*v);
    tl->cacheNodeCLAs(v, nullptr);
    tl->calcLnL(tree);
    tl->discardCachedCLAsAwayFromNode(v);
    tl->discardNodeCachedCLAs(v, nullptr);
    EXPECT_FALSE(tl->debugCheckForUncachedCLAs(tree));
}

TEST_F(Likelihood, RescalingEveryArrayChangesNothingButRounding)
{
    const double plain = tl->calcLnL(tree);
    tl->setUFNumEdges(1);
    EXPECT_NEAR(fresh(), plain, 1e-10 * std::fabs(plain));
    // A threshold far above the edge count of a five-tip tree means no rescaling, so the result
    // must equal the first one exactly, without a tolerance.
    tl->setUFNumEdges(1000000);
    EXPECT_EQ(fresh(), plain);
}

TEST_F(Likelihood, TwoCallsCreateNoArray)
{
    const double a = tl->calcLnL(tree);
    const unsigned created = tl->numCLAsCreated();
    EXPECT_EQ(tl->calcLnL(tree), a);
    EXPECT_EQ(tl->numCLAsCreated(), created);
    EXPECT_EQ(tl->getLikelihoodRootNodeNum(), static_cast<int>(tree->getFirstPreorder()->getLeftChild()->getNodeNumber()));
}

TEST(EdgeLengths, ShiftAndSwap)
{
    PartitionModelShPtr pm(new PartitionModel());
    pm->addModel(ModelShPtr(new JC()));
    TreeLikelihood tl(pm);
    TreeNode a, b;
    a.setEdgeLen(0.2);
    b.setEdgeLen(0.3);
    // The sum of both lengths stays 0.5. A negative fraction takes that share from the first edge:
    // 0.2 loses 0.1, giving 0.1 and 0.4. A positive one takes it from the second: 0.3 loses 0.15,
    // giving 0.35 and 0.15.
    tl.shiftEdgeLength(-0.5, &a, &b);
    EXPECT_DOUBLE_EQ(a.getEdgeLen(), 0.1);
    EXPECT_DOUBLE_EQ(b.getEdgeLen(), 0.4);
    a.setEdgeLen(0.2);
    b.setEdgeLen(0.3);
    tl.shiftEdgeLength(0.5, &a, &b);
    EXPECT_DOUBLE_EQ(a.getEdgeLen(), 0.35);
    EXPECT_DOUBLE_EQ(b.getEdgeLen(), 0.15);
    tl.swapEdgeLengths(&a, &b);
    EXPECT_DOUBLE_EQ(a.getEdgeLen(), 0.15);
    EXPECT_DOUBLE_EQ(b.getEdgeLen(), 0.35);
}
