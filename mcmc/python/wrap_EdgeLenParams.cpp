#include "mcmc/EdgeLenParams.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::AdHocDensity;
using velmora::MCMCUpdater;

// EdgeLenMasterParam has no Python class: it reaches Python as MCMCUpdaterBase.
void wrap_EdgeLenParam()
{
    using velmora::EdgeLenParam;
    class_<EdgeLenParam, boost::shared_ptr<EdgeLenParam>, bases<MCMCUpdater, AdHocDensity>, boost::noncopyable>(
        "EdgeLenParam", init<>())
        .def("getSplitReprAsString", &EdgeLenParam::getSplitReprAsString);
}

// Its only constructor raises: a hyperparameter is made by a model's createParameters.
void wrap_HyperPriorParam()
{
    using velmora::HyperPriorParam;
    class_<HyperPriorParam, boost::shared_ptr<HyperPriorParam>, bases<MCMCUpdater, AdHocDensity>,
           boost::noncopyable>("HyperPriorParam", init<>());
}
