/*
 * Presents NCL's coded matrix to Python as a class with getters only. The small free functions
 * adapt members that return C strings or vectors, giving results that own their data and outlive
 * the matrix. Boost.Python has no built-in conversion for std::vector, so those converters must be
 * registered before Python calls these getters.
 */
#include <boost/python.hpp>

#include <stdexcept>
#include <string>
#include <vector>

#include "ncl/nxscxxdiscretematrix.h"

namespace bp = boost::python;

namespace {

// NCL asserts on a bad row index, which would end the interpreter; out_of_range
// reaches Python as IndexError.
std::vector<signed char> getRow(const NxsCXXDiscreteMatrix& m, unsigned i)
{
    // With 3 taxa the valid rows are 0 to 2, and 3 throws.
    if (i >= m.getNTax())
        throw std::out_of_range("Hostrum.getRow: taxon index " + std::to_string(i) + " is not below the number of taxa ("
                                + std::to_string(m.getNTax()) + ")");
    return m.getRowAsVector(i);
}

std::string getSymbolsList(const NxsCXXDiscreteMatrix& m)
{
    // Building a std::string from a null pointer is undefined, so null becomes an empty string.
    const char* s = m.getSymbolsList();
    return s ? std::string(s) : std::string();
}

std::vector<signed char> getStateList(const NxsCXXDiscreteMatrix& m) { return m.getStateList(); }
std::vector<unsigned> getStateListPos(const NxsCXXDiscreteMatrix& m) { return m.getStateListPos(); }
std::vector<int> getIntWeights(const NxsCXXDiscreteMatrix& m) { return m.getIntWeightsConst(); }
std::vector<double> getFloatWeights(const NxsCXXDiscreteMatrix& m) { return m.getDblWeightsConst(); }
std::vector<unsigned> getExcludedIndices(const NxsCXXDiscreteMatrix& m) { return m.getExcludedCharIndicesAsVector(); }

} // namespace

void wrap_Hostrum()
{
    // Python cannot construct a Hostrum because of no_init, and noncopyable stops Boost.Python
    // from registering a by-value conversion; C++ has to hand one over by pointer or reference, as
    // CharSuperMatrix.getMatrix does.
    bp::class_<NxsCXXDiscreteMatrix, boost::noncopyable>("Hostrum", bp::no_init)
        .def("getDatatype", &NxsCXXDiscreteMatrix::getDatatype)
        .def("getNChar", &NxsCXXDiscreteMatrix::getNChar)
        .def("getNTax", &NxsCXXDiscreteMatrix::getNTax)
        .def("getNStates", &NxsCXXDiscreteMatrix::getNStates)
        .def("getSymbolsList", &getSymbolsList)
        .def("getStateList", &getStateList)
        .def("getStateListPos", &getStateListPos)
        .def("getRow", &getRow)
        .def("getIntWeights", &getIntWeights)
        .def("getFloatWeights", &getFloatWeights)
        .def("getExcludedIndices", &getExcludedIndices);
}
