/*
 * Exposes DirichletMove and three moves derived from it to Python. wrap_DirichletMove has to run
 * before the other three functions, because Boost.Python needs a base class registered before a
 * class that names it. The derived classes inherit the dimension and tuning methods from that
 * registration and add their own update, bound to updateInChain.
 */
#include "mcmc/DirichletMoves.hpp"
#include "models/PartitionModel.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::DirichletMove;
using velmora::MCMCUpdater;

void wrap_DirichletMove()
{
    class_<DirichletMove, boost::shared_ptr<DirichletMove>, bases<MCMCUpdater>, boost::noncopyable>("DirichletMove",
                                                                                                     init<>())
        .def("setDimension", &DirichletMove::setDimension)
        .def("setTuningParameter", &DirichletMove::setTuningParameter)
        .def("getTuningParameter", &DirichletMove::getTuningParameter);
}

void wrap_SubsetRelRatesMove()
{
    using velmora::SubsetRelRatesMove;
    // This class alone among the three takes a partition model, through setPartitionModel; the
    // other two add nothing but update.
    class_<SubsetRelRatesMove, boost::shared_ptr<SubsetRelRatesMove>, bases<DirichletMove>, boost::noncopyable>(
        "SubsetRelRatesMove", init<>())
        .def("setPartitionModel", &SubsetRelRatesMove::setPartitionModel)
        .def("update", &velmora::MCMCUpdater::updateInChain);
}

void wrap_RelRatesMove()
{
    using velmora::RelRatesMove;
    class_<RelRatesMove, boost::shared_ptr<RelRatesMove>, bases<DirichletMove>, boost::noncopyable>("RelRatesMove",
                                                                                                     init<>())
        .def("update", &velmora::MCMCUpdater::updateInChain);
}

void wrap_StateFreqMove()
{
    using velmora::StateFreqMove;
    class_<StateFreqMove, boost::shared_ptr<StateFreqMove>, bases<DirichletMove>, boost::noncopyable>(
        "StateFreqMove", init<>())
        .def("update", &velmora::MCMCUpdater::updateInChain);
}
