// The structure stamp, by which a likelihood knows that the arrays on a tree
// may be stale: every operation that changes the topology, the rooting, the
// nodes (linked or spare) or the tip numbers moves it; edge lengths, walks,
// counts and text do not.
#include "trees/TreeManip.hpp"

#include "probdist/ExponentialDistribution.hpp"
#include "probdist/Lot.hpp"
#include "trees/Tree.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace velmora;

namespace {

// Six tips whose names are their numbers, 0 to 5. The cases rely on this shape: 1 and 4 share a
// parent, 3 and 5 share another, and 2 is the sibling of that second pair's parent.
const char* const kNewick = "(0:0.1,(1:0.2,4:0.15):0.05,(2:0.05,(3:0.3,5:0.2):0.1):0.07)";

// Gives nullptr for a number the tree lacks. The cases use the result unchecked, so they must ask
// for 0 to 5 and do so while the tip is still linked.
TreeNode* tip(Tree& t, unsigned n)
{
    return t.findTipByNumber(n);
}

// One operation with the label that a failure reports. Both arguments refer to the same tree, so
// op can use either interface.
struct Case {
    const char* what;
    std::function<void(Tree&, TreeManip&)> op;
};

// Runs each case on a newly built tree, so no case sees what another did. The stamp is read after
// the build and after the TreeManip is made, which leaves op as the only possible cause of a
// difference; moves says whether one is expected.
void expectStamp(const std::vector<Case>& cases, bool moves)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TreeShPtr t(new Tree());
        t->buildFromString(kNewick, true);
        TreeManip m(t);
        const Tree::Stamp before = t->getStructureStamp();
        c.op(*t, m);
        EXPECT_EQ(t->getStructureStamp() != before, moves);
    }
}

} // namespace

TEST(StructureStamp, MovesWithEveryStructuralChange)
{
    // The lambdas capture lot and dist by reference, so both must outlive the expectStamp call.
    // The cases share one generator, so adding or moving a case that draws from it changes the
    // draws of those after it.
    LotShPtr lot(new Lot(3));
    ProbDistShPtr dist(new ExponentialDistribution(2.0));
    const std::vector<Case> cases = {
        {"rerootAtTip", [](Tree& t, TreeManip&) { t.rerootAtTip(3); }},
        {"rerootAtThisInternal", [](Tree& t, TreeManip&) { t.rerootAtThisInternal(tip(t, 3)->getParent()); }},
        {"detachSubtree", [](Tree& t, TreeManip& m) {
             TreeNode* s = tip(t, 1);
             // storeTipNode moves the stamp as well and would hide a detachSubtree that did not,
             // so this case compares around the one call before handing the loose tip back to the
             // tree.
             const Tree::Stamp before = t.getStructureStamp();
             m.detachSubtree(s);
             EXPECT_NE(t.getStructureStamp(), before);
             t.storeTipNode(s);
         }},
        {"insertSubtree", [](Tree& t, TreeManip& m) {
             TreeNode* s = tip(t, 2)->getParent();
             TreeNode* u = tip(t, 1)->getParent();
             t.detachSubtree(s);
             // Detaching has already moved the stamp. Reading it again here makes the inner check
             // speak for insertSubtree alone, since the outer one would pass in either case.
             const Tree::Stamp before = t.getStructureStamp();
             m.insertSubtree(s, u, 0, nullptr);
             EXPECT_NE(t.getStructureStamp(), before);
         }},
        {"deleteLeaf", [](Tree& t, TreeManip& m) { m.deleteLeaf(tip(t, 4), false); }},
        {"deleteRandomInternalEdge", [&](Tree&, TreeManip& m) { m.deleteRandomInternalEdge(lot); }},
        {"swapNodes", [](Tree& t, TreeManip& m) { m.swapNodes(tip(t, 1), tip(t, 3)); }},
        {"swapSibsWithParentSibs", [](Tree& t, TreeManip& m) { m.swapSibsWithParentSibs(tip(t, 3)); }},
        {"moveSubtree", [](Tree& t, TreeManip& m) { m.moveSubtree(tip(t, 1)->getParent(), tip(t, 3), nullptr); }},
        {"lChildToLeftSib", [](Tree& t, TreeManip& m) {
             TreeNode* u = tip(t, 3)->getParent();
             m.lChildToLeftSib(u, u);
         }},
        {"rChildToRightSib", [](Tree& t, TreeManip& m) {
             TreeNode* u = tip(t, 3)->getParent();
             m.rChildToRightSib(u, u);
         }},
        {"addRightChild", [](Tree& t, TreeManip& m) {
             TreeNode* s = tip(t, 5);
             t.detachSubtree(s);
             // As with insertSubtree, the reading is taken after the preparatory detach so that
             // addRightChild has to move the stamp itself.
             const Tree::Stamp before = t.getStructureStamp();
             m.addRightChild(tip(t, 1)->getParent(), s);
             EXPECT_NE(t.getStructureStamp(), before);
         }},
        {"buildFromString", [](Tree& t, TreeManip&) { t.buildFromString(kNewick, true); }},
        {"clear", [](Tree& t, TreeManip&) { t.clear(); }},
        {"forget", [](Tree& t, TreeManip&) {
             // The nodes must be gathered first: after forget the tree no longer leads to them,
             // and the test has to delete them itself.
             std::vector<TreeNode*> nodes;
             for (TreeNode* nd = t.getFirstPreorder(); nd; nd = nd->getNextPreorder())
                 nodes.push_back(nd);
             t.forget(); // the nodes are no longer the tree's
             for (TreeNode* nd : nodes)
                 delete nd;
         }},
        {"starTree", [](Tree&, TreeManip& m) { m.starTree(6, ProbDistShPtr()); }},
        {"randomTree", [&](Tree&, TreeManip& m) { m.randomTree(6, lot, dist, false); }},
        {"buildEquiprobTree", [&](Tree&, TreeManip& m) { m.buildEquiprobTree(6, lot); }},
        {"buildTreeFromSplitVector", [](Tree&, TreeManip& m) { m.buildTreeFromSplitVector({"-**---"}, ProbDistShPtr()); }},
        {"deroot", [](Tree& t, TreeManip&) {
             TreeNode* four = tip(t, 4);
             t.detachSubtree(four); // leaves 1 the only child of its parent
             t.storeTipNode(four);
             // Detaching and storing tip 4 each move the stamp, so the reading waits until both
             // are done. What remains is a parent with a single child, for which deroot is
             // expected to return 1.
             const Tree::Stamp before = t.getStructureStamp();
             EXPECT_EQ(t.deroot(), 1u);
             EXPECT_NE(t.getStructureStamp(), before);
         }},
        {"ladderize", [](Tree& t, TreeManip&) { t.ladderize(false); }},
        {"setAllEdgeLens", [](Tree& t, TreeManip&) { t.setAllEdgeLens(0.3); }},
        {"replaceEdgeLens", [](Tree& t, TreeManip&) { t.replaceEdgeLens(t.edgeLens()); }},
        {"setRandomEdgeLens", [&](Tree&, TreeManip& m) { m.setRandomEdgeLens(dist); }},
        {"rectifyNumbers", [](Tree& t, TreeManip&) { t.rectifyNumbers({"5", "4", "3", "2", "1", "0"}); }},
        {"setRootedness", [](Tree& t, TreeManip&) { t.setRootedness(!t.isRooted()); }},
        {"getNewNode", [](Tree& t, TreeManip&) {
             // A spare is stored first so that getNewNode has one to hand out. Storing moves the
             // stamp too, hence the reading between the two calls, and the node goes back at the
             // end so that it is not leaked.
             t.storeInternalNode(new TreeNode());
             const Tree::Stamp before = t.getStructureStamp();
             TreeNode* nd = t.getNewNode(); // the spare
             EXPECT_NE(t.getStructureStamp(), before);
             t.storeInternalNode(nd);
         }},
        {"storeInternalNode", [](Tree& t, TreeManip&) { t.storeInternalNode(new TreeNode()); }},
        {"storeTipNode", [](Tree& t, TreeManip&) { t.storeTipNode(new TreeNode()); }},
        {"deleteStoredNodes", [](Tree& t, TreeManip&) { t.deleteStoredNodes(); }},
    };
    expectStamp(cases, true);
}

TEST(StructureStamp, StaysForOneLengthWalksAndText)
{
    // Setting one length on a node leaves the stamp alone, whereas the tree-wide setAllEdgeLens,
    // replaceEdgeLens and setRandomEdgeLens are among the moving cases above. Likewise
    // rectifyNumbers and setRootedness appear in both lists: they move the stamp when they change
    // something and leave it when the order or flag is already as asked.
    const std::vector<Case> cases = {
        {"setEdgeLen", [](Tree& t, TreeManip&) { tip(t, 2)->setEdgeLen(0.9); }},
        {"walks and counts", [](Tree& t, TreeManip&) {
             // The results are ignored, because only a side effect on the stamp would matter here.
             t.refreshPreorder();
             t.getNTips();
             t.getNInternals();
             t.getFirstPostorder();
             t.findTipByName("3");
         }},
        {"splits and text", [](Tree& t, TreeManip&) {
             t.recalcAllSplits(6);
             t.buildTreeID();
             t.makeNewick(5);
             t.keyToEdges();
         }},
        {"names", [](Tree& t, TreeManip&) { t.rectifyNames({"a", "b", "c", "d", "e", "f"}); }},
        {"numbers unchanged", [](Tree& t, TreeManip&) { t.rectifyNumbers({"0", "1", "2", "3", "4", "5"}); }},
        {"setRootedness unchanged", [](Tree& t, TreeManip&) { t.setRootedness(t.isRooted()); }},
    };
    expectStamp(cases, false);
}
