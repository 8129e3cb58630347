/*
 * Exposes RelativeRateDistribution to Python as RelRateDistBase. The class_ object is kept in a
 * named variable so that, after its own constructors and methods, the shared helper can add the
 * common multivariate ones to it.
 */
#include <boost/python.hpp>

#include "probdist/RelativeRateDistribution.hpp"
#include "probdist/python/MultivariateWrap.hpp"
#include "probdist/python/wrappers.hpp"

// bases<> looks up the Python class of the base while c is constructed, so
// wrap_MultivariateProbabilityDistribution must run before this.
void wrap_RelRateDist()
{
    using namespace boost::python;
    using velmora::RelativeRateDistribution;
    // Not a subclass of DirichletDistBase in Python.
    class_<RelativeRateDistribution, bases<velmora::MultivariateProbabilityDistribution> > c("RelRateDistBase",
                                                                                             init<>());
    c.def(init<const std::vector<double>&, const std::vector<double>&>())
        .def(init<const RelativeRateDistribution&>());
    c.def("__str__", &RelativeRateDistribution::getPythonDescription)
        .def("__repr__", &RelativeRateDistribution::getPythonDescription)
        .def("setSubsetProportions", &RelativeRateDistribution::setSubsetProportions);
    velmora::python::defMultivariateMethods(c);
}
