/*
 * Exposes SubsetProportions to Python as SubsetProportionsBase, default constructed and then
 * filled through either setter.
 */
#include <boost/python.hpp>

#include "probdist/SubsetProportions.hpp"
#include "probdist/python/wrappers.hpp"

// Boost.Python does not convert a returned reference to a vector without a policy;
// copy_const_reference gives Python its own copy, which does not follow later changes.
void wrap_SubsetProportions()
{
    using namespace boost::python;
    using velmora::SubsetProportions;
    // The vectors cross through the converters that _Brastel registers.
    class_<SubsetProportions, boost::shared_ptr<SubsetProportions> >("SubsetProportionsBase", init<>())
        .def("setSubsetProportions", &SubsetProportions::setSubsetProportions)
        .def("setSubsetProportionsFromNumSites", &SubsetProportions::setSubsetProportionsFromNumSites)
        .def("getSubsetProportions", &SubsetProportions::getSubsetProportions,
             return_value_policy<copy_const_reference>())
        .def("getLogProdProportions", &SubsetProportions::getLogProdProportions);
}
