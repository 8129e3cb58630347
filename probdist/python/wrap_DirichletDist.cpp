/*
 * Exposes the Dirichlet distribution to Python, built by default, from a parameter vector or as a
 * copy. The shared helper supplies the common multivariate methods.
 */
#include <boost/python.hpp>

#include "probdist/DirichletDistribution.hpp"
#include "probdist/python/MultivariateWrap.hpp"
#include "probdist/python/wrappers.hpp"

void wrap_DirichletDist()
{
    using namespace boost::python;
    using velmora::DirichletDistribution;
    // The parameter vector crosses through the converters that _Brastel registers.
    class_<DirichletDistribution, bases<velmora::MultivariateProbabilityDistribution> > c("DirichletDistBase",
                                                                                          init<>());
    c.def(init<const std::vector<double>&>()).def(init<const DirichletDistribution&>());
    // The helper leaves out the text methods, and this class binds its own instead of
    // getDistDescription.
    c.def("__str__", &DirichletDistribution::getPythonDescription)
        .def("__repr__", &DirichletDistribution::getPythonDescription);
    velmora::python::defMultivariateMethods(c);
}
