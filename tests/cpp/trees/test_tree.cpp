/*
 * Checks that a tree stays whole while it is read from Newick text, cleared, searched, rerooted,
 * cut and rejoined, or interrupted by a failed allocation. The central check compares two walks of
 * the same nodes: threadOf follows the stored preorder and postorder pointers, linkPreorder uses
 * only child and sibling links, and the two must agree after a restructuring. Other tests compare
 * Newick text before and after a refused call, or follow who owns the nodes. The out-of-memory
 * test arms a global countdown just before the operation and disarms it before checking anything.
 */
#include "trees/Tree.hpp"
#include "trees/TreeManip.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "trees/allocation_failure.hpp"

using velmora::Tree;
using velmora::TreeNode;

namespace {

// Returns the first node in preorder with this name, or nullptr. It does not check that the node
// is a tip, so an internal node's name would match as well.
TreeNode* tipNamed(Tree& t, const std::string& name)
{
    for (TreeNode* nd = t.getFirstPreorder(); nd; nd = nd->getNextPreorder())
        if (nd->getNodeName() == name)
            return nd;
    return nullptr;
}

std::vector<std::string> childNames(TreeNode* nd)
{
    std::vector<std::string> v;
    for (TreeNode* c = nd->getLeftChild(); c; c = c->getRightSib())
        v.push_back(c->getNodeName());
    return v;
}

// The thread as it stands, both directions, from the first node.
std::vector<TreeNode*> threadOf(Tree& t)
{
    std::vector<TreeNode*> v;
    TreeNode* first = t.getFirstPreorder();
    TreeNode* prev = nullptr;
    for (TreeNode* nd = first; nd; nd = nd->getNextPreorder()) {
        // The postorder thread must be the exact reverse of the preorder one, so each node's
        // postorder successor is the node visited just before it. The first node has no
        // predecessor and is skipped.
        if (nd != first) {
            EXPECT_EQ(nd->getNextPostorder(), prev);
        }
        v.push_back(nd);
        prev = nd;
    }
    // The last node in preorder starts the postorder; for an empty tree both are null.
    EXPECT_EQ(t.getFirstPostorder(), prev);
    return v;
}

// Preorder of the links alone, with an explicit stack.
std::vector<TreeNode*> linkPreorder(TreeNode* top)
{
    std::vector<TreeNode*> v, stack{top};
    while (!stack.empty()) {
        TreeNode* nd = stack.back();
        stack.pop_back();
        v.push_back(nd);
        std::vector<TreeNode*> kids;
        for (TreeNode* c = nd->getLeftChild(); c; c = c->getRightSib())
            kids.push_back(c);
        // Children go onto the stack right to left, so the leftmost is popped first and its whole
        // subtree is visited before its siblings.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            stack.push_back(*it);
    }
    return v;
}

} // namespace

TEST(Tree, EmptyTree)
{
    Tree t;
    EXPECT_EQ(t.getNTips(), 0u);
    EXPECT_EQ(t.getNInternals(), 0u);
    EXPECT_EQ(t.getNNodes(), 0u);
    EXPECT_EQ(t.getNObservables(), 0u);
    EXPECT_EQ(t.getFirstPreorder(), nullptr);
    t.setRootedness(true);
    EXPECT_EQ(t.getNObservables(), 4294967295u);
    EXPECT_EQ(t.makeNewick(5), "");
    EXPECT_EQ(XPhylogeny().what(), std::string("Phylogeny module"));
    EXPECT_EQ(XPhylogeny("x").what(), std::string("x"));
}

TEST(Tree, ClearStoresNodesForgetDoesNot)
{
    Tree t;
    // five tips (root A included) and three internal nodes
    t.buildFromString("(A,B,(C,(D,E)))", false);
    EXPECT_EQ(t.getNTips(), 5u);
    EXPECT_EQ(t.getNInternals(), 3u);
    t.clear();
    EXPECT_EQ(t.GetNInternalsAllocated(), 3u);
    EXPECT_EQ(t.getFirstPreorder(), nullptr);

    t.buildFromString("(A,B,(C,(D,E)))", false); // takes the three internals back
    // The count covers internal nodes in use as well as stored ones: it was 3 with all of them
    // stored and is 3 with all of them linked. A build that ignored the store would raise it to 6.
    EXPECT_EQ(t.GetNInternalsAllocated(), 3u);
    // The pointers have to be collected before forget, which drops the tree's hold on them.
    std::vector<TreeNode*> nodes = threadOf(t);
    t.forget();
    EXPECT_EQ(t.GetNInternalsAllocated(), 0u);
    for (TreeNode* nd : nodes) // no longer owned by the tree
        delete nd;

    t.setRootedness(true);
    t.clear();
    EXPECT_TRUE(t.isRooted());
}

TEST(Tree, FindTips)
{
    Tree t;
    t.buildFromString("(A,B,(C,D)X)", false);
    // Tips are numbered from 0 in the order they are read: A 0, B 1, C 2, D 3.
    EXPECT_EQ(t.findTipByName("C"), 2u);
    // X names an internal node, so the tip search misses it and returns the largest 32-bit
    // unsigned value as its not-found result.
    EXPECT_EQ(t.findTipByName("X"), 4294967295u);
    ASSERT_NE(t.findTipByNumber(3), nullptr);
    EXPECT_EQ(t.findTipByNumber(3)->getNodeName(), "D");
    EXPECT_EQ(t.findTipByNumber(9), nullptr);
}

TEST(Tree, RerootWorkedExample)
{
    // top A -> X; X has B and Y; Y has C and D
    Tree t;
    t.buildFromString("(A:1,B:2,(C:3,D:4)Y:5)X", false);
    t.rerootAtThisTip(tipNamed(t, "C"));
    TreeNode* c = t.getFirstPreorder();
    EXPECT_EQ(c->getNodeName(), "C");
    EXPECT_TRUE(c->isRoot());
    EXPECT_EQ(childNames(c), std::vector<std::string>{"Y"});
    TreeNode* y = c->getLeftChild();
    // Along the path to the new root each former parent becomes the rightmost child: Y keeps D and
    // gains X, and X keeps B and gains A.
    EXPECT_EQ(childNames(y), (std::vector<std::string>{"D", "X"}));
    TreeNode* x = y->getLeftChild()->getRightSib();
    EXPECT_EQ(childNames(x), (std::vector<std::string>{"B", "A"}));
    // each edge keeps its length on its new lower node
    EXPECT_EQ(y->getEdgeLen(), 3.0);
    EXPECT_EQ(y->getLeftChild()->getEdgeLen(), 4.0);
    EXPECT_EQ(x->getEdgeLen(), 5.0);
    EXPECT_EQ(x->getLeftChild()->getEdgeLen(), 2.0);
    EXPECT_EQ(x->getLeftChild()->getRightSib()->getEdgeLen(), 1.0);
    EXPECT_EQ(threadOf(t), linkPreorder(c));

    t.rerootAtThisInternal(x);
    EXPECT_EQ(t.getFirstPreorder(), x);
    EXPECT_TRUE(x->isInternalRoot());
    EXPECT_EQ(childNames(x), (std::vector<std::string>{"B", "A", "Y"}));
    t.rerootAtTip(0); // A
    EXPECT_EQ(t.makeNewick(1), "(A:1.0,B:2.0,(D:4.0,C:3.0)Y:5.0)X");
}

TEST(Tree, RerootRefusesNodesItCannotUse)
{
    Tree t, other;
    t.buildFromString("(A,B,(C,D))", false);
    // The second tree has the same names and shape, so refusing its tip C shows that membership
    // goes by the node itself, not by its name.
    other.buildFromString("(A,B,(C,D))", false);
    const std::string before = t.makeNewick(5);

    auto message = [&](auto f) {
        try {
            f();
        } catch (const XPhylogeny& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    // The first node in preorder is the root tip A, and its left child is the internal node below
    // it.
    TreeNode* internal = t.getFirstPreorder()->getLeftChild();
    EXPECT_EQ(message([&] { t.rerootAtTip(9); }), "there is no tip node having number 9");
    EXPECT_NE(message([&] { t.rerootAtThisTip(internal); }).find("internal node"), std::string::npos);
    EXPECT_NE(message([&] { t.rerootAtThisTip(nullptr); }).find("no node"), std::string::npos);
    EXPECT_NE(message([&] { t.rerootAtThisTip(tipNamed(other, "C")); }).find("does not belong"), std::string::npos);
    TreeNode loose;
    EXPECT_NE(message([&] { t.rerootAtThisInternal(&loose); }).find("does not belong"), std::string::npos);
    EXPECT_NE(message([&] { t.rerootAtThisInternal(tipNamed(t, "C")); }).find("is a tip"), std::string::npos);
    EXPECT_NE(message([&] { t.rerootAtThisInternal(t.getFirstPreorder()); }).find("root tip"), std::string::npos);
    EXPECT_EQ(t.makeNewick(5), before);
    // the root tip itself is already where it should be
    t.rerootAtThisTip(t.getFirstPreorder());
    EXPECT_EQ(t.makeNewick(5), before);
}

TEST(Tree, DetachAndInsertKeepTheThread)
{
    enum Place { First, Last, Middle };
    for (Place place : {First, Last, Middle}) {
        Tree t;
        t.buildFromString("(A,(B,C),(D,E,F),G)", false);
        TreeNode* d = tipNamed(t, "D");
        TreeNode* u = d->getParent();
        TreeNode* clade = tipNamed(t, "B")->getParent();
        t.detachSubtree(clade);
        // The thread is checked between the two steps too, so a fault in detachSubtree is not put
        // down to insertSubtree.
        EXPECT_EQ(threadOf(t), linkPreorder(t.getFirstPreorder()));
        if (place == First)
            t.insertSubtree(clade, u, false, nullptr);
        else if (place == Last)
            t.insertSubtree(clade, u, true, nullptr);
        else
            t.insertSubtree(clade, u, false, tipNamed(t, "E")); // left of E
        // This compares thread and links but not the position asked for, so a clade inserted
        // consistently at the wrong place would still pass.
        EXPECT_EQ(threadOf(t), linkPreorder(t.getFirstPreorder())) << place;
        EXPECT_EQ(t.getNTips(), 7u);
    }
}

// Running out of memory part way through clearing, reading or building must
// leave a tree that is whole (each node linked or stored, never both) and that
// frees every node exactly once.
TEST(Tree, OutOfMemoryLeavesAConsistentTree)
{
    // Builds a fully nested tree of 151 tips, t0 to t150, so that clearing or reading it handles
    // many nodes and a failure can fall part way through.
    std::string text = "(t0";
    for (int i = 1; i < 150; ++i)
        text += ",(t" + std::to_string(i);
    text += ",t150" + std::string(149, ')') + ")";
    for (int op = 0; op < 3; ++op) {
        // k is the number of allocations let through before one fails. Steps of 3 up to 399 sample
        // early and late points; where the operation needs fewer than that, it simply completes.
        for (long k = 0; k < 400; k += 3) {
            auto t = boost::shared_ptr<Tree>(new Tree);
            t->buildFromString(text, false);
            t->clear(false);
            t->buildFromString(text, false);
            velmora::TreeManip tm(t);
            gAllocationsBeforeFailure = k;
            try {
                if (op == 0)
                    t->clear(false);
                else if (op == 1)
                    t->buildFromString("((a,b),(c,d),(e,f))", false);
                else
                    tm.starTree(200, velmora::ProbDistShPtr());
            } catch (const std::bad_alloc&) {
            }
            // The checks below allocate vectors themselves, so the countdown must be off before
            // they run.
            gAllocationsBeforeFailure = -1;
            // An interrupted operation may leave no linked nodes at all, which is allowed; only a
            // tree that has some is compared.
            if (TreeNode* top = t->getFirstPreorder()) {
                EXPECT_EQ(threadOf(*t), linkPreorder(top)) << "op " << op << ", failure after " << k;
                EXPECT_EQ(threadOf(*t).size(), t->getNNodes());
            }
            // Whatever state the failure left, the same tree must still accept a full rebuild and
            // end up with all 151 tips.
            t->buildFromString(text, false);
            EXPECT_EQ(t->getNTips(), 151u);
        }
    }
}
