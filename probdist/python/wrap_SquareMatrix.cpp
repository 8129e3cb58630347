/*
 * Registers SquareMatrix with Python as SquareMatrixBase, built from an unsigned value and a
 * double or copied from another matrix. The bindings offer whole-matrix operations, products with
 * matrices and vectors, and access to single elements or the full contents, while getStr supplies
 * the text of __repr__.
 */
#include <boost/python.hpp>

#include "probdist/SquareMatrix.hpp"
#include "probdist/python/wrappers.hpp"

// The bindings give no call policy, and Boost.Python's default one rejects, at compile time, a
// method that returns a raw pointer or a reference to a class type. Changing a return type to one
// of those needs an explicit return_value_policy here.
void wrap_SquareMatrix()
{
    using namespace boost::python;
    using velmora::SquareMatrix;
    // Operations that make a matrix return a new one that Python owns, or None.
    class_<SquareMatrix, velmora::SquareMatrixShPtr>("SquareMatrixBase", init<unsigned, double>())
        .def(init<const SquareMatrix&>())
        .def("duplicate", &SquareMatrix::duplicate)
        .def("pow", &SquareMatrix::pow)
        .def("inverse", &SquareMatrix::inverse)
        .def("LUDecomposition", &SquareMatrix::LUDecomposition)
        .def("CholeskyDecomposition", &SquareMatrix::CholeskyDecomposition)
        .def("rightMultiplyMatrix", &SquareMatrix::rightMultiplyMatrix)
        .def("leftMultiplyMatrix", &SquareMatrix::leftMultiplyMatrix)
        .def("rightMultiplyVector", &SquareMatrix::rightMultiplyVector)
        .def("leftMultiplyVector", &SquareMatrix::leftMultiplyVector)
        .def("identity", &SquareMatrix::identity)
        .def("trace", &SquareMatrix::trace)
        .def("logProdMainDiag", &SquareMatrix::logProdMainDiag)
        .def("logDeterminant", &SquareMatrix::logDeterminant)
        .def("getDimension", &SquareMatrix::getDimension)
        .def("__repr__", &SquareMatrix::getStr)
        .def("addToElement", &SquareMatrix::addToElement)
        .def("setElement", &SquareMatrix::setElement)
        .def("getElement", &SquareMatrix::getElement)
        .def("setMatrix", &SquareMatrix::setMatrix)
        .def("getMatrix", &SquareMatrix::getMatrix);
}
