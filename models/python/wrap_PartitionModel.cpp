/*
 * Exposes PartitionModel to Python as PartitionModelBase, through which scripts hand over models,
 * site assignments and relative rates and read back counts, priors and parameters. It names no
 * bases<>, so it can be registered before Model: converters for argument and return types are
 * looked up when a method is called, not when it is registered.
 */
#include "mcmc/JointPriorManager.hpp"
#include "models/PartitionModel.hpp"
#include "trees/Tree.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::PartitionModel;

// Registered by the first registration body of _Sorvanta, before the model classes.
void wrap_PartitionModel()
{
    typedef PartitionModel P;
    // For getters that return a const reference: Python receives a copy, so changing the returned
    // container does not alter the partition model. The matching setter, where there is one, has
    // to be called instead.
    typedef return_value_policy<copy_const_reference> Copy;
    // Held by shared_ptr, so C++ code given the object can share its ownership with Python;
    // noncopyable means no by-value converter is generated.
    class_<P, boost::shared_ptr<P>, boost::noncopyable>("PartitionModelBase", init<>())
        .def("addModel", &P::addModel)
        .def("setModelsVect", &P::setModelsVect)
        .def("getModelsVect", &P::getModelsVect, Copy())
        .def("getModel", &P::getModel)
        .def("getNumSubsets", &P::getNumSubsets)
        .def("getNumStatesVect", &P::getNumStatesVect, Copy())
        .def("getNumRatesVect", &P::getNumRatesVect, Copy())
        .def("getNumPatternsVect", &P::getNumPatternsVect, Copy())
        .def("getNumSitesVect", &P::getNumSitesVect, Copy())
        .def("getSiteAssignments", &P::getSiteAssignments, Copy())
        .def("setSiteAssignments", &P::setSiteAssignments)
        .def("setNumSitesVect", &P::setNumSitesVect)
        .def("getTotalNumPatterns", &P::getTotalNumPatterns)
        .def("getSubsetProportions", &P::getSubsetProportions)
        .def("getSubsetRelRate", &P::getSubsetRelRate)
        .def("setSubsetRelRatesVect", &P::setSubsetRelRatesVect)
        .def("getSubsetRelRatePrior", &P::getSubsetRelRatePrior)
        .def("setSubsetRelRatePrior", &P::setSubsetRelRatePrior)
        .def("createJointPriorManager", &P::createJointPriorManager)
        .def("getJointPriorManager", &P::getJointPriorManager)
        .def("getFreeParameterNames", &P::getFreeParameterNames)
        .def("getAllParameterNames", &P::getAllParameterNames)
        .def("getNumFreeParameters", &P::getNumFreeParameters)
        .def("getTransformedParameters", &P::getTransformedParameters)
        .def("getUntransformedParameters", &P::getUntransformedParameters)
        .def("setTransformedParameters", &P::setTransformedParameters)
        .def("getLogDetJacobian", &P::getLogDetJacobian);
}
