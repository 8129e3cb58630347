/*
 * Exposes the common updater interface to Python, as the base class that the wrappers of the moves
 * and parameters name in their bases. Those wrappers add only what is specific to their class, and
 * a script reaches the rest through the methods bound here. An updater with no Python class of its
 * own is still usable through this one. This registration must therefore run before those of the
 * derived classes, and after that of AdHocDensity, which it names as its own base.
 */
#include "likelihood/TreeLikelihood.hpp"
#include "mcmc/FocalTreeTopoProbCalculator.hpp"
#include "mcmc/MCMCChainManager.hpp"
#include "mcmc/MCMCUpdater.hpp"
#include "models/Model.hpp"
#include "probdist/MultivariateProbabilityDistribution.hpp"
#include "probdist/ProbabilityDistribution.hpp"
#include "probdist/SliceSampler.hpp"
#include "trees/Tree.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::MCMCUpdater;

// The class_ registers the shared-pointer conversion of MCMCUpdater (the
// chain's lists reach Python through it); nothing registers it again.
void wrap_MCMCUpdater()
{
    // Where a method is virtual, the member pointers below still call the override of the actual
    // object: computesTreeLengthPrior on a TreeScalerMove held as MCMCUpdaterBase returns true
    // from that class's own version.
    typedef MCMCUpdater U;
    // no_init means a script cannot create a bare updater; it gets one from a derived class or
    // from a chain's lists. noncopyable matches this, since Python then shares the C++ object
    // through the shared pointer and sees its current state. getName needs an explicit policy
    // because it returns a const reference: the string is copied into a Python one, so a name
    // fetched earlier does not follow a later setName.
    class_<U, boost::shared_ptr<U>, bases<velmora::AdHocDensity>, boost::noncopyable>("MCMCUpdaterBase", no_init)
        .def("isPriorSteward", &U::isPriorSteward)
        .def("getLnPrior", &U::getLnPrior)
        .def("getLnLike", &U::getLnLike)
        .def("computesUnivariatePrior", &U::computesUnivariatePrior)
        .def("computesMultivariatePrior", &U::computesMultivariatePrior)
        .def("computesTreeLengthPrior", &U::computesTreeLengthPrior)
        .def("computesTopologyPrior", &U::computesTopologyPrior)
        .def("getCurrValueFromModel", &U::getCurrValueFromModel)
        .def("getCurrValuesFromModel", &U::getCurrValuesFromModel)
        .def("sendCurrValueToModel", &U::sendCurrValueToModel)
        .def("listCurrValuesFromModel", &U::listCurrValuesFromModel)
        .def("setReferenceDistribution", &U::setReferenceDistribution)
        .def("setMultivariateWorkingPrior", &U::setMultivariateWorkingPrior)
        .def("setWorkingPrior", &U::setWorkingPrior)
        .def("sampleMultivariateWorkingPrior", &U::sampleMultivariateWorkingPrior)
        .def("sampleWorkingPrior", &U::sampleWorkingPrior)
        .def("getWorkingPriorDescr", &U::getWorkingPriorDescr)
        .def("recalcWorkingPrior", &U::recalcWorkingPrior)
        .def("setUseWorkingPrior", &U::setUseWorkingPrior)
        .def("useWorkingPrior", &U::useWorkingPrior)
        .def("getName", &U::getName, return_value_policy<copy_const_reference>())
        .def("isNoHeating", &U::isNoHeating)
        .def("isLikelihoodHeating", &U::isLikelihoodHeating)
        .def("isStandardHeating", &U::isStandardHeating)
        .def("setLikelihoodHeating", &U::setLikelihoodHeating)
        .def("setStandardHeating", &U::setStandardHeating)
        .def("getPower", &U::getPower)
        .def("setPower", &U::setPower)
        .def("setSaveDebugInfo", &U::setSaveDebugInfo)
        .def("getDebugInfo", &U::getDebugInfo)
        .def("freeParameter", &U::freeParameter)
        .def("fixParameter", &U::fixParameter)
        .def("isFixed", &U::isFixed)
        // From Python the chain first catches up with changes made from Python.
        .def("update", &velmora::MCMCUpdater::updateInChain)
        .def("resetDiagnostics", &U::resetDiagnostics)
        .def("getNumAccepts", &U::getNumAccepts)
        .def("getNumAttempts", &U::getNumAttempts)
        .def("getSliceSampler", &U::getSliceSampler)
        .def("isMove", &U::isMove)
        .def("isHyperParameter", &U::isHyperParameter)
        .def("isMasterParameter", &U::isMasterParameter)
        .def("isParameter", &U::isParameter)
        .def("hasSliceSampler", &U::hasSliceSampler)
        .def("setChainManager", &U::setChainManager)
        .def("setModel", &U::setModel)
        .def("setTreeLikelihood", &U::setTreeLikelihood)
        .def("setMultivarPrior", &U::setMultivarPrior)
        .def("setPrior", &U::setPrior)
        .def("setLot", &U::setLot)
        .def("getTree", &U::getTree)
        .def("setTree", &U::setTree)
        .def("setStartingValue", &U::setStartingValue)
        .def("autotune", &U::autotune)
        .def("setTuningParameter", &U::setTuningParameter)
        .def("getTuningParameter", &U::getTuningParameter)
        .def("setWeight", &U::setWeight)
        .def("setName", &U::setName)
        .def("getWeight", &U::getWeight)
        .def("getPriorDescr", &U::getPriorDescr);
}
