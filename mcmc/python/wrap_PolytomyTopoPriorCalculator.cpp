/*
 * Publishes PolytomyTopoPriorCalculator to Python as PolytomyTopoPriorCalculatorBase, a thin layer
 * in which each Python method name maps straight to the C++ method of the same name. The object is
 * made with no arguments and held by boost::shared_ptr, so both languages can hold the same
 * instance.
 */
#include "mcmc/PolytomyTopoPriorCalculator.hpp"
#include "probdist/Lot.hpp"
#include "trees/Tree.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::PolytomyTopoPriorCalculator;
using velmora::TopoProbCalculator;

void wrap_PolytomyTopoPriorCalculator()
{
    typedef PolytomyTopoPriorCalculator P;
    // Boost.Python looks up the wrapper of each class named in bases when this line runs, so
    // wrap_TopoProbCalculator has to be called earlier in the module's setup or the import fails.
    class_<P, bases<TopoProbCalculator>, boost::shared_ptr<P> >("PolytomyTopoPriorCalculatorBase", init<>())
        .def("setNTax", &P::setNTax)
        .def("getNTax", &P::getNTax)
        .def("chooseRooted", &P::chooseRooted)
        .def("chooseUnrooted", &P::chooseUnrooted)
        .def("isRooted", &P::isRooted)
        .def("isUnrooted", &P::isUnrooted)
        .def("chooseResolutionClassPrior", &P::chooseResolutionClassPrior)
        .def("choosePolytomyPrior", &P::choosePolytomyPrior)
        .def("isResolutionClassPrior", &P::isResolutionClassPrior)
        .def("isPolytomyPrior", &P::isPolytomyPrior)
        .def("setC", &P::setC)
        .def("getC", &P::getC)
        .def("setLnScalingFactor", &P::setLnScalingFactor)
        .def("getLnScalingFactor", &P::getLnScalingFactor)
        .def("getLnCount", &P::getLnCount)
        .def("getLnSaturatedCount", &P::getLnSaturatedCount)
        .def("getLnTotalCount", &P::getLnTotalCount)
        .def("getNFactorsVect", &P::getNFactorsVect)
        .def("getCountsVect", &P::getCountsVect)
        .def("getLnCounts", &P::getLnCounts)
        .def("getTopoPriorVect", &P::getTopoPriorVect)
        .def("getLnTopologyPrior", &P::getLnTopologyPrior)
        .def("getLnNormalizedTopologyPrior", &P::getLnNormalizedTopologyPrior)
        .def("GetLnNormConstant", &P::GetLnNormConstant)
        .def("getRealizedResClassPriorsVect", &P::getRealizedResClassPriorsVect)
        .def("sample", &P::sample)
        .def("GetLnTopoProb", &P::GetLnTopoProb);
}
