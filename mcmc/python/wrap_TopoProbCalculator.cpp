/*
 * Exposes TopoProbCalculator to Python as TopoProbCalculatorBase, with GetLnTopoProb as its one
 * method besides the constructor.
 */
#include "mcmc/TopoProbCalculator.hpp"
#include "trees/Tree.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::TopoProbCalculator;

void wrap_TopoProbCalculator()
{
    class_<TopoProbCalculator, boost::shared_ptr<TopoProbCalculator> >("TopoProbCalculatorBase", init<>())
        .def("GetLnTopoProb", &TopoProbCalculator::GetLnTopoProb);
}
