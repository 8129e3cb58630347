/*
 * Builds trees from Newick text and compares what makeNewick, makeNumberedNewick and
 * makeNewickForRefDist write with exact strings. The argument of these calls is the number of
 * decimals. Since the trees come from buildFromString, a fault in reading can fail these tests
 * too.
 */
#include "trees/Tree.hpp"

#include <gtest/gtest.h>
#include <algorithm>
#include <string>

using velmora::Tree;
using velmora::TreeNode;

TEST(NewickWrite, WorkedExample)
{
    Tree t;
    t.buildFromString("(A:1,B:2,(C:3,D:4):5)", false);
    EXPECT_EQ(t.makeNewick(5), "(A:1.00000,B:2.00000,(C:3.00000,D:4.00000):5.00000)");
    EXPECT_EQ(t.makeNumberedNewick(2), "(1:1.00,2:2.00,(3:3.00,4:4.00):5.00)");
    EXPECT_EQ(t.makeNewick(0), "(A:1,B:2,(C:3,D:4):5)");
    // Decimals stop at 15, though 40 were asked for.
    EXPECT_EQ(t.makeNewick(40), "(A:1.000000000000000,B:2.000000000000000,(C:3.000000000000000,"
                                "D:4.000000000000000):5.000000000000000)");
}

TEST(NewickWrite, NamesAndLabels)
{
    Tree t;
    t.buildFromString("('a b',c_d,('e\tf',g)X)Y", false);
    EXPECT_EQ(t.makeNewick(3), "('a b',c_d,('e f',g)X)Y");
    t.buildFromString("(a,b_c,d)", false);
    EXPECT_EQ(t.makeNewick(3), "(a,b_c,d)");
}

TEST(NewickWrite, SupportAndSelection)
{
    Tree t;
    t.buildFromString("(A,B,(C,(D,E)P)Q)", false);
    TreeNode* a = t.getFirstPreorder();
    TreeNode* sub = a->getLeftChild();
    TreeNode* q = sub->getLeftChild()->getRightSib();
    TreeNode* p = q->getLeftChild()->getRightSib();
    q->setSupport(0.75f);
    p->setSupport(-1.0f); // no label for support at or below 0
    sub->setSupport(0.5f);
    EXPECT_EQ(t.makeNewick(2), "(A,B,(C,(D,E)P)0.75Q)0.50");
    // Here the supports stand where lengths would. The first tip carries the 0.50 of its child,
    // unset ones come out as 1.00, and -1 is written although makeNewick leaves it out.
    EXPECT_EQ(t.makeNewickForRefDist(2), "(1:0.50,2:1.00,(3:1.00,(4:1.00,5:1.00):-1.00):0.75)");
    p->getLeftChild()->selectNode();
    q->selectNode();
    EXPECT_EQ(t.makeNumberedNewick(2), "(1,2,(3,(4[&!color=#-1241899],5))0.75[&!color=#-1241899])0.50");
    EXPECT_EQ(t.makeNewick(2), "(A,B,(C,(D,E)P)0.75Q)0.50");
}

TEST(NewickWrite, RootedAndSmallTrees)
{
    Tree t;
    t.setRootedness(true);
    t.buildFromString("(A,B,C)", false);
    EXPECT_EQ(t.makeNewick(5), "(A,B,C)");
    t.buildFromString("((A:1,B:2):3,C:4)", false);
    EXPECT_EQ(t.makeNewick(1), "((A:1.0,B:2.0):3.0,C:4.0)");
    t.buildFromString("A:2", false); // the root and one tip
    EXPECT_EQ(t.makeNewick(1), "(A:0.0)");

    // A new Tree, since the rootedness set on t holds for its later readings.
    Tree u;
    u.buildFromString("(A:1,B:2)", false);
    EXPECT_EQ(u.makeNewick(1), "(A:1.0,B:2.0)");
}

TEST(NewickWrite, RoundTripIsNumericallyExact)
{
    const char* texts[] = {"(A:0.1,B:0.2,(C:0.3,D:0.4):0.5)", "(x:1e-05,y:123.456789,(z:7,(w:0.001,v:3):2):0.25)"};
    for (const char* text : texts) {
        Tree t, u;
        t.buildFromString(text, false);
        u.buildFromString(t.makeNewick(15), false);
        auto a = t.edgeLens(), b = u.edgeLens();
        ASSERT_EQ(a.size(), b.size());
        // Fifteen decimals fix a value to within 1e-15, and the factor widens this for larger
        // values, whose doubles are coarser: about 1.2e-13 for 123.456789.
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_NEAR(a[i], b[i], 1e-15 * std::max(1.0, a[i])) << text;
        EXPECT_EQ(u.makeNewick(15), t.makeNewick(15));
    }
}
