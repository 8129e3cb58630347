// Rearrangements used by the topology moves. Every result is checked against
// an independent model of the topology (children lists per node): the child,
// sibling and parent links, the preorder thread compared with an explicit
// walk of the model, and a tree rebuilt from the Newick text written after the
// operation.
#include "trees/TreeManip.hpp"

#include "trees/Tree.hpp"
#include "trees/XPhylogeny.hpp"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace velmora;

namespace {

// Children from left to right for each node, tips included with an empty list. The keys are node
// addresses, so comparing two maps tells whether the very same nodes hang in the same places, not
// just nodes of the same name.
typedef std::map<TreeNode*, std::vector<TreeNode*> > Kids;

// Refers to nodes of the Tree and must not be used after it is gone. Its functions work from top
// and kids and leave the nodes' own links unread, so an error in those links cannot spread into
// the expected result.
struct Model {
    TreeNode* top = nullptr;
    Kids kids;
    std::map<TreeNode*, TreeNode*> prevOfTop;

    TreeNode* parent(TreeNode* x) const
    {
        for (const auto& e : kids)
            if (std::find(e.second.begin(), e.second.end(), x) != e.second.end())
                return e.first;
        return nullptr;
    }
    std::size_t index(TreeNode* x) const
    {
        const std::vector<TreeNode*>& v = kids.at(parent(x));
        return std::find(v.begin(), v.end(), x) - v.begin();
    }
    // Takes x out of its parent's list but keeps the list of x itself, so the whole clade travels
    // with x when insert puts it elsewhere. x must have a parent.
    void remove(TreeNode* x)
    {
        std::vector<TreeNode*>& v = kids[parent(x)];
        v.erase(std::find(v.begin(), v.end(), x));
    }
    void insert(TreeNode* x, TreeNode* u, std::size_t i) { kids[u].insert(kids[u].begin() + i, x); }
    // A node is inside its own clade: inClade(x, x) is true.
    bool inClade(TreeNode* x, TreeNode* top) const
    {
        for (; x; x = parent(x))
            if (x == top)
                return true;
        return false;
    }
    std::vector<TreeNode*> preorder() const
    {
        std::vector<TreeNode*> out, stack(1, top);
        while (!stack.empty()) {
            TreeNode* x = stack.back();
            stack.pop_back();
            out.push_back(x);
            auto it = kids.find(x);
            // Children go on the stack in reverse, so that the leftmost is taken off first: for
            // children a, b, c the stack gets c, b, a and a is visited next.
            if (it != kids.end())
                stack.insert(stack.end(), it->second.rbegin(), it->second.rend());
        }
        return out;
    }
    bool operator==(const Model& o) const { return top == o.top && kids == o.kids; }
};

// Snapshot taken from the child and sibling links only.
Model snapshot(TreeNode* top)
{
    Model m;
    m.top = top;
    std::vector<TreeNode*> stack(1, top);
    while (!stack.empty()) {
        TreeNode* x = stack.back();
        stack.pop_back();
        // Makes an entry for a tip too, on which kids.at in expectMatches relies.
        std::vector<TreeNode*>& v = m.kids[x];
        for (TreeNode* c = x->getLeftChild(); c; c = c->getRightSib()) {
            v.push_back(c);
            stack.push_back(c);
        }
    }
    return m;
}

std::string label(const TreeNode* nd) { return nd->getNodeName().empty() ? "*" : nd->getNodeName(); }

// A tree whose named nodes are all tips and whose internal nodes below the top
// all have two or more children can be written and read back as Newick.
bool writable(const Model& m)
{
    for (const auto& e : m.kids) {
        // The top is the root tip, with a name and a single child. Both would count against it
        // below, yet it is written as the first tip of the text.
        if (e.first == m.top)
            continue;
        if (!e.second.empty() && (e.second.size() < 2 || !e.first->getNodeName().empty()))
            return false;
    }
    return true;
}

// m must describe the nodes of t itself, as addresses are compared. An ASSERT here ends just this
// function; a caller that must stop has to test HasFatalFailure.
void expectMatches(Tree& t, const Model& m)
{
    const std::vector<TreeNode*> order = m.preorder();
    // Links.
    for (TreeNode* x : order) {
        const std::vector<TreeNode*>& v = m.kids.at(x);
        ASSERT_EQ(x->getLeftChild(), v.empty() ? nullptr : v[0]) << label(x);
        for (std::size_t i = 0; i < v.size(); ++i) {
            ASSERT_EQ(v[i]->getParent(), x);
            ASSERT_EQ(v[i]->getRightSib(), i + 1 < v.size() ? v[i + 1] : nullptr);
        }
    }
    ASSERT_EQ(m.top->getParent(), nullptr);
    ASSERT_EQ(m.top->getRightSib(), nullptr);
    // Thread, read before anything could rebuild it.
    TreeNode* x = m.top;
    for (std::size_t i = 0; i < order.size(); ++i, x = x->getNextPreorder()) {
        // A thread that ends too early makes x null and fails here, before x is followed.
        ASSERT_EQ(x, order[i]) << "preorder position " << i;
        if (i > 0) {
            // Postorder runs along the same thread backwards: with the order R, n, A, B the node
            // after B is A, then n, then R.
            ASSERT_EQ(x->getNextPostorder(), order[i - 1]) << "prev at position " << i;
        }
    }
    ASSERT_EQ(x, nullptr);
    EXPECT_EQ(t.getFirstPreorder(), m.top);
    EXPECT_EQ(t.getFirstPostorder(), order.back());
    // Node counts must not be stale.
    unsigned tips = 0;
    for (TreeNode* n : order)
        tips += n->isTip() ? 1 : 0;
    EXPECT_EQ(t.getNTips(), tips);
    EXPECT_EQ(t.getNNodes(), order.size());
    // A tree rebuilt from scratch from the written text threads the same way.
    if (writable(m)) {
        Tree fresh;
        fresh.buildFromString(t.makeNewick(3), false);
        std::vector<std::string> a, b;
        for (TreeNode* n : order)
            a.push_back(label(n));
        for (TreeNode* n = fresh.getFirstPreorder(); n; n = n->getNextPreorder())
            b.push_back(label(n));
        EXPECT_EQ(a, b);
    }
}

// Reads unrooted, so that the first tip of the text becomes the top node with a single child,
// which the root tip rules in the tests below depend on.
TreeShPtr treeFrom(const std::string& newick)
{
    TreeShPtr t = boost::make_shared<Tree>();
    t->buildFromString(newick, false);
    return t;
}

// Returns the first match in preorder. A missing name is recorded as a failure and gives null, so
// names passed through parentOf, which follows the result at once, must exist.
TreeNode* byName(Tree& t, const std::string& name)
{
    for (TreeNode* n = t.getFirstPreorder(); n; n = n->getNextPreorder())
        if (n->getNodeName() == name)
            return n;
    ADD_FAILURE() << "no node " << name;
    return nullptr;
}

TreeNode* parentOf(Tree& t, const std::string& name) { return byName(t, name)->getParent(); }

// Random shapes: polytomies (2-4 children), caterpillars, cherries.
std::string randomClade(std::mt19937& g, int depth, int& tip, bool caterpillar)
{
    // Depth 0 forces a tip and so bounds the nesting. Outside caterpillars one draw in three ends
    // the clade earlier.
    if (depth == 0 || (!caterpillar && g() % 3 == 0))
        return "T" + std::to_string(tip++);
    if (caterpillar)
        return "(" + randomClade(g, depth - 1, tip, true) + ",T" + std::to_string(tip++) + ")";
    const int n = 2 + static_cast<int>(g() % 3);
    std::string s = "(";
    for (int i = 0; i < n; ++i)
        s += (i ? "," : "") + randomClade(g, depth - 1, tip, false);
    return s + ")";
}

// T0 comes first and so becomes the top. Shape 2 has two clades, a caterpillar of depth 7 and a
// random one with the same depth limit; other shapes have 2 to 4 random clades with a limit of 3
// or 4. The node below T0 thus starts with at least two children.
std::string randomNewick(std::mt19937& g, int shape)
{
    int tip = 1;
    std::string s = "(T0";
    const int n = shape == 2 ? 2 : 2 + static_cast<int>(g() % 3);
    for (int i = 0; i < n; ++i)
        s += "," + randomClade(g, shape == 2 ? 7 : 3 + static_cast<int>(g() % 2), tip, shape == 2 && i == 0);
    return s + ")";
}

TreeNode* pick(std::mt19937& g, const std::vector<TreeNode*>& v) { return v[g() % v.size()]; }

// NOps is the number of operations, used to draw one. New ones go before it and need their own
// case, since the default branch does Move.
enum Op { LChild, RChild, SwapSibs, Swap, Move, NOps };

// Picks valid arguments for op in model m, applies op to both, and returns
// false when no valid arguments exist.
bool applyRandom(std::mt19937& g, TreeManip& tm, Model& m, Op op)
{
    const std::vector<TreeNode*> all = m.preorder();
    // Null if the top has several children. TreeManip refuses to give a root tip a second child,
    // so the choices below leave out arguments that would.
    TreeNode* rootTip = m.kids[m.top].size() == 1 ? m.top : nullptr;
    std::vector<TreeNode*> cand;
    switch (op) {
    case LChild:
    case RChild: {
        for (TreeNode* u : all)
            if (m.kids[u].size() >= 2)
                cand.push_back(u);
        if (cand.empty())
            return false;
        TreeNode* u = pick(g, cand);
        TreeNode* c = op == LChild ? m.kids[u].front() : m.kids[u].back();
        std::vector<TreeNode*> targets;
        // A usable target has a parent, does not hang from the root tip, where c would become a
        // second child, and lies outside the clade of c, which cannot be put beside a part of
        // itself.
        for (TreeNode* s : all)
            if (s != m.top && m.parent(s) != rootTip && !m.inClade(s, c))
                targets.push_back(s);
        if (targets.empty())
            return false;
        // The own node is a frequent and special target.
        TreeNode* s = (g() % 4 == 0 && u != m.top && m.parent(u) != rootTip) ? u : pick(g, targets);
        // Removing first matters when s is another child of u: with A, B, C and A moved left of C,
        // the shortened list B, C gives index 1 and the result B, A, C. An index taken before
        // would give B, C, A.
        m.remove(c);
        m.insert(c, m.parent(s), m.index(s) + (op == RChild ? 1 : 0));
        if (op == LChild)
            tm.lChildToLeftSib(u, s);
        else
            tm.rChildToRightSib(u, s);
        return true;
    }
    case SwapSibs: {
        for (TreeNode* nd : all) {
            TreeNode* p = m.parent(nd);
            TreeNode* gp = p ? m.parent(p) : nullptr;
            // Below a root tip the swap is possible when nd is an only child; otherwise its
            // siblings would become further children of the root tip.
            if (gp && !(gp == rootTip && m.kids[p].size() > 1))
                cand.push_back(nd);
        }
        if (cand.empty())
            return false;
        TreeNode* nd = pick(g, cand);
        TreeNode* p = m.parent(nd);
        TreeNode* gp = m.parent(p);
        const std::vector<TreeNode*> gk = m.kids[gp], pk = m.kids[p];
        const std::size_t ip = m.index(p), in = m.index(nd);
        // The parent's new list is the grandparent's old one with nd in place of p, and the other
        // way round. From A, p, E and B, C, D with nd = C come B, p, D for the grandparent and A,
        // C, E for p.
        std::vector<TreeNode*> ng(pk.begin(), pk.begin() + in), np(gk.begin(), gk.begin() + ip);
        ng.push_back(p);
        ng.insert(ng.end(), pk.begin() + in + 1, pk.end());
        np.push_back(nd);
        np.insert(np.end(), gk.begin() + ip + 1, gk.end());
        m.kids[gp] = ng;
        m.kids[p] = np;
        tm.swapSibsWithParentSibs(nd);
        return true;
    }
    case Swap: {
        TreeNode* a = pick(g, all);
        // This also rules out a itself and the top, which is an ancestor of the rest. If a is the
        // top, no partner remains.
        for (TreeNode* b : all)
            if (!m.inClade(a, b) && !m.inClade(b, a))
                cand.push_back(b);
        if (cand.empty())
            return false;
        TreeNode* b = pick(g, cand);
        TreeNode *pa = m.parent(a), *pb = m.parent(b);
        // Both positions are needed before the first write. For siblings a, x, b the first write
        // gives b, x, b, where a later search for b would stop at position 0.
        const std::size_t ia = m.index(a), ib = m.index(b);
        m.kids[pa][ia] = b;
        m.kids[pb][ib] = a;
        tm.swapNodes(a, b);
        return true;
    }
    default: {
        TreeNode* s = pick(g, all);
        if (s == m.top)
            return false;
        // The present parent of s is allowed, which reorders its children. A tip may be chosen
        // too; if it has a name, it becomes a named internal node, and writable turns the Newick
        // comparison off.
        for (TreeNode* u : all)
            if (u != rootTip && !m.inClade(u, s))
                cand.push_back(u);
        if (cand.empty())
            return false;
        TreeNode* u = pick(g, cand);
        std::vector<TreeNode*> sibs;
        for (TreeNode* x : m.kids[u])
            if (x != s)
                sibs.push_back(x);
        // Null asks for the last place. It is forced when u has no child other than s.
        TreeNode* sib = (sibs.empty() || g() % 3 == 0) ? nullptr : pick(g, sibs);
        m.remove(s);
        if (sib)
            m.insert(s, u, m.index(sib) + 1);
        else
            m.kids[u].push_back(s);
        tm.moveSubtree(u, s, sib);
        if (!sib) {
            EXPECT_EQ(u->FindRightmostChild(), s);
        }
        return true;
    }
    }
}

TEST(Rearrange, RandomTreesMatchIndependentModel)
{
    // A fixed seed and plain remainders repeat the same draws on each run, so a reported trial and
    // step can be reached again.
    std::mt19937 g(20261221u);
    for (int trial = 0; trial < 60; ++trial) {
        TreeShPtr t = treeFrom(randomNewick(g, trial % 3));
        TreeManip tm(t);
        // Taken once per trial and then changed along with the tree, not refreshed from it, so
        // damage done in one step is not absorbed into the model.
        Model m = snapshot(t->getFirstPreorder());
        for (int step = 0; step < 40; ++step) {
            const Op op = static_cast<Op>(g() % NOps);
            // Moves that leave single-child nodes are kept rarer, so that most
            // trees stay comparable through Newick text.
            if (op == Move && g() % 4 != 0)
                continue;
            if (!applyRandom(g, tm, m, op))
                continue;
            SCOPED_TRACE("trial " + std::to_string(trial) + " step " + std::to_string(step) + " op " +
                         std::to_string(op));
            expectMatches(*t, m);
            // Ends the run, as later steps would start from a tree that no longer agrees with m.
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

TEST(Rearrange, SwapsAppliedTwiceRestoreTheTree)
{
    std::mt19937 g(7u);
    for (int trial = 0; trial < 40; ++trial) {
        TreeShPtr t = treeFrom(randomNewick(g, trial % 3));
        TreeManip tm(t);
        const Model before = snapshot(t->getFirstPreorder());
        const std::string text = t->makeNewick(3);
        const std::vector<TreeNode*> all = before.preorder();
        for (int k = 0; k < 10; ++k) {
            TreeNode* a = pick(g, all);
            TreeNode* b = pick(g, all);
            if (before.inClade(a, b) || before.inClade(b, a))
                continue;
            tm.swapNodes(a, b);
            tm.swapNodes(a, b);
            ASSERT_TRUE(snapshot(t->getFirstPreorder()) == before);
            expectMatches(*t, before);
        }
        for (TreeNode* nd : all) {
            TreeNode* p = nd->getParent();
            if (!p || !p->getParent() || p->getParent()->isRoot())
                continue;
            // p is still the parent of nd after the first call, with the two lists of siblings
            // exchanged, so the same call reverses it.
            tm.swapSibsWithParentSibs(nd);
            tm.swapSibsWithParentSibs(nd);
            ASSERT_TRUE(snapshot(t->getFirstPreorder()) == before);
            expectMatches(*t, before);
        }
        EXPECT_EQ(t->makeNewick(3), text);
    }
}

struct Case {
    const char* newick;
    std::function<void(Tree&, TreeManip&)> op;
    const char* expected;
};

class RearrangeCase : public ::testing::TestWithParam<Case> {};

TEST_P(RearrangeCase, GivesExpectedTopologyAndThread)
{
    const Case& c = GetParam();
    TreeShPtr t = treeFrom(c.newick);
    TreeManip tm(t);
    c.op(*t, tm);
    // The expected text is read and written again, so that both sides have gone through the same
    // writer and the same choice of top node.
    Tree fresh;
    fresh.buildFromString(c.expected, false);
    EXPECT_EQ(t->makeNewick(3), fresh.makeNewick(3));
    // The thread is checked against the links themselves.
    expectMatches(*t, snapshot(byName(*t, "R")));
}

// Texts start with R, which becomes the top and stays there. To follow one case, in (R,(A,B,C),D)
// the node below R has the children (A,B,C) and D; A leaves the first and goes left of D, which
// gives (B,C), A, D.
INSTANTIATE_TEST_SUITE_P(
    Cases, RearrangeCase,
    ::testing::Values(
        // Parent's siblings and node's siblings trade places, order kept.
        Case{"(R,(A,(B,C,D),E),F)",
             [](Tree& t, TreeManip& m) { m.swapSibsWithParentSibs(byName(t, "C")); }, "(R,(B,(A,C,E),D),F)"},
        // First child of its parent, parent first of grandparent.
        Case{"(R,((A,B),C),D)", [](Tree& t, TreeManip& m) { m.swapSibsWithParentSibs(byName(t, "A")); },
             "(R,((A,C),B),D)"},
        // Parent is the grandparent's first child: the clade before s in preorder.
        Case{"(R,(A,B,C),D)",
             [](Tree& t, TreeManip& m) { m.lChildToLeftSib(parentOf(t, "A"), byName(t, "D")); },
             "(R,(B,C),A,D)"},
        // s is u itself.
        Case{"(R,(A,B,C),D)",
             [](Tree& t, TreeManip& m) { m.lChildToLeftSib(parentOf(t, "A"), parentOf(t, "A")); },
             "(R,A,(B,C),D)"},
        Case{"(R,(A,B,C),D)",
             [](Tree& t, TreeManip& m) { m.rChildToRightSib(parentOf(t, "A"), parentOf(t, "A")); },
             "(R,(A,B),C,D)"},
        // The moved clade ended the preorder: its former left sibling's clade
        // now ends it.
        Case{"(R,D,(A,E,(B,C)))",
             [](Tree& t, TreeManip& m) { m.rChildToRightSib(parentOf(t, "A"), byName(t, "D")); },
             "(R,D,(B,C),(A,E))"},
        Case{"(R,(A,B),(C,E,D))",
             [](Tree& t, TreeManip& m) { m.rChildToRightSib(parentOf(t, "C"), byName(t, "A")); },
             "(R,(A,D,B),(C,E))"},
        // Swap with a node whose parent is the other's grandparent, clades adjacent.
        Case{"(R,(A,B),C)", [](Tree& t, TreeManip& m) { m.swapNodes(byName(t, "A"), byName(t, "C")); },
             "(R,(C,B),A)"},
        Case{"(R,A,(B,C))", [](Tree& t, TreeManip& m) { m.swapNodes(byName(t, "A"), byName(t, "C")); },
             "(R,C,(B,A))"},
        // Adjacent siblings, both orders, and last clade of the preorder.
        Case{"(R,A,B,(C,D))", [](Tree& t, TreeManip& m) { m.swapNodes(byName(t, "B"), parentOf(t, "C")); },
             "(R,A,(C,D),B)"},
        Case{"(R,A,B,(C,D))", [](Tree& t, TreeManip& m) { m.swapNodes(parentOf(t, "C"), byName(t, "B")); },
             "(R,A,(C,D),B)"},
        Case{"(R,A,B,C,D)", [](Tree& t, TreeManip& m) { m.swapNodes(byName(t, "A"), byName(t, "D")); },
             "(R,D,B,C,A)"},
        Case{"(R,(A,B),(C,(D,E)))",
             [](Tree& t, TreeManip& m) { m.swapNodes(parentOf(t, "A"), byName(t, "E")); }, "(R,E,(C,(D,(A,B))))"},
        // moveSubtree: last child with no sibling given, right of a sibling otherwise.
        Case{"(R,(A,B,C),(D,E))",
             [](Tree& t, TreeManip& m) { m.moveSubtree(parentOf(t, "D"), byName(t, "A"), nullptr); },
             "(R,(B,C),(D,E,A))"},
        Case{"(R,(A,B,C),(D,E))",
             [](Tree& t, TreeManip& m) { m.moveSubtree(parentOf(t, "D"), byName(t, "A"), byName(t, "D")); },
             "(R,(B,C),(D,A,E))"},
        Case{"(R,(A,B,C),(D,E))",
             [](Tree& t, TreeManip& m) { m.moveSubtree(parentOf(t, "A"), byName(t, "A"), nullptr); },
             "(R,(B,C,A),(D,E))"},
        Case{"(R,(A,B,C),(D,E))",
             [](Tree& t, TreeManip& m) { m.moveSubtree(parentOf(t, "A"), byName(t, "C"), byName(t, "A")); },
             "(R,(A,C,B),(D,E))"}));

TEST(Rearrange, SwapSibsOnSingleChildChainChangesNothing)
{
    TreeShPtr t = treeFrom("(R,(((A,B),C),D),E)");
    TreeManip tm(t);
    TreeNode* sub = t->getFirstPreorder()->getLeftChild();
    // Moving C and then D away leaves a chain of three nodes, where the node above A and B is an
    // only child and so is its parent.
    tm.moveSubtree(sub, byName(*t, "C"), nullptr);
    tm.moveSubtree(sub, byName(*t, "D"), nullptr);
    TreeNode* x = parentOf(*t, "A");
    ASSERT_EQ(x->getParent()->getLeftChild(), x);
    ASSERT_EQ(x->getRightSib(), nullptr);
    ASSERT_EQ(x->getParent()->getParent()->getLeftChild(), x->getParent());
    ASSERT_EQ(x->getParent()->getRightSib(), nullptr);
    const Model before = snapshot(t->getFirstPreorder());
    expectMatches(*t, before);
    // Neither x nor its parent has siblings to trade: both child lists come back with their one
    // entry, so the tree must stay as it is.
    tm.swapSibsWithParentSibs(x);
    EXPECT_TRUE(snapshot(t->getFirstPreorder()) == before);
    expectMatches(*t, before);
}

TEST(Rearrange, RefusalsLeaveTheTreeUnchanged)
{
    TreeShPtr t = treeFrom("(R,(A,(B,C)),D)");
    TreeManip tm(t);
    Tree other;
    other.buildFromString("(X,Y,Z)", false);
    TreeNode* R = byName(*t, "R");
    TreeNode* sub = R->getLeftChild();
    TreeNode* A = byName(*t, "A");
    TreeNode* B = byName(*t, "B");
    TreeNode* D = byName(*t, "D");
    TreeNode* AB = A->getParent();
    TreeNode* foreign = byName(other, "Y");
    const Model before = snapshot(R);
    const std::string text = t->makeNewick(3);

    // The second string is a part of the expected message. Some reasons: D is the last child of
    // sub, so moving it beside itself falls inside the moved clade; swapping around AB would make
    // D a second child of R; B is a grandchild of AB, so it cannot be the left neighbour there.
    const std::vector<std::pair<std::function<void()>, std::string> > cases = {
        {[&] { tm.lChildToLeftSib(nullptr, A); }, "lChildToLeftSib: no node was given"},
        {[&] { tm.lChildToLeftSib(AB, nullptr); }, "lChildToLeftSib: no node was given"},
        {[&] { tm.lChildToLeftSib(AB, foreign); }, "does not belong to this tree"},
        {[&] { tm.lChildToLeftSib(A, D); }, "at least two children"},
        {[&] { tm.lChildToLeftSib(R, D); }, "at least two children"},
        {[&] { tm.lChildToLeftSib(sub, B); }, "inside the clade to be moved"},
        {[&] { tm.lChildToLeftSib(AB, R); }, "has no parent"},
        {[&] { tm.lChildToLeftSib(sub, sub); }, "root tip must keep a single child"},
        {[&] { tm.rChildToRightSib(sub, D); }, "inside the clade to be moved"},
        {[&] { tm.rChildToRightSib(D, A); }, "at least two children"},
        {[&] { tm.rChildToRightSib(sub, sub); }, "root tip must keep a single child"},
        {[&] { tm.swapSibsWithParentSibs(nullptr); }, "no node was given"},
        {[&] { tm.swapSibsWithParentSibs(sub); }, "no grandparent"},
        {[&] { tm.swapSibsWithParentSibs(R); }, "no grandparent"},
        {[&] { tm.swapSibsWithParentSibs(AB); }, "root tip must keep a single child"},
        {[&] { tm.swapSibsWithParentSibs(foreign); }, "does not belong to this tree"},
        {[&] { tm.swapNodes(AB, B); }, "ancestor"},
        {[&] { tm.swapNodes(byName(*t, "C"), AB); }, "ancestor"},
        {[&] { tm.swapNodes(R, D); }, "ancestor"},
        {[&] { tm.swapNodes(A, foreign); }, "does not belong to this tree"},
        {[&] { tm.swapNodes(nullptr, A); }, "no node was given"},
        {[&] { tm.moveSubtree(D, R, nullptr); }, "top node"},
        {[&] { tm.moveSubtree(B, AB, nullptr); }, "inside the clade"},
        {[&] { tm.moveSubtree(AB, AB, nullptr); }, "inside the clade"},
        {[&] { tm.moveSubtree(R, D, nullptr); }, "root tip must keep a single child"},
        {[&] { tm.moveSubtree(AB, D, B); }, "must be a child of the new parent"},
        {[&] { tm.moveSubtree(AB, A, A); }, "must be a child of the new parent"},
        {[&] { tm.moveSubtree(AB, foreign, nullptr); }, "does not belong to this tree"},
        {[&] { tm.moveSubtree(nullptr, A, nullptr); }, "no node was given"},
    };
    for (const auto& c : cases) {
        std::string msg;
        try {
            c.first();
            ADD_FAILURE() << "no XPhylogeny for case expecting: " << c.second;
        } catch (const XPhylogeny& e) {
            msg = e.what();
        }
        EXPECT_NE(msg.find(c.second), std::string::npos) << msg;
        // Stops at the first changed tree, because the next cases are meant for the original
        // shape.
        ASSERT_TRUE(snapshot(R) == before) << c.second;
        expectMatches(*t, before);
    }
    EXPECT_EQ(t->makeNewick(3), text);
}

} // namespace
