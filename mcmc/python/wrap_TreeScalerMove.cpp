/*
 * Registers TreeScalerMove with Python as a noncopyable class whose update method calls
 * updateInChain of MCMCUpdater; the wrapper for MCMCUpdater must be registered first.
 */
#include "mcmc/TreeScalerMove.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::TreeScalerMove;

void wrap_TreeScalerMove()
{
    class_<TreeScalerMove, boost::shared_ptr<TreeScalerMove>, bases<velmora::MCMCUpdater>, boost::noncopyable>(
        "TreeScalerMove", init<>())
        .def("update", &velmora::MCMCUpdater::updateInChain)
        .def("setTuningParameter", &TreeScalerMove::setTuningParameter)
        .def("getTuningParameter", &TreeScalerMove::getTuningParameter);
}
