/*
 * Registers NumSum with Boost.Python as NumSumBase, default-constructible and held by
 * boost::shared_ptr, so that Python and C++ can share one instance.
 */
#include "mcmc/NumSum.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::NumSum;

void wrap_NumSum()
{
    class_<NumSum, boost::shared_ptr<NumSum> >("NumSumBase", init<>())
        .def("addValueToSum", &NumSum::addValueToSum)
        .def("clear", &NumSum::clear)
        .def("getLogSum", &NumSum::getLogSum)
        .def("getLogSumOfSquares", &NumSum::getLogSumOfSquares)
        .def("getMaxLogValue", &NumSum::getMaxLogValue)
        .def("getNSummed", &NumSum::getNSummed);
}
