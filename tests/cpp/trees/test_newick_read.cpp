/*
 * Hands Newick text to Tree::buildFromString and compares the resulting nodes, numbers, names and
 * edge lengths, or the text of the XPhylogeny it throws, with expected values. Refused texts go
 * through readError, which also reads a good text into the same Tree afterwards. Several tests
 * read text after text into one Tree, so state left by an earlier reading would show in a later
 * check. The last tests generate texts with up to 100000 tips.
 */
#include "trees/Tree.hpp"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <utility>
#include <string>
#include <vector>

using velmora::Tree;
using velmora::TreeNode;

namespace {

std::string readError(const std::string& text, bool rooted = false, bool zeroBased = false)
{
    Tree t;
    t.setRootedness(rooted);
    try {
        t.buildFromString(text, zeroBased);
    } catch (const XPhylogeny& e) {
        // a failed reading leaves an empty tree that can be used again
        EXPECT_EQ(t.getFirstPreorder(), nullptr) << text;
        EXPECT_EQ(t.getNNodes(), 0u) << text;
        // The rootedness set above outlives the failed reading. Left rooted, the text below would
        // give 5 tips, as the added root counts as one, and the check for 4 would fail.
        t.setRootedness(false);
        t.buildFromString("(a,b,(c,d))", false);
        EXPECT_EQ(t.getNTips(), 4u) << text;
        EXPECT_EQ(t.makeNewick(3), "(a,b,(c,d))");
        return e.what();
    }
    return "accepted";
}

std::vector<unsigned> tipNumbersInPreorder(Tree& t)
{
    std::vector<unsigned> v;
    for (TreeNode* nd = t.getFirstPreorder(); nd; nd = nd->getNextPreorder())
        if (nd->isTip())
            v.push_back(nd->getNodeNumber());
    return v;
}

} // namespace

TEST(NewickRead, NumbersInOrderOfAppearance)
{
    Tree t;
    t.buildFromString("(A,B,(C,D))", false);
    // An unrooted tree hangs from its first tip. A becomes the root, the outer parentheses its
    // single child, and B and (C,D) the children of that node. The inner parentheses get 1000 and
    // the outer 1001.
    TreeNode* a = t.getFirstPreorder();
    EXPECT_EQ(a->getNodeName(), "A");
    EXPECT_TRUE(a->isRoot());
    TreeNode* top = a->getLeftChild();
    EXPECT_EQ(top->getNodeNumber(), 1001u);
    EXPECT_EQ(top->getLeftChild()->getNodeName(), "B");
    EXPECT_EQ(top->getLeftChild()->getRightSib()->getNodeNumber(), 1000u);
    EXPECT_EQ(tipNumbersInPreorder(t), (std::vector<unsigned>{0, 1, 2, 3}));
    EXPECT_EQ(t.getNTips(), 4u);
    EXPECT_EQ(t.getNInternals(), 2u);
    EXPECT_FALSE(t.hasEdgeLens());
    EXPECT_FALSE(t.tipNumbersSetUsingNames());
    EXPECT_FALSE(t.isPolytomous());
}

TEST(NewickRead, NumbersFromNames)
{
    Tree t;
    t.buildFromString("(1,2,(3,4))", false);
    EXPECT_EQ(tipNumbersInPreorder(t), (std::vector<unsigned>{0, 1, 2, 3}));
    EXPECT_TRUE(t.tipNumbersSetUsingNames());
    // With the zero-based flag the names are used as they are. Without it, 1 is subtracted, so the
    // same text gives 0 to 3 above.
    t.buildFromString("(1,2,(3,4))", true);
    EXPECT_EQ(tipNumbersInPreorder(t), (std::vector<unsigned>{1, 2, 3, 4}));
    // The first tip's name is no number, so numbering falls back to the order of appearance, and
    // the tip named 1 gets 1 and not 0. With a number first, a later name that is none is refused,
    // as (1,B,C) in the table below.
    t.buildFromString("(A,1,2)", false);
    EXPECT_EQ(tipNumbersInPreorder(t), (std::vector<unsigned>{0, 1, 2}));
    EXPECT_FALSE(t.tipNumbersSetUsingNames());
    t.buildFromString("( 3 ,+1,(2, 4))", false); // blanks trimmed, sign allowed
    EXPECT_EQ(tipNumbersInPreorder(t), (std::vector<unsigned>{2, 0, 1, 3}));
}

TEST(NewickRead, EdgeLengths)
{
    Tree t;
    t.buildFromString("(A:1,B:2,C:3);", false);
    EXPECT_TRUE(t.hasEdgeLens());
    EXPECT_DOUBLE_EQ(t.edgeLenSum(), 6.0);
    t.buildFromString("(A:1[&x=1]2,B:3,C:4)", false);
    // The bracketed comment is dropped and the digits on both sides join to 12. A is the root and
    // has no edge above it, so its length is found on its child.
    EXPECT_EQ(t.getFirstPreorder()->getLeftChild()->getEdgeLen(), 12.0);
    t.buildFromString("(A:1,B:2)", false);
    EXPECT_TRUE(t.hasEdgeLens());
    t.buildFromString("(A:1e-1,B:-2,C:2.5E+1)", false);
    std::vector<double> lens = t.edgeLens();
    // The negative length is raised to 1e-12. The values come in preorder, with A's length first
    // because it sits on the root's child.
    EXPECT_EQ(lens, (std::vector<double>{0.1, 1e-12, 25.0}));
}

TEST(NewickRead, Names)
{
    Tree t;
    t.buildFromString("(A,B)C;", false);
    EXPECT_EQ(t.getFirstPreorder()->getLeftChild()->getNodeName(), "C;");
    t.buildFromString("('tip one',B,'x\ty')", false);
    EXPECT_EQ(t.getFirstPreorder()->getNodeName(), "tip one");
    EXPECT_EQ(t.findTipByName("x y"), 2u);
}

TEST(NewickRead, Rooted)
{
    Tree t;
    t.setRootedness(true);
    t.buildFromString("(A,B,C)", false);
    TreeNode* r = t.getFirstPreorder();
    EXPECT_EQ(r->getNodeName(), "root");
    EXPECT_TRUE(r->isRoot());
    // The added root counts as a tip but not as an observable: 3 names give 4 tips and 3
    // observables. Writing leaves the root out.
    EXPECT_EQ(t.getNTips(), 4u);
    EXPECT_EQ(t.getNObservables(), 3u);
    EXPECT_EQ(r->getNodeNumber(), 3u); // past the observed tips
    EXPECT_EQ(t.makeNewick(5), "(A,B,C)");
    t.buildFromString("(1,2,3)", false);
    EXPECT_EQ(t.getFirstPreorder()->getNodeNumber(), 3u);
    EXPECT_EQ(tipNumbersInPreorder(t), (std::vector<unsigned>{3, 0, 1, 2}));
    // a single tip is a tree of two nodes when rooted
    t.buildFromString("A", false);
    EXPECT_EQ(t.getNNodes(), 2u);
}

struct BadText {
    const char* text;
    const char* message;
};

class NewickRefused : public ::testing::TestWithParam<BadText> {};

TEST_P(NewickRefused, WithMessageAndEmptyTree)
{
    EXPECT_EQ(readError(GetParam().text), GetParam().message);
}

// Rows compare the whole message, so a changed wording breaks them. For (A:1,B,C:3) there are 3
// tips and 1 internal node, thus 4 nodes and 3 edges, of which 2 have lengths. An overlong name is
// cut after 20 characters, here at t.
INSTANTIATE_TEST_SUITE_P(
    Table, NewickRefused,
    ::testing::Values(
        BadText{"((A,B)", "too many left parentheses"}, BadText{"(A,B))", "too many right parentheses"},
        BadText{"((A),B)", "internal node has only one child"}, BadText{"(A,,B)", "unexpected comma"},
        BadText{"(:1,B)", "unexpected colon"}, BadText{"(,A)", "unexpected comma"},
        BadText{"(A,)", "unexpected right parenthesis"}, BadText{"()", "unexpected right parenthesis"},
        BadText{"(A B,C)", "unexpected node name (B)"}, BadText{"(A 'B',C)", "1> unexpected node name"},
        BadText{"(A(B,C))", "unexpected left parenthesis inside node name"},
        BadText{"(A,B)(C,D)", "unexpected left parenthesis"}, BadText{"(A,B);(C,D)", "unexpected left parenthesis"},
        BadText{"(A:1(B,C))", "invalid branch length character (()"},
        BadText{"(A:1,B:2):0.5;", "invalid branch length character (;)"},
        BadText{"(A:1[&x=1],B:3,C:4)", "invalid branch length character (,)"},
        BadText{"(A:1[a[b]],B)", "nested comments are not allowed in tree definitions"},
        BadText{"(A:1[never closed", "unterminated comment in tree definition (no ']' after '[')"},
        BadText{"(A:1,B:2[", "unterminated comment in tree definition (no ']' after '[')"},
        BadText{"(A:1,B,C:3)", "some but not all edge lengths were specified: 2 found, 3 expected (= 3 tips + 1 "
                               "internals - 1)"},
        BadText{"('abc", "expecting single quote to mark the end of node name (abc)"},
        BadText{"('abcdefghijklmnopqrstuvwxyz,B)", "expecting single quote to mark the end of node name "
                                                   "(abcdefghijklmnopqrst...)"},
        BadText{"(1,B,C)", "node name (B) could not be converted to an integer to be used as the node number"},
        BadText{"(1,2,1)", "node number (1) used for more than one node"},
        BadText{"(0,1,2)", "assuming that tip node numbers start at 1, but found a tip node number equal to 0"},
        BadText{"", "the tree description names no tip nodes"},
        BadText{";", "the tree description names no tip nodes"},
        BadText{" ;\n\t; ", "the tree description names no tip nodes"},
        BadText{"(", "too many left parentheses"}, BadText{"(A,", "too many left parentheses"},
        BadText{"]", "the tree description has a single tip (]) and no parentheses; an unrooted tree needs at "
                     "least two tips"},
        BadText{"A:1", "the tree description has a single tip (A) and no parentheses; an unrooted tree needs at "
                       "least two tips"}));

TEST(NewickRead, RootedEmptyTextRefused)
{
    EXPECT_EQ(readError("", true), "the tree description names no tip nodes");
    EXPECT_EQ(readError(";", true), "the tree description names no tip nodes");
}

TEST(NewickRead, ReadingReusesNodes)
{
    Tree t;
    t.buildFromString("(A:1,B:2,(C:3,D:4)X:5)", false);
    const std::string first = t.makeNewick(3);
    for (int i = 0; i < 3; ++i) {
        try {
            // Lacks one right parenthesis, so it fails after nodes have been made. The good text
            // that follows must come out the same whatever the failed reading left behind.
            t.buildFromString("(A,(B,C)", false);
        } catch (const XPhylogeny&) {
        }
        t.buildFromString("(A:1,B:2,(C:3,D:4)X:5)", false);
        EXPECT_EQ(t.makeNewick(3), first);
    }
    // a node stored by deroot keeps its name; reading must not bring it back
    t.buildFromString("((A,B)Z,C)W", false);
    // With A as root, W has C as its single child. deroot takes W out and C moves up to Z.
    EXPECT_EQ(t.deroot(), 1u);
    EXPECT_EQ(t.makeNewick(3), "(A,B,C)Z");
    t.buildFromString("((P,Q),R)", false);
    EXPECT_EQ(t.makeNewick(3), "(P,Q,(R))");
}

// Deep and wide trees: reading, walking, writing and freeing never recurse.
// The caterpillars are unrooted binary trees (three clades at the top), so
// that rooting them at their first tip leaves no node with a single child.
namespace {
std::string tip(unsigned i)
{
    return "t" + std::to_string(i) + ":1";
}
// Needs n of at least 3, since n - 3 is unsigned and would wrap. For n = 5 the text is
// (((t0:1,t1:1):1,t2:1):1,t3:1,t4:1), with two parentheses from the first line and one more before
// t0.
std::string leftCaterpillar(unsigned n)
{
    std::string s(n - 3, '(');
    s += "(" + tip(0);
    for (unsigned i = 1; i + 2 < n; ++i)
        s += "," + tip(i) + "):1";
    return s + "," + tip(n - 2) + "," + tip(n - 1) + ")";
}
// Also for n of at least 3. The first loop opens n - 3 clades and the second closes as many, so n
// = 5 nests t3 and t4 inside the clade of t2.
std::string rightCaterpillar(unsigned n)
{
    std::string s = "(" + tip(0) + "," + tip(1);
    for (unsigned i = 2; i + 1 < n; ++i)
        s += ",(" + tip(i);
    s += "," + tip(n - 1);
    for (unsigned i = 2; i + 1 < n; ++i)
        s += "):1";
    return s + ")";
}
std::string star(unsigned n)
{
    std::string s = "(";
    for (unsigned i = 0; i < n; ++i)
        s += (i ? "," : "") + tip(i);
    return s + ")";
}
} // namespace

TEST(NewickRead, CaterpillarShapes)
{
    Tree t;
    t.buildFromString(leftCaterpillar(5), false);
    // Both texts come out alike although t0 is deepest in the first: it is the first tip in both,
    // so the tree is written from it.
    EXPECT_EQ(t.makeNewick(0), "(t0:1,t1:1,(t2:1,(t3:1,t4:1):1):1)");
    t.buildFromString(rightCaterpillar(5), false);
    EXPECT_EQ(t.makeNewick(0), "(t0:1,t1:1,(t2:1,(t3:1,t4:1):1):1)");
}

TEST(NewickRead, HundredThousandTips)
{
    const unsigned n = 100000;
    // An unrooted binary tree has n tips and n - 2 internal nodes, 2n - 2 in total. The star has
    // its n tips and one centre.
    const std::pair<std::string, unsigned> cases[] = {
        {leftCaterpillar(n), 2 * n - 2}, {rightCaterpillar(n), 2 * n - 2}, {star(n), n + 1}};
    for (const auto& c : cases) {
        const std::string& text = c.first;
        auto t = boost::make_shared<Tree>();
        t->buildFromString(text, false);
        EXPECT_EQ(t->getNTips(), n);
        EXPECT_EQ(t->getNNodes(), c.second);
        EXPECT_DOUBLE_EQ(t->edgeLenSum(), t->getNNodes() - 1.0);
        unsigned count = 0;
        for (auto it = t->preorderBegin(); it != t->preorderEnd(); ++it)
            ++count;
        EXPECT_EQ(count, t->getNNodes());
        // The output is read back and compared with its own rewriting, not with the input, because
        // the left caterpillar is written from t0 and so differs from its text.
        const std::string out = t->makeNewick(0);
        auto u = boost::make_shared<Tree>();
        u->buildFromString(out, false);
        EXPECT_EQ(u->makeNewick(0), out);
        t->rerootAtTip(n / 2);
        t->ladderize(true);
        t->refreshPreorder();
        EXPECT_EQ(t->getNTips(), n);
        EXPECT_GT(t->calcTotalHeight(), 0.0);
        t->clear();
    }
}
