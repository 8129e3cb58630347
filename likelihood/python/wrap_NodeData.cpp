#include "likelihood/InternalData.hpp"
#include "likelihood/TipData.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::InternalData;
using velmora::TipData;

// Made only by the tree likelihood; they reach Python through the nodes that own them.
void wrap_TipData()
{
    class_<TipData, boost::noncopyable>("TipData", no_init)
        .def("parentalCLAValid", &TipData::parentalCLAValid)
        .def("parentalCLACached", &TipData::parentalCLACached);
}

void wrap_InternalData()
{
    class_<InternalData, boost::noncopyable>("InternalData", no_init)
        .def("filialCLAValid", &InternalData::filialCLAValid)
        .def("filialCLACached", &InternalData::filialCLACached)
        .def("parentalCLAValid", &InternalData::parentalCLAValid)
        .def("parentalCLACached", &InternalData::parentalCLACached);
}
