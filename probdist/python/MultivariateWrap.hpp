#ifndef VELMORA_PROBDIST_PYTHON_MULTIVARIATEWRAP_HPP
#define VELMORA_PROBDIST_PYTHON_MULTIVARIATEWRAP_HPP

#include <boost/python.hpp>

#include "probdist/MultivariateProbabilityDistribution.hpp"
#include "probdist/python/KeepInstalledLot.hpp"

namespace velmora {
namespace python {

// The methods that every multivariate class binds (all but __str__ and __repr__, whose
// text differs by class). Virtual operations are bound through the interface, so a call
// reaches the object's own implementation. A generator installed from Python is only
// borrowed by the distribution, so the distribution's Python object keeps it alive.
template <class D, class... Rest>
void defMultivariateMethods(boost::python::class_<D, Rest...>& c)
{
    namespace bp = boost::python;
    typedef MultivariateProbabilityDistribution MPD;
    c.def("isDiscrete", &MPD::isDiscrete)
        .def("getDistName", &MPD::getDistName)
        .def("setLot", &MPD::setLot, KeepInstalledLot())
        .def("setSeed", &MPD::setSeed)
        .def("resetLot", &MPD::resetLot, ReleaseInstalledLot())
        .def("getMean", &MPD::getMean)
        .def("getVar", &MPD::getVar)
        .def("getStdDev", &MPD::getStdDev)
        .def("approxCDF", &MPD::approxCDF)
        .def("sample", &MPD::sample)
        .def("getLnPDF", &MPD::GetLnPDF)
        .def("getRelativeLnPDF", &MPD::getRelativeLnPDF)
        .def("setMeanAndVariance", &MPD::SetMeanAndVariance)
        .def("getVarCovarMatrix", &MPD::getVarCovarMatrix)
        .def("getNParams", &MPD::getNParams)
        .def("clone", &D::clone, bp::return_value_policy<bp::manage_new_object>())
        .def("cloneAndSetLot", &D::cloneAndSetLot,
             bp::return_value_policy<bp::manage_new_object, bp::with_custodian_and_ward_postcall<0, 2> >());
}

} // namespace python
} // namespace velmora

#endif
