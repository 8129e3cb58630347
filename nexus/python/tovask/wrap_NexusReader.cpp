/*
 * Exposes the NEXUS reader to Python, constructed from an int that selects the blocks to read.
 */
#include <boost/python.hpp>

#include "nexus/VelmoraNexusReader.hpp"

namespace bp = boost::python;

void wrap_NexusReader()
{
    using velmora::VelmoraNexusReader;
    // getTrees returns a copy, so trees already fetched survive a later readFile or clear.
    bp::class_<VelmoraNexusReader, boost::noncopyable>("NexusReaderBase", bp::init<int>())
        .def("readFile", &VelmoraNexusReader::readFile)
        .def("getNChar", &VelmoraNexusReader::getNChar)
        .def("getErrorMessage", &VelmoraNexusReader::getErrorMessage)
        .def("getTrees", &VelmoraNexusReader::getTrees, bp::return_value_policy<bp::copy_const_reference>())
        .def("getTaxLabels", &VelmoraNexusReader::getTaxLabels)
        .def("clear", &VelmoraNexusReader::clear);
}
