/*
 * Exposes NCL's tree descriptions, and vectors of them, to Python. Leaving out noncopyable
 * registers by-value conversion for both classes, which the reader's getTrees needs to return its
 * copy.
 */
#include <boost/python.hpp>

#include <string>
#include <vector>

#include "ncl/nxstreesblock.h"

namespace bp = boost::python;

namespace {

typedef std::vector<NxsFullTreeDescription> VecFullTreeDescription;

std::string getName(const NxsFullTreeDescription& t) { return t.GetName(); }
std::string getNewick(const NxsFullTreeDescription& t) { return t.GetNewick(); }
bool isRooted(const NxsFullTreeDescription& t) { return t.IsRooted(); }
std::size_t size(const VecFullTreeDescription& v) { return v.size(); }

} // namespace

void wrap_FullTreeDescription()
{
    bp::class_<NxsFullTreeDescription>("FullTreeDescription", bp::init<const NxsFullTreeDescription&>())
        .def("getName", &getName)
        .def("getNewick", &getNewick)
        .def("isRooted", &isRooted);

    // Iteration copies each element, so a description taken from the loop stays valid after the
    // vector is gone.
    bp::class_<VecFullTreeDescription>("VecFullTreeDescription", bp::no_init)
        .def("__iter__", bp::iterator<VecFullTreeDescription, bp::return_value_policy<bp::copy_non_const_reference> >())
        .def("size", &size);
}
