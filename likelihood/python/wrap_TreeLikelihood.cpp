/*
 * Binds TreeLikelihood to Python as TreeLikelihoodBase and lets C++ code call back into a Python
 * subclass. Calls from Python go straight to the bound members, while a virtual startTreeViewer
 * call from C++ passes through the wrapper, which looks for a Python method of that name and
 * otherwise falls back to the base class. Getters bound with the copying policy hand Python its
 * own copy of the data.
 */
#include "likelihood/TreeLikelihood.hpp"
#include "mcmc/TreeLengthDistribution.hpp"
#include "nexus/CharSuperMatrix.hpp"
#include "probdist/Lot.hpp"
#include "trees/TreeNode.hpp"
#include "trees/Tree.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::TreeLikelihood;

// Knows its Python object, so that a Python subclass may define startTreeViewer.
class TreeLikelihoodWrapper : public TreeLikelihood {
public:
    // Boost.Python supplies self_ ahead of the declared init arguments because the held type
    // derives from the exposed class; Python code passes only the model.
    TreeLikelihoodWrapper(PyObject* self_, velmora::PartitionModelShPtr m) : TreeLikelihood(m), self(self_) {}
    // startTreeViewer is deliberately absent from the bindings below. If it were bound there, the
    // attribute test would always succeed, and the call would reach this override again and
    // recurse without end.
    int startTreeViewer(boost::shared_ptr<velmora::Tree> tree, std::string message, unsigned n) override
    {
        // Without a Python override the likelihood's own (which does nothing) answers.
        if (!PyObject_HasAttrString(self, "startTreeViewer"))
            return TreeLikelihood::startTreeViewer(tree, message, n);
        // The override must return something convertible to int. If it raises, or returns None,
        // call_method throws error_already_set through the C++ caller.
        return call_method<int>(self, "startTreeViewer", tree, message, n);
    }

private:
    // A borrowed pointer: the Python object contains this wrapper and so outlives it. Holding a
    // counted reference here would form a cycle that keeps both alive.
    PyObject* self;
};

// Argument and result types are looked up when a method is called, so their classes may be
// registered after this function runs.
void wrap_TreeLikelihood()
{
    // Boost.Python does not compile a binding that returns a const reference without a policy.
    // Copying means that changes made in Python do not reach the likelihood, and that each call
    // pays for a full copy.
    typedef return_value_policy<copy_const_reference> copied;
    class_<TreeLikelihood, TreeLikelihoodWrapper, boost::noncopyable>("TreeLikelihoodBase",
                                                                      init<velmora::PartitionModelShPtr>())
        .def("calcLogLikeAtSubstitutionSaturation", &TreeLikelihood::calcLogLikeAtSubstitutionSaturation)
        .def("getPatternCounts", &TreeLikelihood::getPatternCounts, copied())
        .def("getCharIndexToPatternIndex", &TreeLikelihood::getCharIndexToPatternIndex, copied())
        .def("getSiteLikelihoods", &TreeLikelihood::getSiteLikelihoods, copied())
        .def("getSiteUF", &TreeLikelihood::getSiteUF, copied())
        .def("storingSiteLikelihoods", &TreeLikelihood::storingSiteLikelihoods)
        .def("storeSiteLikelihoods", &TreeLikelihood::storeSiteLikelihoods)
        .def("copyDataFromDiscreteMatrix", &TreeLikelihood::copyDataFromDiscreteMatrix)
        .def("copyDataFromSimData", &TreeLikelihood::copyDataFromSimData)
        .def("prepareForSimulation", &TreeLikelihood::prepareForSimulation)
        .def("prepareForLikelihood", &TreeLikelihood::prepareForLikelihood)
        .def("addOrphanTip", &TreeLikelihood::addOrphanTip)
        .def("addDecoratedInternalNode", &TreeLikelihood::addDecoratedInternalNode)
        .def("sumPatternCounts", &TreeLikelihood::sumPatternCounts)
        .def("replaceModel", &TreeLikelihood::replaceModel)
        .def("invalidateAwayFromNode", &TreeLikelihood::invalidateAwayFromNode)
        .def("calcLnLFromNode", &TreeLikelihood::calcLnLFromNode)
        .def("calcLnL", &TreeLikelihood::calcLnL)
        .def("simulateFirst", &TreeLikelihood::simulateFirst)
        .def("simulate", &TreeLikelihood::simulate)
        .def("listPatterns", &TreeLikelihood::listPatterns)
        .def("resetNumLikelihoodEvals", &TreeLikelihood::resetNumLikelihoodEvals)
        .def("getNumLikelihoodEvals", &TreeLikelihood::getNumLikelihoodEvals)
        .def("incrementNEvals", &TreeLikelihood::incrementNEvals)
        .def("addDataTo", &TreeLikelihood::addDataTo)
        .def("recalcRelativeRates", &TreeLikelihood::recalcRelativeRates)
        .def("getCategoryLowerBoundaries", &TreeLikelihood::getCategoryLowerBoundaries)
        .def("getRateMeans", &TreeLikelihood::getRateMeans, copied())
        .def("getRateProbs", &TreeLikelihood::getRateProbs, copied())
        .def("getListOfAllMissingSites", &TreeLikelihood::getListOfAllMissingSites, copied())
        .def("setNoData", &TreeLikelihood::setNoData)
        .def("setHaveData", &TreeLikelihood::setHaveData)
        .def("getLikelihoodRootNodeNum", &TreeLikelihood::getLikelihoodRootNodeNum)
        .def("setUFNumEdges", &TreeLikelihood::setUFNumEdges)
        .def("bytesPerCLA", &TreeLikelihood::bytesPerCLA)
        .def("numCLAsCreated", &TreeLikelihood::numCLAsCreated)
        .def("numCLAsStored", &TreeLikelihood::numCLAsStored)
        .def("debugCheckForUncachedCLAs", &TreeLikelihood::debugCheckForUncachedCLAs)
        .def("checkEveryEvaluation", &TreeLikelihood::checkEveryEvaluation)
        .def("checkingEveryEvaluation", &TreeLikelihood::checkingEveryEvaluation)
        .def("getNPatterns", &TreeLikelihood::getNPatterns)
        .def("getNoData", &TreeLikelihood::getNoData)
        .def("getTreeLengthPrior", &TreeLikelihood::getTreeLengthPrior)
        .def("getTreeLengthRefDist", &TreeLikelihood::getTreeLengthRefDist)
        .def("setTreeLengthPrior", &TreeLikelihood::setTreeLengthPrior)
        .def("setTreeLengthRefDist", &TreeLikelihood::setTreeLengthRefDist)
        .def("debugUncompressedDataInfo", &TreeLikelihood::debugUncompressedDataInfo);
}
