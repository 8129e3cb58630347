/*
 * Exposes EdgeMove and its tuning parameter to Python as a subclass of the updater class, which
 * must be registered first; update is bound to updateInChain.
 */
#include "mcmc/EdgeMove.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::EdgeMove;

void wrap_EdgeMove()
{
    class_<EdgeMove, boost::shared_ptr<EdgeMove>, bases<velmora::MCMCUpdater>, boost::noncopyable>("EdgeMove",
                                                                                                    init<>())
        .def("update", &velmora::MCMCUpdater::updateInChain)
        .def("setTuningParameter", &EdgeMove::setTuningParameter)
        .def("getTuningParameter", &EdgeMove::getTuningParameter);
}
