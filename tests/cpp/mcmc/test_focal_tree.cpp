/*
 * Checks a topology distribution centred on a focal tree, whose internal edge lengths are read as
 * split probabilities. A tree's probability multiplies p for each focal split it has and 1 - p for
 * each it lacks, then divides by the number of resolutions that avoid the lacking splits. The
 * tests take those counts first, then whole probabilities worked by hand, then refused input, and
 * last random draws fed back into the density.
 */
#include "mcmc/FocalTreeTopoProbCalculator.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/ExponentialDistribution.hpp"
#include "probdist/Lot.hpp"
#include "probdist/XProbDist.hpp"
#include "trees/Tree.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using velmora::FocalTreeTopoProbCalculator;
using velmora::Tree;
using velmora::TreeShPtr;

namespace {

// The Newick strings here number their tips from 0 and go with true; makeTree in the joint prior
// tests passes false and numbers from 1.
TreeShPtr tree(const std::string& newick)
{
    TreeShPtr t(new Tree());
    t->buildFromString(newick, true);
    return t;
}

} // namespace

// A region is a list of parent indices, -1 marking its root; n nodes joined by n - 1 collapsed
// edges have n + 2 subtrees around them. Two edges give 5 subtrees and 15 binary trees, of which 3
// + 3 - 1 = 5 keep a collapsed split, leaving 10. With three edges the shape matters: of 105 trees
// a path excludes 15 + 15 + 9 - 9 + 1 = 31, leaving 74, and a star 45 - 9 + 1 = 37, leaving 68.
TEST(FocalTree, CountsOfSmallRegions)
{
    FocalTreeTopoProbCalculator f(tree("((0:1,1:1):0.5,(2:1,3:1):0.5,(4:1,5:1):0.5)"));
    EXPECT_NEAR(f.lnCountAvoidingRegion({-1, 0}), std::log(2.0), 1e-12);
    EXPECT_NEAR(f.lnCountAvoidingRegion({-1, 0, 1}), std::log(10.0), 1e-12);
    EXPECT_NEAR(f.lnCountAvoidingRegion({-1, 0, 0}), std::log(10.0), 1e-12);
    EXPECT_NEAR(f.lnCountAvoidingRegion({-1, 0, 1, 2}), std::log(74.0), 1e-12);
    EXPECT_NEAR(f.lnCountAvoidingRegion({-1, 0, 0, 1}), std::log(74.0), 1e-12);
    EXPECT_NEAR(f.lnCountAvoidingRegion({-1, 0, 1, 1}), std::log(68.0), 1e-12);
    // Node 1 names node 2 as its parent, but a parent has to come earlier in the list.
    EXPECT_THROW(f.lnCountAvoidingRegion({-1, 2, 0}), XLikelihood);
}

TEST(FocalTree, EdgeCasesOfTheDistribution)
{
    const double p = 0.3, q = 0.8, r = 0.6;
    // focal tree equal to the tree: sum of ln p
    FocalTreeTopoProbCalculator f4(tree("(0:1,1:1,(2:1,3:1):0.3)"));
    EXPECT_NEAR(f4.calcTopologyLnProb(*tree("(0,1,(2,3))"), false).first, std::log(p), 1e-12);
    EXPECT_NEAR(f4.calcTopologyLnProb(*tree("(0,2,(1,3))"), false).first, std::log((1 - p) / 2), 1e-12);
    // This is the same unrooted tree as on the line before, split 02|13, written from another node
    // and in another order, so the value must not change.
    EXPECT_NEAR(f4.GetLnTopoProb(tree("(3,(0,2),1)")), std::log((1 - p) / 2), 1e-12);

    FocalTreeTopoProbCalculator f5(tree("((0:1,1:1):0.3,2:1,(3:1,4:1):0.8)"));
    // The tree has splits 02 and 13, neither of them focal, so the probability is 0.7 * 0.2 / 10 =
    // 0.014.
    EXPECT_NEAR(f5.calcTopologyLnProb(*tree("((0,2),4,(1,3))"), false).first,
                std::log(1 - p) + std::log(1 - q) - std::log(10.0), 1e-12);

    // three cherries around a centre, all collapsed: 68 resolutions avoid them
    FocalTreeTopoProbCalculator f6(tree("((0:1,1:1):0.3,(2:1,3:1):0.8,(4:1,5:1):0.6)"));
    EXPECT_NEAR(f6.calcTopologyLnProb(*tree("((0,2),(1,4),(3,5))"), false).first,
                std::log(1 - p) + std::log(1 - q) + std::log(1 - r) - std::log(68.0), 1e-12);
    // a caterpillar focal tree, all collapsed: 74
    FocalTreeTopoProbCalculator c6(tree("(0:1,1:1,(2:1,(3:1,(4:1,5:1):0.6):0.8):0.3)"));
    EXPECT_NEAR(c6.calcTopologyLnProb(*tree("((0,2),(1,4),(3,5))"), false).first,
                std::log(1 - p) + std::log(1 - q) + std::log(1 - r) - std::log(74.0), 1e-12);
}

TEST(FocalTree, MissingDistributionAndBadInput)
{
    FocalTreeTopoProbCalculator f(tree("(0:1,1:1,(2:1,3:1):0.3)"));
    try {
        // The topology matches the focal tree, so only the request for edge lengths, with no
        // distribution set for them, can fail.
        f.calcTopologyLnProb(*tree("(0:1,1:1,(2:1,3:1):1)"), true);
        FAIL() << "no exception";
    } catch (const XProbDist& e) {
        EXPECT_STREQ(e.what(), "Split not found, and no default edge length distribution has been specified");
    }
    EXPECT_THROW(FocalTreeTopoProbCalculator{TreeShPtr()}, XLikelihood);
    EXPECT_THROW(FocalTreeTopoProbCalculator(tree("(0:1,1:1,2:1,3:1)")), XLikelihood);     // not binary
    EXPECT_THROW(FocalTreeTopoProbCalculator(tree("(0:1,1:1,(2:1,3:1):1)")), XLikelihood); // p = 1
    EXPECT_THROW(FocalTreeTopoProbCalculator(tree("(0,1,(2,3))")), XLikelihood);           // no lengths
    EXPECT_THROW(f.calcTopologyLnProb(*tree("(0,1,(2,4))"), false), XLikelihood);          // other taxa
    EXPECT_THROW(f.calcTopologyLnProb(*tree("(0,1,(2,3,4))"), false), XLikelihood);
    EXPECT_THROW(f.calcTopologyLnProb(*tree("(0,1,2)"), false), XLikelihood);
}

TEST(FocalTree, DrawsAreBinaryTreesOfTheFocalTaxa)
{
    // With split probabilities from 0.05 to 0.3, most draws lose several of the five focal splits,
    // so the resolving of collapsed regions is well exercised.
    FocalTreeTopoProbCalculator f(tree("(0:1,(1:1,(2:1,3:1):0.1):0.2,((4:1,5:1):0.05,(6:1,7:1):0.3):0.15)"));
    f.setDefaultEdgeLenDist(velmora::ProbDistShPtr(new velmora::ExponentialDistribution(3.0)));
    boost::shared_ptr<velmora::Lot> lot(new velmora::Lot(17));
    TreeShPtr dest(new Tree());
    for (int k = 0; k < 500; ++k) {
        f.SampleTree(dest, lot);
        ASSERT_EQ(dest->getNObservables(), 8u);
        ASSERT_FALSE(dest->isPolytomous());
        const std::pair<double, double> r = f.calcTopologyLnProb(*dest, true);
        // Each split probability lies strictly between 0 and 1, so no topology has probability 0
        // or 1 and the log must be finite and negative.
        ASSERT_TRUE(std::isfinite(r.first) && r.first < 0.0);
        ASSERT_TRUE(std::isfinite(r.second));
    }
}
