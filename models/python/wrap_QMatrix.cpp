/*
 * Exposes QMatrix to Python as QMatrixBase, a standalone class with no registered base.
 */
#include "models/QMatrix.hpp"
#include "models/python/ModelWrapHelpers.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::QMatrix;

void wrap_QMatrix()
{
    // Without noncopyable, Boost.Python also generates a converter that copies a QMatrix, so the
    // class must stay copyable for this to compile.
    class_<QMatrix>("QMatrixBase", init<>())
        .def("getDimension", &QMatrix::getDimension)
        .def("setRelativeRates", &QMatrix::setRelativeRates)
        .def("setStateFreqs", &QMatrix::setStateFreqs)
        .def("getPMatrix", &QMatrix::getPMatrix)
        .def("getQMatrix", &QMatrix::getQMatrix)
        .def("getEigenVectors", &QMatrix::getEigenVectors)
        .def("getEigenValues", &QMatrix::getEigenValues);
}
