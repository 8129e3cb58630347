/*
 * Exposes GTR to Python as GTRModelBase, deriving it from Model so that the methods registered in
 * wrap_Model are inherited and only the additional ones are listed with the model's own.
 */
#include "models/GTR.hpp"
#include "models/python/ModelWrapHelpers.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::GTR;
using velmora::Model;
using velmora::python::paramHeaderOf;
using velmora::python::paramHeaderWith;

void wrap_GTR()
{
    // getStateFreqs returns a const reference, which Boost.Python refuses to wrap without a
    // policy. copy_const_reference gives Python its own copy, so editing the result leaves the
    // model unchanged; new values have to go in through a setter.
    class_<GTR, bases<Model> >("GTRModelBase", init<>())
        .def("setNucleotideFreqs", &Model::setNucleotideFreqs)
        .def("getRelRatePrior", &GTR::getRelRatePrior)
        .def("setRelRatePrior", &GTR::setRelRatePrior)
        .def("getRelRateParamPrior", &GTR::getRelRateParamPrior)
        .def("setRelRateParamPrior", &GTR::setRelRateParamPrior)
        .def("setRelRateUnnorm", &GTR::setRelRateUnnorm)
        .def("setRelRates", &GTR::setRelRates)
        .def("getRelRates", &GTR::getRelRates)
        .def("freeRelRates", &GTR::freeRelRates)
        .def("fixRelRates", &GTR::fixRelRates)
        .def("getModelName", &GTR::getModelName)
        .def("getStateFreqs", &Model::getStateFreqs, return_value_policy<copy_const_reference>())
        .def("calcTRatio", &GTR::calcTRatio)
        .def("paramReport", &Model::paramReport)
        .def("paramHeader", &paramHeaderOf)
        .def("paramHeader", &paramHeaderWith)
        .def("getStateFreqParamPrior", &GTR::getStateFreqParamPrior)
        .def("setStateFreqParamPrior", &GTR::setStateFreqParamPrior)
        .def("setStateFreqPrior", &GTR::setStateFreqPrior)
        .def("getStateFreqPrior", &GTR::getStateFreqPrior)
        .def("setAllFreqsEqual", &Model::setAllFreqsEqual);
}
