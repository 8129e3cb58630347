/*
 * Registers RectangularMatrix with Python as RectangularMatrixBase, held by
 * RectangularMatrixShPtr, so that a matrix made in Python can be passed to C++ code taking that
 * pointer type. Construction takes two unsigned values and a double, or another matrix to copy.
 * The methods bind straight to member functions except getDimensions, which goes through a local
 * free function that builds the pair.
 */
#include <boost/python.hpp>

#include "probdist/RectangularMatrix.hpp"
#include "probdist/python/wrappers.hpp"

namespace {

// The pair of dimensions as a Python tuple (nrows, ncols).
boost::python::tuple getDimensions(const velmora::RectangularMatrix& m)
{
    // make_tuple stores both counts as new Python objects, so the tuple keeps no link to the
    // matrix.
    return boost::python::make_tuple(m.getNRows(), m.getNCols());
}

} // namespace

void wrap_RectangularMatrix()
{
    using namespace boost::python;
    using velmora::RectangularMatrix;
    class_<RectangularMatrix, velmora::RectangularMatrixShPtr>("RectangularMatrixBase",
                                                               init<unsigned, unsigned, double>())
        .def(init<const RectangularMatrix&>())
        .def("getDimensions", &getDimensions)
        .def("getNRows", &RectangularMatrix::getNRows)
        .def("getNCols", &RectangularMatrix::getNCols)
        .def("__repr__", &RectangularMatrix::getStr)
        .def("addToElement", &RectangularMatrix::addToElement)
        .def("setElement", &RectangularMatrix::setElement)
        .def("getElement", &RectangularMatrix::getElement)
        .def("setMatrix", &RectangularMatrix::setMatrix)
        .def("getMatrix", &RectangularMatrix::getMatrix)
        .def("setRow", &RectangularMatrix::setRow)
        .def("getRow", &RectangularMatrix::getRow)
        .def("getMean", &RectangularMatrix::getMean)
        .def("getVarCovMatrix", &RectangularMatrix::getVarCovMatrix);
}
