/*
 * Exposes the multivariate normal distribution to Python, built by default, from two vectors of
 * doubles or as a copy. The shared helper supplies the common multivariate methods.
 */
#include <boost/python.hpp>

#include "probdist/MVNormalDistribution.hpp"
#include "probdist/python/MultivariateWrap.hpp"
#include "probdist/python/wrappers.hpp"

void wrap_MVNormalDist()
{
    using namespace boost::python;
    using velmora::MVNormalDistribution;
    typedef velmora::MultivariateProbabilityDistribution MPD;
    class_<MVNormalDistribution, bases<MPD> > c("MVNormalDistBase", init<>());
    c.def(init<const std::vector<double>&, const std::vector<double>&>())
        .def(init<const MVNormalDistribution&>());
    // The helper omits the text methods, so they are bound here, through the interface.
    c.def("__str__", &MPD::getDistDescription)
        .def("__repr__", &MPD::getDistDescription)
        .def("fit", &MVNormalDistribution::fit)
        .def("debugMVNorm", &MVNormalDistribution::debugMVNorm);
    velmora::python::defMultivariateMethods(c);
}
