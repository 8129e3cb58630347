/*
 * Reads small trees from Newick text and checks what Tree derives from them or does to them: edge
 * lengths, splits, topological distance, child order, derooting, names and numbers. An unrooted
 * tree hangs from the first tip in the text, and that tip becomes the root node; a rooted one gets
 * an extra root tip. The expected preorder lists, bit patterns and counts all follow from this.
 * Error cases go through a helper that turns an exception into its text, so that messages can be
 * compared.
 */
#include "trees/Tree.hpp"

#include <boost/make_shared.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using velmora::Split;
using velmora::Tree;
using velmora::TreeNode;

namespace {

// Rootedness is set before the text is parsed because the parser builds different nodes for it:
// "(A,B,C)" hangs from A when unrooted and from an added root tip when rooted.
boost::shared_ptr<Tree> read(const std::string& text, bool rooted = false, bool zeroBased = false)
{
    auto t = boost::make_shared<Tree>();
    t->setRootedness(rooted);
    t->buildFromString(text, zeroBased);
    return t;
}

// Returns a fixed text when nothing is thrown, so comparing against "no exception" with EXPECT_NE
// asserts that some XPhylogeny was thrown. Exceptions of other types pass through to the test.
std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const XPhylogeny& e) {
        return e.what();
    }
    return "no exception";
}

// A random unrooted binary tree on tips 1..n by stepwise addition, as Newick.
std::string randomBinaryNewick(unsigned n, std::mt19937& rng)
{
    // grow a clade list: join two random clades until three are left, then write them
    std::vector<std::string> clades;
    for (unsigned i = 1; i <= n; ++i)
        clades.push_back(std::to_string(i) + ":" + std::to_string(1 + rng() % 9) + ".5");
    // Each round removes one clade, so n tips need n - 3 joins. With the top node that makes n - 2
    // internal nodes, a fully resolved tree. n must be at least 3, as three clades are read at the
    // end.
    while (clades.size() > 3) {
        std::size_t i = rng() % clades.size();
        std::string a = clades[i];
        clades.erase(clades.begin() + static_cast<long>(i));
        // Drawn after the erase, so the second clade cannot be the one just taken out.
        std::size_t j = rng() % clades.size();
        clades[j] = "(" + a + "," + clades[j] + "):0.25";
    }
    return "(" + clades[0] + "," + clades[1] + "," + clades[2] + ")";
}

} // namespace

TEST(TreeOps, EdgeLengthsAndHeight)
{
    auto t = read("(A:1,B:2,(C:3,D:4):5)");
    EXPECT_DOUBLE_EQ(t->edgeLenSum(), 15.0);
    // The farthest tip is D at 5 + 4 = 9; the length 1 read for A sits next to the root and is not
    // counted.
    EXPECT_DOUBLE_EQ(t->calcTotalHeight(), 9.0);
    // Preorder without the root: A's 1 on the subroot, then B, the inner node, C and D.
    EXPECT_EQ(t->edgeLens(), (std::vector<double>{1, 2, 5, 3, 4}));
    t->replaceEdgeLens({0.5, 0.0, 2, 3, 4});
    // The zero is raised to the same 1e-12 floor that a single node applies.
    EXPECT_EQ(t->edgeLens(), (std::vector<double>{0.5, 1e-12, 2, 3, 4}));
    EXPECT_NE(messageOf([&] { t->replaceEdgeLens({1, 2}); }).find("2 edge lengths given, but the tree has 5"),
              std::string::npos);
    EXPECT_NE(messageOf([&] { t->replaceEdgeLens(std::vector<double>(6, 1.0)); }), "no exception");
    t->setAllEdgeLens(2.0);
    EXPECT_DOUBLE_EQ(t->edgeLenSum(), 10.0);

    auto u = read("(A,B,(C,D))");
    const std::string none = "no edge lengths were specified for this tree";
    EXPECT_EQ(messageOf([&] { u->edgeLenSum(); }), none);
    EXPECT_EQ(messageOf([&] { u->edgeLens(); }), none);
    EXPECT_EQ(messageOf([&] { u->keyToEdges(); }), none);
    EXPECT_EQ(messageOf([&] { u->calcTotalHeight(); }), "asked to calculate total height of a tree with no edge lengths");
}

TEST(TreeOps, SplitsOfBinaryTrees)
{
    std::mt19937 rng(7);
    for (unsigned n : {4u, 5u, 9u, 33u, 64u, 100u}) {
        auto t = read(randomBinaryNewick(n, rng));
        EXPECT_EQ(t->getNTips(), n);
        // n tips and n - 2 internal nodes make 2n - 2 nodes, and each one but the root has an
        // edge.
        EXPECT_EQ(t->getNNodes() - 1, 2 * n - 3) << "edges";
        t->buildTreeID();
        // one split per node below the root, plus the root's (every taxon)
        unsigned nontrivial = 0;
        for (const Split& s : t->getTreeID()) {
            const unsigned on = s.countOnBits();
            // One tip against the rest says nothing about topology. For n = 5 the 8 splits hold 2
            // that count: four single tips, the subroot's and the root's are left out.
            if (on >= 2 && on <= n - 2)
                ++nontrivial;
        }
        EXPECT_EQ(nontrivial, n - 3) << n;
        EXPECT_EQ(t->getTreeID().size(), 2 * n - 2) << n;
    }
}

TEST(TreeOps, RecalcAllSplitsRefusesTipNumbersItCannotHold)
{
    auto t = read("(1,2,(5,4))"); // numbers 0, 1, 4, 3 on four tips
    EXPECT_NE(messageOf([&] { t->buildTreeID(); }).find("tip node number (4) is not below"), std::string::npos);
    EXPECT_NE(messageOf([&] { t->recalcAllSplits(3); }), "no exception");
    // Five bits hold numbers 0 to 4, so tip 4 fits; the six splits are those of four tips and two
    // internal nodes.
    t->recalcAllSplits(5);
    EXPECT_EQ(t->getTreeID().size(), 6u);
}

TEST(TreeOps, RobinsonFoulds)
{
    auto a = read("((1,2),3,(4,5))");
    auto b = read("((1,3),2,(4,5))");
    EXPECT_EQ(a->robinsonFoulds(a), 0u);
    // Both trees have the split of 4 and 5; {1,2} occurs only in the first and {1,3} only in the
    // second, which gives 2.
    EXPECT_EQ(a->robinsonFoulds(b), 2u);
    // Tips named with letters are numbered in reading order, and splits compare numbers, not
    // names. B is 1 in the first tree and 2 in the second, so the distance is 0.
    EXPECT_EQ(read("((A,B),C,(D,E))")->robinsonFoulds(read("((A,C),B,(D,E))")), 0u);
    // the same unrooted tree hung from a different first tip
    EXPECT_EQ(read("(1,2,(3,4))")->robinsonFoulds(read("(3,(1,2),4)")), 0u);
    EXPECT_EQ(read("(1,2,(3,(4,5)))")->robinsonFoulds(read("(5,4,(3,(1,2)))")), 0u);
    EXPECT_EQ(read("(1,2,(3,(4,5)))")->robinsonFoulds(read("(5,3,(4,(1,2)))")), 2u);
    EXPECT_EQ(messageOf([&] { a->robinsonFoulds(boost::shared_ptr<Tree>()); }),
              "robinsonFoulds: no tree was given to compare with");
}

TEST(TreeOps, KeyToEdges)
{
    auto t = read("(A:1,B:2,(C:3,D:4):5)");
    // Position i of a pattern is tip number i, starred when that tip lies below the edge. Edge 1
    // leaves out A, the root; in the rooted tree all three taxa are below it.
    EXPECT_EQ(t->keyToEdges(), "edge\tbipartition\n1\t-***\n2\t-*--\n3\t--**\n4\t--*-\n5\t---*\n");
    auto r = read("(A:1,B:2,C:3)", true);
    EXPECT_EQ(r->keyToEdges(), "edge\tbipartition\n1\t***\n2\t*--\n3\t-*-\n4\t--*\n");
}

TEST(TreeOps, Ladderize)
{
    // the subroot's children have clade sizes 3, 1, 2
    auto t = read("(R,((A,B),C),D,(E,F))");
    // With true, smaller clades go to the left at every level, so C also moves in front of (A,B).
    t->ladderize(true);
    EXPECT_EQ(t->makeNewick(3), "(R,D,(E,F),(C,(A,B)))");
    t->ladderize(false);
    EXPECT_EQ(t->makeNewick(3), "(R,((B,A),C),(F,E),D)"); // equal sizes reversed
    // R is the root node and still counts as a tip.
    EXPECT_EQ(t->getNTips(), 7u);
}

TEST(TreeOps, Deroot)
{
    auto t = read("(A,B,(C,D))");
    // Zero reports that there was nothing to remove, and the tree stays as read.
    EXPECT_EQ(t->deroot(), 0u);
    EXPECT_EQ(t->makeNewick(3), "(A,B,(C,D))");
    auto u = read("(((A:1,B:2):3,C:4):5,D:6)");
    // unrooted reading at A leaves the old top with a single child (D)
    EXPECT_EQ(u->deroot(), 1u);
    EXPECT_EQ(u->makeNewick(0), "(A:1,B:2,(C:4,D:6):3)");
    EXPECT_EQ(u->getNInternals(), 2u);
}

TEST(TreeOps, RectifyNamesAndNumbers)
{
    auto t = read("(1,2,(3,4))");
    // Name i goes to tip number i, so the list must follow the tip numbers.
    t->rectifyNames({"w", "x", "y", "z"});
    EXPECT_EQ(t->makeNewick(3), "(w,x,(y,z))");
    EXPECT_EQ(messageOf([&] { t->rectifyNames({"a"}); }), "number of names (1) not equal to the number of tips (4)");
    // Works the other way round: a tip takes the position of its name in the list. "w" is last, at
    // index 3, and is written as 4 because the numbered Newick counts from 1.
    t->rectifyNumbers({"z", "y", "x", "w"});
    EXPECT_EQ(t->makeNumberedNewick(3), "(4,3,(2,1))");
    EXPECT_EQ(messageOf([&] { t->rectifyNumbers({"a"}); }), "number of names must equal number of observable tips");
    // The tips are still called w to z, so the lookup fails at the first one.
    EXPECT_EQ(messageOf([&] { t->rectifyNumbers({"a", "b", "c", "d"}); }),
              "node name (w) not found in supplied list of names");

    // Three names suffice for four tip nodes, since the added root tip is not an observable taxon.
    auto r = read("(A,B,C)", true);
    EXPECT_EQ(messageOf([&] { r->rectifyNames({"a", "b", "c", "d"}); }),
              "number of names (4) not equal to the number of tips (3)");
    r->rectifyNames({"a", "b", "c"}); // the root tip is left alone
    EXPECT_EQ(r->getFirstPreorder()->getNodeName(), "root");
    EXPECT_EQ(r->makeNewick(3), "(a,b,c)");
    r->rectifyNumbers({"c", "b", "a"});
    EXPECT_EQ(r->makeNumberedNewick(3), "(3,2,1)");
}

TEST(TreeOps, NamesSelectionAndDebugWalk)
{
    auto t = read("(A,B,(C,D))");
    EXPECT_EQ(t->debugWalkTree(true, 0), "A -> [1001] -> B -> [1000] -> C -> D");
    // With false the walk runs in the exact reverse of preorder; level 1 adds the tip numbers.
    EXPECT_EQ(t->debugWalkTree(false, 1), "D (3) -> C (2) -> ? [1000] -> B (1) -> ? [1001] -> A (0)");
    EXPECT_NE(t->debugWalkTree(true, 2).find("A (0) | lchild=? [1001] | par=NULL"), std::string::npos);
    EXPECT_TRUE(t->debugCheckTree(false, false, 2));
    t->stripNodeNames();
    // Without names the plain Newick falls back to tip numbers counted from 1.
    EXPECT_EQ(t->makeNewick(3), "(1,2,(3,4))");
    t->selectAllNodes();
    EXPECT_EQ(t->makeNumberedNewick(3), "(1[&!color=#-1241899],2[&!color=#-1241899],(3[&!color=#-1241899],"
                                        "4[&!color=#-1241899])[&!color=#-1241899])[&!color=#-1241899]");
    t->unselectAllNodes();
    EXPECT_EQ(t->makeNumberedNewick(3), "(1,2,(3,4))");
}
