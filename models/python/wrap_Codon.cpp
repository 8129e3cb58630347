/*
 * Exposes Codon to Python as CodonModelBase, a subclass of the registered Model. The table only
 * binds names to C++ members, so a Python call runs the C++ code directly and nothing is stored
 * here.
 */
#include "models/Codon.hpp"
#include "models/python/ModelWrapHelpers.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::Codon;
using velmora::Model;
using velmora::python::paramHeaderOf;
using velmora::python::paramHeaderWith;

// Must run after wrap_Model: bases<Model> looks up Model's Python class while this one is being
// created, and Boost.Python throws if it is not registered yet.
void wrap_Codon()
{
    // The two paramHeader entries form one overloaded method, told apart by argument count:
    // m.paramHeader() runs paramHeaderOf and m.paramHeader(True) runs paramHeaderWith, with m
    // passed as the const Model&.
    class_<Codon, bases<Model> >("CodonModelBase", init<>())
        .def("getNStates", &Model::getNStates)
        .def("getModelName", &Codon::getModelName)
        .def("getStateFreqs", &Model::getStateFreqs, return_value_policy<copy_const_reference>())
        .def("paramReport", &Model::paramReport)
        .def("paramHeader", &paramHeaderOf)
        .def("paramHeader", &paramHeaderWith)
        .def("getStateFreqParamPrior", &Codon::getStateFreqParamPrior)
        .def("setStateFreqParamPrior", &Codon::setStateFreqParamPrior)
        .def("setStateFreqPrior", &Codon::setStateFreqPrior)
        .def("getStateFreqPrior", &Codon::getStateFreqPrior)
        .def("setOmegaPrior", &Codon::setOmegaPrior)
        .def("getOmegaPrior", &Codon::getOmegaPrior)
        .def("setKappaPrior", &Codon::setKappaPrior)
        .def("getKappaPrior", &Codon::getKappaPrior)
        .def("setNGammaRates", &Model::setNGammaRates)
        .def("getNGammaRates", &Model::getNGammaRates)
        .def("setOmega", &Codon::setOmega)
        .def("getOmega", &Codon::getOmega)
        .def("setKappa", &Codon::setKappa)
        .def("getKappa", &Codon::getKappa)
        .def("freeOmega", &Codon::freeOmega)
        .def("fixOmega", &Codon::fixOmega)
        .def("freeKappa", &Codon::freeKappa)
        .def("fixKappa", &Codon::fixKappa)
        .def("setNucleotideFreqs", &Model::setNucleotideFreqs)
        .def("setAllFreqsEqual", &Model::setAllFreqsEqual)
        .def("setStateFreqUnnorm", &Model::setStateFreqUnnorm);
}
