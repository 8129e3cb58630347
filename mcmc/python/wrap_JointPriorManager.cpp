/*
 * Exposes the joint prior manager to Python: the methods that add distributions, those that report
 * modified values, and those that read the total back. The methods bind straight to the C++
 * members, with no adapters in between. The argument types, such as trees and distributions, need
 * their own registrations by the time a script passes them.
 */
#include "mcmc/JointPriorManager.hpp"
#include "mcmc/TopoProbCalculator.hpp"
#include "mcmc/TreeLengthDistribution.hpp"
#include "probdist/MultivariateProbabilityDistribution.hpp"
#include "probdist/ProbabilityDistribution.hpp"
#include "trees/Tree.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::JointPriorManager;

void wrap_JointPriorManager()
{
    typedef JointPriorManager J;
    // Several Python names share one C++ method. univariateModifiedNoDebugCheck runs the same code
    // as univariateModified, and internalEdgeLensModified and externalEdgeLensModified both run
    // treeLengthModified, so a change to either target shows under each of its names.
    class_<J, boost::shared_ptr<J> >("JointPriorManagerBase", init<>())
        .def("addUnivariateDistribution", &J::addUnivariateDistribution)
        .def("addMultivariateDistribution", &J::addMultivariateDistribution)
        .def("addTopologyDistribution", &J::addTopologyDistribution)
        .def("addTreeLengthDistribution", &J::addTreeLengthDistribution)
        .def("addInternalEdgelenDistribution", &J::addInternalEdgelenDistribution)
        .def("addExternalEdgelenDistribution", &J::addExternalEdgelenDistribution)
        .def("addEdgelenHyperprior", &J::addEdgelenHyperprior)
        .def("univariateModified", &J::univariateModified)
        .def("univariateModifiedNoDebugCheck", &J::univariateModified)
        .def("multivariateModified", &J::multivariateModified)
        .def("topologyModified", &J::topologyModified)
        .def("treeLengthModified", &J::treeLengthModified)
        .def("internalEdgeLensModified", &J::treeLengthModified)
        .def("externalEdgeLensModified", &J::treeLengthModified)
        .def("edgeLenHyperparamModified", &J::edgeLenHyperparamModified)
        .def("allEdgeLensModified", &J::allEdgeLensModified)
        .def("getLogJointPrior", &J::getLogJointPrior)
        .def("recalcLogJointPrior", &J::recalcLogJointPrior)
        .def("getLogTopologyPrior", &J::getLogTopologyPrior)
        .def("getTopoProbCalculator", &J::getTopoProbCalculator)
        .def("isTreeLengthPrior", &J::isTreeLengthPrior)
        .def("debugPriorBreakdown", &J::debugPriorBreakdown);
}
