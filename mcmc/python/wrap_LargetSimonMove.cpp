/*
 * Exposes LargetSimonMove to Python as a subclass of the updater class, which must be registered
 * first, with its tuning parameter, topologyChanged and an update bound to updateInChain.
 */
#include "mcmc/LargetSimonMove.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::MCMCUpdater;

void wrap_LargetSimonMove()
{
    using velmora::LargetSimonMove;
    class_<LargetSimonMove, boost::shared_ptr<LargetSimonMove>, bases<MCMCUpdater>, boost::noncopyable>(
        "LargetSimonMove", init<>())
        .def("update", &velmora::MCMCUpdater::updateInChain)
        .def("setTuningParameter", &LargetSimonMove::setTuningParameter)
        .def("getTuningParameter", &LargetSimonMove::getTuningParameter)
        .def("topologyChanged", &LargetSimonMove::topologyChanged);
}
