#include <boost/python.hpp>

#include "likelihood/InternalData.hpp"
#include "likelihood/TipData.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"

namespace {

using namespace boost::python;
using velmora::Split;
using velmora::TreeNode;

// Navigation hands out the linked node itself; the result keeps the node it
// came from (and so, in turn, its tree) alive. A null link becomes None.
TreeNode* leftChild(TreeNode& nd) { return nd.getLeftChild(); }
TreeNode* rightSib(TreeNode& nd) { return nd.getRightSib(); }
TreeNode* parent(TreeNode& nd) { return nd.getParent(); }
TreeNode* nextPreorder(TreeNode& nd) { return nd.getNextPreorder(); }
TreeNode* nextPostorder(TreeNode& nd) { return nd.getNextPostorder(); }
Split& split(TreeNode& nd) { return nd.getSplit(); }
// The likelihood's data on the node (classes of _Sorvanta); None when absent.
velmora::TipData* tipData(TreeNode& nd) { return nd.getTipData(); }
velmora::InternalData* internalData(TreeNode& nd) { return nd.getInternalData(); }

void setEdgeLen(TreeNode& nd, double x)
{
    velmora::Tree::checkEdgeLen(x, "setEdgeLen");
    nd.setEdgeLen(x);
}

} // namespace

void wrap_TreeNode()
{
    // Copyable: the by-value converter serves the node vectors of _Brastel;
    // a copy takes none of the node's data.
    class_<TreeNode, boost::shared_ptr<TreeNode> >("TreeNodeBase", init<>())
        .def("getSplit", &split, return_internal_reference<>())
        .def("getSupport", &TreeNode::getSupport)
        .def("setSupport", &TreeNode::setSupport)
        .def("getX", &TreeNode::getX)
        .def("getY", &TreeNode::getY)
        .def("setX", &TreeNode::setX)
        .def("setY", &TreeNode::setY)
        .def("isSelected", &TreeNode::isSelected)
        .def("selectNode", &TreeNode::selectNode)
        .def("unselectNode", &TreeNode::unselectNode)
        .def("isRoot", &TreeNode::isRoot)
        .def("isTip", &TreeNode::isTip)
        .def("isInternal", &TreeNode::isInternal)
        .def("getLeftChild", &leftChild, return_internal_reference<>())
        .def("getRightSib", &rightSib, return_internal_reference<>())
        .def("getParent", &parent, return_internal_reference<>())
        .def("getNodeNumber", &TreeNode::getNodeNumber)
        .def("getNodeName", &TreeNode::getNodeName, return_value_policy<copy_const_reference>())
        .def("setNodeName", &TreeNode::setNodeName)
        .def("getEdgeLen", &TreeNode::getEdgeLen)
        .def("setEdgeLen", &setEdgeLen)
        .def("getNextPreorder", &nextPreorder, return_internal_reference<>())
        .def("getNextPostorder", &nextPostorder, return_internal_reference<>())
        .def("getTipData", &tipData, return_internal_reference<>())
        .def("getInternalData", &internalData, return_internal_reference<>());
}
