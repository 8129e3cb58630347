#ifndef VELMORA_PROBDIST_PYTHON_UNIVARIATEWRAP_HPP
#define VELMORA_PROBDIST_PYTHON_UNIVARIATEWRAP_HPP

#include <boost/python.hpp>

#include "probdist/AdHocDensity.hpp"
#include "probdist/python/KeepInstalledLot.hpp"
#include "probdist/Lot.hpp"
#include "probdist/ProbabilityDistribution.hpp"

namespace velmora {
namespace python {

// Python bases of most univariate classes; the discrete ones list only the interface.
typedef boost::python::bases<ProbabilityDistribution, AdHocDensity> DistAndDensityBases;

// The methods that every univariate class binds. Virtual operations are bound
// through the interface, so a call reaches the object's own implementation.
// A generator installed from Python is kept alive by the distribution's Python
// object (the distribution only borrows it), so dropping the last Python
// reference to the LotBase cannot leave the distribution drawing from freed memory.
template <class D, class... Rest>
void defUnivariateMethods(boost::python::class_<D, Rest...>& c)
{
    namespace bp = boost::python;
    typedef ProbabilityDistribution PD;
    c.def("isDiscrete", &PD::isDiscrete)
        .def("getDistName", &PD::getDistName)
        .def("__str__", &PD::getDistDescription)
        .def("__repr__", &PD::getDistDescription)
        .def("setLot", &PD::setLot, KeepInstalledLot())
        .def("setSeed", &PD::setSeed)
        .def("resetLot", &PD::resetLot, ReleaseInstalledLot())
        .def("getMean", &PD::getMean)
        .def("getVar", &PD::getVar)
        .def("getStdDev", &PD::getStdDev)
        .def("getCDF", &PD::getCDF)
        .def("sample", &PD::sample)
        .def("getLnPDF", &PD::GetLnPDF)
        .def("getRelativeLnPDF", &PD::getRelativeLnPDF)
        .def("setMeanAndVariance", &PD::SetMeanAndVariance)
        .def("clone", &D::clone, bp::return_value_policy<bp::manage_new_object>())
        .def("cloneAndSetLot", &D::cloneAndSetLot,
             bp::return_value_policy<bp::manage_new_object, bp::with_custodian_and_ward_postcall<0, 2> >());
}

} // namespace python
} // namespace velmora

#endif
