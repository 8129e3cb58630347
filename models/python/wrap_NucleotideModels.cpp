/*
 * Exposes JC and HKY to Python as two sibling classes, both derived from the registered Model and
 * default-constructible. They share no registration code, so a method added to one table does not
 * appear on the other.
 */
#include "models/HKY.hpp"
#include "models/JC.hpp"
#include "models/python/ModelWrapHelpers.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::HKY;
using velmora::JC;
using velmora::Model;
using velmora::python::paramHeaderOf;
using velmora::python::paramHeaderWith;

void wrap_JC()
{
    // getStateFreqs, paramReport and the like are members of Model but are missing from
    // wrap_Model's table, so a model offers them in Python only if its own table names them.
    class_<JC, bases<Model> >("JCModelBase", init<>())
        .def("getModelName", &JC::getModelName)
        .def("getNStates", &Model::getNStates)
        .def("getStateFreqs", &Model::getStateFreqs, return_value_policy<copy_const_reference>())
        .def("setAllFreqsEqual", &Model::setAllFreqsEqual)
        .def("paramHeader", &paramHeaderOf)
        .def("paramHeader", &paramHeaderWith)
        .def("paramReport", &Model::paramReport);
}

void wrap_HKY()
{
    // The HKY is held by value inside its Python object. Where C++ takes a shared_ptr<Model>,
    // Boost.Python builds one that keeps a reference to that Python object, so the model outlives
    // the Python variable.
    class_<HKY, bases<Model> >("HKYModelBase", init<>())
        .def("getModelName", &HKY::getModelName)
        .def("fixKappa", &HKY::fixKappa)
        .def("freeKappa", &HKY::freeKappa)
        .def("getKappa", &HKY::getKappa)
        .def("setKappa", &HKY::setKappa)
        .def("getKappaPrior", &HKY::getKappaPrior)
        .def("setKappaPrior", &HKY::setKappaPrior)
        .def("getStateFreqPrior", &HKY::getStateFreqPrior)
        .def("setStateFreqPrior", &HKY::setStateFreqPrior)
        .def("getStateFreqParamPrior", &HKY::getStateFreqParamPrior)
        .def("setStateFreqParamPrior", &HKY::setStateFreqParamPrior)
        .def("setKappaFromTRatio", &HKY::setKappaFromTRatio)
        .def("calcTRatio", &HKY::calcTRatio)
        .def("getNStates", &Model::getNStates)
        .def("getStateFreqs", &Model::getStateFreqs, return_value_policy<copy_const_reference>())
        .def("setAllFreqsEqual", &Model::setAllFreqsEqual)
        .def("setNucleotideFreqs", &Model::setNucleotideFreqs)
        .def("paramHeader", &paramHeaderOf)
        .def("paramHeader", &paramHeaderWith)
        .def("paramReport", &Model::paramReport);
}
