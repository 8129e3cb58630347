/*
 * Builds the Python module by running the four class wrappers and then registering how XPhylogeny
 * reaches Python.
 */
#include <boost/python.hpp>

#include "converters/PyErrors.hpp"
#include "trees/XPhylogeny.hpp"

void wrap_TreeNode();
void wrap_Tree();
void wrap_TreeManip();
void wrap_Split();

namespace {

void translateXPhylogeny(const XPhylogeny& e)
{
    velmora::python::translateToException(e);
}

} // namespace

BOOST_PYTHON_MODULE(_Gaverin)
{
    wrap_TreeNode();
    wrap_Tree();
    wrap_TreeManip();
    wrap_Split();
    // Without a translator, Boost.Python would report the exception as a plain RuntimeError.
    boost::python::register_exception_translator<XPhylogeny>(&translateXPhylogeny);
}
