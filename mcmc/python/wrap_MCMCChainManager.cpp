/*
 * Exposes the chain manager and the updater list type to Python. Four adapters return the chain's
 * updater lists by value, and paramVec is the Python class those lists arrive as. wrap_paramVec
 * must therefore have run before a script asks for a list, and the updater class must be
 * registered before the script walks through one.
 */
#include "likelihood/TreeLikelihood.hpp"
#include "mcmc/JointPriorManager.hpp"
#include "mcmc/MCMCChainManager.hpp"
#include "models/Model.hpp"
#include "probdist/Lot.hpp"
#include "trees/Tree.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::MCMCChainManager;
using velmora::MCMCUpdaterVect;

namespace {

// Python gets copies of the lists: the chain's own lists do not follow
// what Python does with them.
MCMCUpdaterVect allUpdaters(const MCMCChainManager& c)
{
    // The by-value return type makes the copy, so a script can go on iterating over its list even
    // if the chain's own list changes meanwhile. The three adapters below work the same way.
    return c.getAllUpdaters();
}
MCMCUpdaterVect moves(const MCMCChainManager& c)
{
    return c.getMoves();
}
MCMCUpdaterVect modelParams(const MCMCChainManager& c)
{
    return c.getModelParams();
}
MCMCUpdaterVect edgeLenParams(const MCMCChainManager& c)
{
    return c.getEdgeLenParams();
}

} // namespace

void wrap_MCMCChainManager()
{
    typedef MCMCChainManager C;
    // Holding the chain by shared pointer lets Python and C++ share ownership of one object, which
    // noncopyable keeps from being duplicated. The constructor takes a joint prior manager, so a
    // script has to make that first.
    class_<C, boost::shared_ptr<C>, boost::noncopyable>("MCMCChainManagerBase",
                                                        init<boost::shared_ptr<velmora::JointPriorManager> >())
        .def("finalize", &C::finalize)
        .def("setAdapting", &C::setAdapting)
        .def("setTargetAcceptanceRate", &C::setTargetAcceptanceRate)
        .def("recalcLnWorkingPrior", &C::recalcLnWorkingPrior)
        .def("addMove", &C::addMove)
        .def("addModelParam", &C::addModelParam)
        .def("addEdgeLenParam", &C::addEdgeLenParam)
        .def("addEdgeLenHyperparam", &C::addEdgeLenHyperparam)
        .def("setEdgeLenHyperparam", &C::setEdgeLenHyperparam)
        .def("praxisLocatePosteriorMode", &C::praxisLocatePosteriorMode)
        .def("getLastLnLike", &C::getLastLnLike)
        .def("getAllUpdaters", &allUpdaters)
        .def("updateAllUpdaters", &C::updateAllUpdaters)
        .def("getMoves", &moves)
        .def("getModelParams", &modelParams)
        .def("getEdgeLenParams", &edgeLenParams)
        .def("getEdgeLenHyperparams", &C::getEdgeLenHyperparams)
        .def("addMCMCUpdaters", &C::addMCMCUpdaters)
        .def("clear", &C::clear)
        .def("refreshLastLnLike", &C::refreshLastLnLike)
        .def("setRefTree", &C::setRefTree)
        .def("getRefTree", &C::getRefTree)
        .def("calcRFDistance", &C::calcRFDistance)
        .def("getJointPriorManager", &C::getJointPriorManager)
        // The debug check of every update (ChainCheck).
        .def("setChainCheck", &C::setChainCheck)
        .def("removeChainCheck", &C::removeChainCheck)
        .def("hasChainCheck", &C::hasChainCheck)
        .def("runChainCheck", &C::runChainCheck)
        .def("getNumChainChecks", &C::getNumChainChecks);
}

void wrap_paramVec()
{
    // Python can only loop over this type: no_init stops scripts from creating one, and without
    // __len__ or __getitem__ they must use list(...) to count or index the updaters.
    class_<MCMCUpdaterVect>("paramVec", no_init).def("__iter__", iterator<MCMCUpdaterVect>());
}
