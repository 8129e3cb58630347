/*
 * Makes SliceSampler usable from Python as SliceSamplerBase. A sampler can be built empty and
 * given its density and generator later through attachFunc and attachRandomNumberGenerator, or
 * built with both at once. The remaining bindings cover sampling, adaptation, settings and
 * diagnostics, and each goes directly to the member function of the same name, so there is no
 * logic here to keep in step.
 */
#include <boost/python.hpp>

#include "probdist/SliceSampler.hpp"
#include "probdist/python/wrappers.hpp"

// Boost.Python looks up argument converters when a call is made, not at registration, so this may
// run before wrap_Lot although a constructor takes a Lot pointer; Lot only has to be registered by
// the time Python makes that call. Taking the address as &SliceSampler::sample works only while
// the name is not overloaded: a second overload makes it ambiguous, and the binding then needs a
// cast to the wanted signature.
void wrap_SliceSampler()
{
    using namespace boost::python;
    using velmora::SliceSampler;
    // The sampler holds its generator and density by shared pointer, which keeps
    // their Python objects alive (a Python-defined density included).
    class_<SliceSampler, velmora::SliceSamplerShPtr>("SliceSamplerBase", init<>())
        .def(init<boost::shared_ptr<velmora::Lot>, velmora::AdHocDensityShPtr>())
        .def("attachFunc", &SliceSampler::attachFunc)
        .def("attachRandomNumberGenerator", &SliceSampler::attachRandomNumberGenerator)
        .def("sample", &SliceSampler::sample)
        .def("debugSample", &SliceSampler::debugSample)
        .def("overrelaxedSample", &SliceSampler::overrelaxedSample)
        .def("debugOverrelaxedSample", &SliceSampler::debugOverrelaxedSample)
        .def("adaptSimple", &SliceSampler::adaptSimple)
        .def("adaptNeal", &SliceSampler::adaptNeal)
        .def("adaptYConditional", &SliceSampler::adaptYConditional)
        .def("calcW", &SliceSampler::calcW)
        .def("getSliceUnitWidth", &SliceSampler::getSliceUnitWidth)
        .def("setSliceUnitWidth", &SliceSampler::setSliceUnitWidth)
        .def("setMaxUnits", &SliceSampler::setMaxUnits)
        .def("useDoublingMethod", &SliceSampler::useDoublingMethod)
        .def("setXValue", &SliceSampler::setXValue)
        .def("getLastSampledXValue", &SliceSampler::getLastSampledXValue)
        .def("getLastSampledYValue", &SliceSampler::getLastSampledYValue)
        .def("getMinX", &SliceSampler::getMinX)
        .def("getMaxX", &SliceSampler::getMaxX)
        .def("getMode", &SliceSampler::getMode)
        .def("getLnDensityAtMode", &SliceSampler::getLnDensityAtMode)
        .def("getOrigLeftEdgeOfSlice", &SliceSampler::getOrigLeftEdgeOfSlice)
        .def("getOrigRightEdgeOfSlice", &SliceSampler::getOrigRightEdgeOfSlice)
        .def("getLeftEdgeOfSlice", &SliceSampler::getLeftEdgeOfSlice)
        .def("getRightEdgeOfSlice", &SliceSampler::getRightEdgeOfSlice)
        .def("getSliceYValue", &SliceSampler::getSliceYValue)
        .def("getNumFuncEvals", &SliceSampler::getNumFuncEvals)
        .def("getNumFailedSamples", &SliceSampler::getNumFailedSamples)
        .def("getNumUnitsRequired", &SliceSampler::getNumUnitsRequired)
        .def("getNumSamples", &SliceSampler::getNumSamples)
        .def("resetDiagnostics", &SliceSampler::resetDiagnostics);
}
