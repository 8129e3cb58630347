#include <boost/python.hpp>

#include "mcmc/TreeLengthDistribution.hpp"
#include "trees/TreeManip.hpp"

namespace {

using namespace boost::python;
using velmora::TreeManip;
using velmora::TreeNode;

TreeNode* nodeArgument(const object& o, const char* which)
{
    if (o.is_none())
        return nullptr;
    extract<TreeNode*> x(o);
    if (!x.check()) {
        PyErr_Format(PyExc_TypeError, "addRightChild: the %s must be a TreeNodeBase", which);
        throw_error_already_set();
    }
    return x();
}

// The tree frees the nodes it links. A node made in Python is owned by its
// Python object, and a node without a parent that Python can reach is the top
// or a spare node of some tree (Python has no way to detach a subtree), so
// linking either would let two owners free it: both are refused.
void addRightChild(TreeManip& tm, const object& parent, const object& child)
{
    TreeNode* c = nodeArgument(child, "child");
    if (c && extract<boost::shared_ptr<TreeNode>&>(child).check())
        throw XPhylogeny("addRightChild: the child is a node made outside the tree; a tree links only nodes "
                         "that it owns");
    if (c && !c->getParent())
        throw XPhylogeny("addRightChild: the child is not a detached subtree of this tree");
    tm.addRightChild(nodeArgument(parent, "parent"), c);
}

} // namespace

void wrap_TreeManip()
{
    class_<TreeManip>("TreeManipBase", init<velmora::TreeShPtr>())
        .def("buildTreeFromSplitVector", &TreeManip::buildTreeFromSplitVector)
        .def("starTree", &TreeManip::starTree)
        .def("randomTree", &TreeManip::randomTree)
        .def("equiprobTree", &TreeManip::equiprobTree)
        .def("buildEquiprobTree", &TreeManip::buildEquiprobTree)
        .def("setRandomEdgeLensFromTreeLengthDist", &TreeManip::setRandomEdgeLensFromTreeLengthDist)
        .def("setRandomEdgeLens", &TreeManip::setRandomEdgeLens)
        .def("setRandomInternalExternalEdgeLens", &TreeManip::setRandomInternalExternalEdgeLens)
        .def("deleteRandomInternalEdge", &TreeManip::deleteRandomInternalEdge)
        .def("addRightChild", &addRightChild);
}
