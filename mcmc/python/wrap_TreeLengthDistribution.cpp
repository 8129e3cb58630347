#include "mcmc/TreeLengthDistribution.hpp"
#include "probdist/python/KeepInstalledLot.hpp"
#include "trees/Tree.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::Lot;
using velmora::TreeLengthDistribution;

namespace {

typedef boost::shared_ptr<TreeLengthDistribution> TLDShPtr;

// Clones go to Python as shared pointers, so their Python objects own them.
TLDShPtr cloneDist(const TreeLengthDistribution& d)
{
    return TLDShPtr(d.clone());
}

TLDShPtr cloneDistAndSetLot(const TreeLengthDistribution& d, Lot* g)
{
    return TLDShPtr(d.cloneAndSetLot(g));
}

} // namespace

void wrap_TreeLengthDistribution()
{
    // An installed generator is borrowed by the C++ object; from Python the
    // distribution keeps the generator's Python object alive so that a
    // dropped LotBase cannot leave it drawing from freed memory. A plain clone
    // goes on borrowing the source's installed generator, so it keeps that
    // generator alive too.
    class_<TreeLengthDistribution, TLDShPtr>("TreeLengthDistBase", init<>())
        .def(init<double, double, double, double>())
        .def("clone", &cloneDist, velmora::python::ShareInstalledLot())
        .def("cloneAndSetLot", &cloneDistAndSetLot, with_custodian_and_ward_postcall<0, 2>())
        .def("getDistName", &TreeLengthDistribution::getDistName)
        .def("__str__", &TreeLengthDistribution::getDistDescription)
        .def("__repr__", &TreeLengthDistribution::getDistDescription)
        .def("setLot", &TreeLengthDistribution::setLot, velmora::python::KeepInstalledLot())
        .def("setSeed", &TreeLengthDistribution::setSeed)
        .def("resetLot", &TreeLengthDistribution::resetLot, velmora::python::ReleaseInstalledLot())
        .def("sample", &TreeLengthDistribution::sample)
        .def("getLnPDF", &TreeLengthDistribution::getLnPDF)
        .def("getRelativeLnPDF", &TreeLengthDistribution::getRelativeLnPDF)
        .def("getShape", &TreeLengthDistribution::getShape)
        .def("getScale", &TreeLengthDistribution::getScale)
        .def("getExtEdgelenParam", &TreeLengthDistribution::getExtEdgelenParam)
        .def("getIntExtEdgelenRatio", &TreeLengthDistribution::getIntExtEdgelenRatio);
}
