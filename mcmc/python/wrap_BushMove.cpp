/*
 * Exposes BushMove to Python as a subclass of the updater class, which must be registered before
 * wrap_BushMove runs; its update goes through updateInChain.
 */
#include "mcmc/BushMove.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::MCMCUpdater;

void wrap_BushMove()
{
    using velmora::BushMove;
    class_<BushMove, boost::shared_ptr<BushMove>, bases<MCMCUpdater>, boost::noncopyable>("BushMove", init<>())
        .def("update", &velmora::MCMCUpdater::updateInChain)
        .def("addEdgeMoveProposed", &BushMove::addEdgeMoveProposed)
        .def("setEdgeLenDistMean", &BushMove::setEdgeLenDistMean)
        .def("finalize", &BushMove::finalize);
}
