/*
 * Registers the abstract Model class and the switches, priors and parameters its derived models
 * share. A class registered with bases<Model> inherits these methods in Python, so fixPinvar, for
 * example, can be called on a JC, HKY, GTR or Codon object although their own registrations do not
 * list it. Boost.Python converts such an object to Model& before it calls the member. The derived
 * registrations look up this class when they are created, so this one has to come first.
 */
#include "mcmc/TreeLengthDistribution.hpp"
#include "models/Model.hpp"
#include "models/python/ModelWrapHelpers.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::Model;

// The interface of every model: abstract, so Python cannot make one, and held by
// shared pointer so that models held by value convert to shared_ptr<Model>.
void wrap_Model()
{
    // no_init makes Model() raise an exception in Python. noncopyable stops Boost.Python from
    // generating a by-value converter, which would have to copy an abstract class and would not
    // compile. getGammaRateProbs returns a const reference and so needs the copying policy; an
    // entry without a policy cannot return a plain reference, which is rejected at compile time.
    // setStateFreqsUnnorm and setStateFreqUnnorm are separate members whose names differ by one
    // letter, so take care to call the one that is meant.
    class_<Model, boost::shared_ptr<Model>, boost::noncopyable>("Model", no_init)
        .def("fixEdgeLenHyperprior", &Model::fixEdgeLenHyperprior)
        .def("freeEdgeLenHyperprior", &Model::freeEdgeLenHyperprior)
        .def("fixEdgeLengths", &Model::fixEdgeLengths)
        .def("freeEdgeLengths", &Model::freeEdgeLengths)
        .def("fixStateFreqs", &Model::fixStateFreqs)
        .def("freeStateFreqs", &Model::freeStateFreqs)
        .def("fixShape", &Model::fixShape)
        .def("freeShape", &Model::freeShape)
        .def("shapeFixed", &Model::shapeFixed)
        .def("pinvarFixed", &Model::pinvarFixed)
        .def("stateFreqsFixed", &Model::stateFreqsFixed)
        .def("edgeLenHyperParamFixed", &Model::edgeLenHyperParamFixed)
        .def("edgeLengthsFixed", &Model::edgeLengthsFixed)
        .def("isPinvarModel", &Model::isPinvarModel)
        .def("setPinvarModel", &Model::setPinvarModel)
        .def("setNotPinvarModel", &Model::setNotPinvarModel)
        .def("fixPinvar", &Model::fixPinvar)
        .def("freePinvar", &Model::freePinvar)
        .def("getPinvarPrior", &Model::getPinvarPrior)
        .def("setPinvarPrior", &Model::setPinvarPrior)
        .def("getDiscreteGammaShapePrior", &Model::getDiscreteGammaShapePrior)
        .def("setDiscreteGammaShapePrior", &Model::setDiscreteGammaShapePrior)
        .def("getTreeLengthPrior", &Model::getTreeLengthPrior)
        .def("setTreeLengthPrior", &Model::setTreeLengthPrior)
        .def("getExternalEdgeLenPrior", &Model::getExternalEdgeLenPrior)
        .def("setExternalEdgeLenPrior", &Model::setExternalEdgeLenPrior)
        .def("getInternalEdgeLenPrior", &Model::getInternalEdgeLenPrior)
        .def("setInternalEdgeLenPrior", &Model::setInternalEdgeLenPrior)
        .def("isSeparateInternalExternalEdgeLenPriors", &Model::isSeparateInternalExternalEdgeLenPriors)
        .def("setEdgeSpecificParams", &Model::setEdgeSpecificParams)
        .def("separateInternalExternalEdgeLenPriors", &Model::separateInternalExternalEdgeLenPriors)
        .def("hasEdgeLenHyperPrior", &Model::hasEdgeLenHyperPrior)
        .def("getInternalEdgelenHyperparam", &Model::getInternalEdgelenHyperparam)
        .def("getExternalEdgelenHyperparam", &Model::getExternalEdgelenHyperparam)
        .def("getEdgeLenHyperPrior", &Model::getEdgeLenHyperPrior)
        .def("setEdgeLenHyperPrior", &Model::setEdgeLenHyperPrior)
        .def("getModelName", &Model::getModelName)
        .def("getPinvar", &Model::getPinvar)
        .def("setPinvar", &Model::setPinvar)
        .def("getShape", &Model::getShape)
        .def("setShape", &Model::setShape)
        .def("getNGammaRates", &Model::getNGammaRates)
        .def("setNGammaRates", &Model::setNGammaRates)
        .def("getGammaRateProbs", &Model::getGammaRateProbs, return_value_policy<copy_const_reference>())
        .def("setAllGammaRateProbsEqual", &Model::setAllGammaRateProbsEqual)
        .def("getPMatrix", &Model::getPMatrix)
        .def("setStateFreqsUnnorm", &Model::setStateFreqsUnnorm)
        .def("setStateFreqUnnorm", &Model::setStateFreqUnnorm)
        .def("getTimeStamp", &Model::getTimeStamp);
}
