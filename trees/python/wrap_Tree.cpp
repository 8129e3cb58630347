/*
 * Exposes Tree to Python as TreeBase, mostly by binding its members directly. Small functions
 * stand in where Python needs a fixed argument, a plain node pointer or a check on the node passed
 * in. Nodes handed out stay owned by the tree, and return_internal_reference keeps the tree object
 * alive for as long as Python holds one of them.
 */
#include <boost/python.hpp>

#include "trees/Tree.hpp"

namespace {

using namespace boost::python;
using velmora::Tree;
using velmora::TreeNode;

TreeNode* firstPreorder(Tree& t) { return t.getFirstPreorder(); }
TreeNode* firstPostorder(Tree& t) { return t.getFirstPostorder(); }

// clear() from Python keeps the nodes for reuse; forget() is its own method.
void clearTree(Tree& t) { t.clear(false); }

// Accepts a start node only if climbing its parent links ends at this tree's first preorder node,
// so that a walk is not begun in one tree on behalf of another.
void refreshPreorder(Tree& t, TreeNode* start)
{
    // None from Python arrives as a null pointer; it skips the check and is passed on as it is.
    if (start) {
        // If C has parent B and B has parent A, starting at C stops at A, the node without a
        // parent. A node with no parent is its own top, so a spare or free-standing node fails the
        // comparison below.
        const TreeNode* top = start;
        while (top->getParent())
            top = top->getParent();
        if (top != t.getFirstPreorder())
            throw XPhylogeny("refreshPreorder: the node given does not belong to this tree");
    }
    t.refreshPreorder(start);
}

// Serves the call without arguments; Boost.Python picks between the two refreshPreorder entries by
// the number of arguments.
void refreshWholePreorder(Tree& t) { t.refreshPreorder(nullptr); }

} // namespace

void wrap_Tree()
{
    // With noncopyable, Boost.Python registers no by-value conversion, which would need to copy a
    // Tree; Python shares the object through the shared_ptr holder instead.
    class_<Tree, boost::shared_ptr<Tree>, boost::noncopyable>("TreeBase", init<>())
        .def("getNNodes", &Tree::getNNodes)
        .def("getNTips", &Tree::getNTips)
        .def("getNObservables", &Tree::getNObservables)
        .def("getNInternals", &Tree::getNInternals)
        .def("getFirstPreorder", &firstPreorder, return_internal_reference<>())
        .def("getFirstPostorder", &firstPostorder, return_internal_reference<>())
        .def("isRooted", &Tree::isRooted)
        .def("isPolytomous", &Tree::isPolytomous)
        .def("setRootedness", &Tree::setRootedness)
        .def("hasEdgeLens", &Tree::hasEdgeLens)
        .def("forget", &Tree::forget)
        .def("clear", &clearTree)
        .def("refreshPreorder", &refreshWholePreorder)
        .def("refreshPreorder", &refreshPreorder)
        .def("tipNumbersSetUsingNames", &Tree::tipNumbersSetUsingNames)
        .def("findTipByName", &Tree::findTipByName)
        .def("debugMode", &Tree::debugMode)
        .def("GetNInternalsAllocated", &Tree::GetNInternalsAllocated)
        .def("rerootAtTip", &Tree::rerootAtTip)
        .def("rerootAtThisTip", &Tree::rerootAtThisTip)
        .def("rerootAtThisInternal", &Tree::rerootAtThisInternal)
        .def("buildFromString", &Tree::buildFromString)
        .def("makeNewick", &Tree::makeNewick)
        .def("makeNewickForRefDist", &Tree::makeNewickForRefDist)
        .def("makeNumberedNewick", &Tree::makeNumberedNewick)
        .def("edgeLenSum", &Tree::edgeLenSum)
        .def("edgeLens", &Tree::edgeLens)
        .def("keyToEdges", &Tree::keyToEdges)
        .def("replaceEdgeLens", &Tree::replaceEdgeLens)
        .def("robinsonFoulds", &Tree::robinsonFoulds)
        .def("buildTreeID", &Tree::buildTreeID)
        .def("setAllEdgeLens", &Tree::setAllEdgeLens)
        .def("debugWalkTree", &Tree::debugWalkTree)
        .def("debugCheckTree", &Tree::debugCheckTree)
        .def("debugListTree", &Tree::debugListTree)
        .def("stripNodeNames", &Tree::stripNodeNames)
        .def("rectifyNumbers", &Tree::rectifyNumbers)
        .def("rectifyNames", &Tree::rectifyNames)
        .def("selectAllNodes", &Tree::selectAllNodes)
        .def("unselectAllNodes", &Tree::unselectAllNodes)
        .def("calcTotalHeight", &Tree::calcTotalHeight)
        .def("here", &Tree::here)
        .def("recalcAllSplits", &Tree::recalcAllSplits)
        .def("ladderize", &Tree::ladderize)
        .def("deroot", &Tree::deroot);
}
