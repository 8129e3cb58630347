/*
 * Makes the two-state models Irreversible and Binary usable from Python through Boost.Python. Each
 * function registers one default-constructible class whose Python name ends in Base. Members bound
 * through Model, such as getNStates and paramReport, share one implementation, while
 * scaling-factor calls go to the concrete class. Because of bases<Model>, Model must already be
 * registered when either function runs, or Boost.Python raises an error.
 */
#include "models/Binary.hpp"
#include "models/Irreversible.hpp"
#include "models/python/ModelWrapHelpers.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::Binary;
using velmora::Irreversible;
using velmora::Model;
using velmora::python::paramHeaderOf;
using velmora::python::paramHeaderWith;

void wrap_Irreversible()
{
    // The copy_const_reference policy gives Python its own copy of the state frequencies, so
    // changing that copy leaves the model untouched. Registering paramHeader twice builds an
    // overload set: Boost.Python tries the later registration first and uses the first whose
    // signature accepts the arguments.
    class_<Irreversible, bases<Model> >("IrreversibleModelBase", init<>())
        .def("getModelName", &Irreversible::getModelName)
        .def("getNStates", &Model::getNStates)
        .def("getStateFreqs", &Model::getStateFreqs, return_value_policy<copy_const_reference>())
        .def("fixScalingFactor", &Irreversible::fixScalingFactor)
        .def("freeScalingFactor", &Irreversible::freeScalingFactor)
        .def("getScalingFactor", &Irreversible::getScalingFactor)
        .def("setScalingFactor", &Irreversible::setScalingFactor)
        .def("getScalingFactorPrior", &Irreversible::getScalingFactorPrior)
        .def("setScalingFactorPrior", &Irreversible::setScalingFactorPrior)
        .def("setGainOnly", &Irreversible::setGainOnly)
        .def("setLossOnly", &Irreversible::setLossOnly)
        .def("paramHeader", &paramHeaderOf)
        .def("paramHeader", &paramHeaderWith)
        .def("paramReport", &Model::paramReport);
}

void wrap_Binary()
{
    // Kappa gets the same set of calls as the scaling factor: fix, free, value and prior.
    class_<Binary, bases<Model> >("BinaryModelBase", init<>())
        .def("getModelName", &Binary::getModelName)
        .def("getNStates", &Model::getNStates)
        .def("getStateFreqs", &Model::getStateFreqs, return_value_policy<copy_const_reference>())
        .def("setAllFreqsEqual", &Model::setAllFreqsEqual)
        .def("fixScalingFactor", &Binary::fixScalingFactor)
        .def("freeScalingFactor", &Binary::freeScalingFactor)
        .def("getScalingFactor", &Binary::getScalingFactor)
        .def("setScalingFactor", &Binary::setScalingFactor)
        .def("getScalingFactorPrior", &Binary::getScalingFactorPrior)
        .def("setScalingFactorPrior", &Binary::setScalingFactorPrior)
        .def("fixKappa", &Binary::fixKappa)
        .def("freeKappa", &Binary::freeKappa)
        .def("getKappa", &Binary::getKappa)
        .def("setKappa", &Binary::setKappa)
        .def("getKappaPrior", &Binary::getKappaPrior)
        .def("setKappaPrior", &Binary::setKappaPrior)
        .def("paramHeader", &paramHeaderOf)
        .def("paramHeader", &paramHeaderWith)
        .def("paramReport", &Model::paramReport);
}
