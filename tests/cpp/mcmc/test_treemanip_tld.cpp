// TreeManip drawing edge lengths from a tree length distribution. Lives with
// the MCMC tests because the distribution's code is in the mcmc library; the
// tree code itself sees only the virtual interface.
#include "mcmc/TreeLengthDistribution.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeManip.hpp"
#include "trees/XPhylogeny.hpp"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <numeric>
#include <vector>

using namespace velmora;

namespace {

// Returns 1, 2, ..., or a vector one short when asked to misbehave.
class ScriptedTreeLength : public TreeLengthDistribution {
public:
    std::vector<double> sample(unsigned nExternal, unsigned nInternal) override
    {
        askedExternal = nExternal;
        askedInternal = nInternal;
        std::vector<double> v(nExternal + nInternal - (short_ ? 1 : 0));
        std::iota(v.begin(), v.end(), 1.0);
        return v;
    }
    unsigned askedExternal = 0, askedInternal = 0;
    bool short_ = false;
};

} // namespace

TEST(TreeManipTreeLength, ExternalThenInternalLengths)
{
    auto tree = boost::make_shared<Tree>();
    // root 0; subroot with (1,2), 3, (4,5): tips and the subroot are external
    tree->buildFromString("(0,((1,2),3,(4,5)))", true);
    tree->deroot();
    auto tld = boost::make_shared<ScriptedTreeLength>();
    TreeManip(tree).setRandomEdgeLensFromTreeLengthDist(tld);
    EXPECT_EQ(tld->askedExternal, tree->getNTips());
    EXPECT_EQ(tld->askedInternal, tree->getNInternals() - 1);
    EXPECT_TRUE(tree->hasEdgeLens());
    double nextExt = 1.0, nextInt = 1.0 + tree->getNTips();
    TreeNode* top = tree->getFirstPreorder();
    for (TreeNode* nd = top->getNextPreorder(); nd; nd = nd->getNextPreorder()) {
        if (nd->isTip() || nd->isSubroot())
            EXPECT_EQ(nd->getEdgeLen(), nextExt++);
        else
            EXPECT_EQ(nd->getEdgeLen(), nextInt++);
    }
    EXPECT_EQ(nextExt - 1.0, tree->getNTips());
}

TEST(TreeManipTreeLength, Refusals)
{
    auto tree = boost::make_shared<Tree>();
    TreeManip tm(tree);
    auto tld = boost::make_shared<ScriptedTreeLength>();
    EXPECT_THROW(tm.setRandomEdgeLensFromTreeLengthDist(tld), XPhylogeny); // empty tree
    EXPECT_THROW(tm.setRandomEdgeLensFromTreeLengthDist(boost::shared_ptr<TreeLengthDistribution>()), XPhylogeny);
    tm.starTree(5, ProbDistShPtr());
    tld->short_ = true;
    EXPECT_THROW(tm.setRandomEdgeLensFromTreeLengthDist(tld), XPhylogeny);
    tld->short_ = false;
    tm.setRandomEdgeLensFromTreeLengthDist(tld);
    EXPECT_EQ(tld->askedInternal, 0u); // a star tree has only external edges
}

// The real distribution: one positive length for every edge below the root.
TEST(TreeManipTreeLength, RealDistribution)
{
    auto tree = boost::make_shared<Tree>();
    TreeManip tm(tree);
    tm.buildEquiprobTree(9, boost::make_shared<Lot>(3u));
    auto tld = boost::make_shared<TreeLengthDistribution>(2.0, 1.0, 1.0, 1.0);
    Lot g(17u);
    tld->setLot(&g);
    tm.setRandomEdgeLensFromTreeLengthDist(tld);
    EXPECT_TRUE(tree->hasEdgeLens());
    for (TreeNode* nd = tree->getFirstPreorder()->getNextPreorder(); nd; nd = nd->getNextPreorder())
        EXPECT_GT(nd->getEdgeLen(), 0.0);
    EXPECT_EQ(tree->edgeLens().size(), 2u * 9 - 3);
}
