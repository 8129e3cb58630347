#include <boost/python.hpp>

#include "nexus/CharSuperMatrix.hpp"
#include "nexus/VelmoraNexusReader.hpp"

namespace bp = boost::python;

void wrap_CharSuperMatrix()
{
    using velmora::CharSuperMatrix;
    // getMatrix's std::out_of_range reaches Python as IndexError; the view it
    // returns keeps the super-matrix alive.
    bp::class_<CharSuperMatrix, boost::noncopyable>("CharSuperMatrix", bp::no_init)
        .def("getNumMatrices", &CharSuperMatrix::getNumMatrices)
        .def("getMatrix", &CharSuperMatrix::getMatrix, bp::return_internal_reference<>());
}

void wrap_getLastNexusDiscreteMatrix()
{
    bp::def("getLastNexusDiscreteMatrix", &velmora::getLastNexusDiscreteMatrix,
            bp::return_value_policy<bp::manage_new_object>());
}
