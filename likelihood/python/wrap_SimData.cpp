/*
 * Exposes SimData to Python as SimDataBase, held by shared_ptr so that C++ code can share
 * ownership of an object created in Python. The class is registered as noncopyable, so no by-value
 * conversion to Python exists for it. Methods are bound directly, without return policies; one
 * that returned a reference would need a policy to compile.
 */
#include "likelihood/SimData.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::SimData;

// Each method is named by a plain member pointer, so adding a C++ overload of a bound name makes
// that pointer ambiguous until it is cast.
void wrap_SimData()
{
    // Positions, sites and taxon indices from Python are checked: a bad one
    // raises IndexError, never a write past an array.
    class_<SimData, boost::shared_ptr<SimData>, boost::noncopyable>("SimDataBase", init<>())
        .def("resetPatternLength", &SimData::resetPatternLength)
        .def("wipePattern", &SimData::wipePattern)
        .def("setState", &SimData::setState)
        .def("resizePatternVect", &SimData::resizePatternVect)
        .def("insertPattern", &SimData::insertPattern)
        .def("clear", &SimData::clear)
        .def("zeroCounts", &SimData::zeroCounts)
        .def("multBy", &SimData::multBy)
        .def("divideBy", &SimData::divideBy)
        .def("addDataTo", &SimData::addDataTo)
        .def("getPatternLength", &SimData::getPatternLength)
        .def("getTotalCount", &SimData::getTotalCount)
        .def("getNUniquePatterns", &SimData::getNUniquePatterns)
        .def("getPatternVectRow", &SimData::getPatternVectRow)
        .def("getPatterns", &SimData::getPatterns)
        .def("getBinnedCounts", &SimData::getBinnedCounts)
        .def("buildBinVector", &SimData::buildBinVector)
        .def("calct", &SimData::calct)
        .def("calctBinned", &SimData::calctBinned)
        .def("saveToNexusFile", &SimData::saveToNexusFile)
        .def("appendCountsToFile", &SimData::appendCountsToFile)
        .def("debugAppendCountsToFile", &SimData::debugAppendCountsToFile)
        .def("createMapleTuples", &SimData::createMapleTuples)
        .def("patternTable", &SimData::patternTable);
}
