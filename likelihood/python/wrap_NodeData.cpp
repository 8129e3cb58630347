#include "likelihood/InternalData.hpp"
#include "likelihood/TipData.hpp"
#include "models/XLikelihood.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::InternalData;
using velmora::TipData;

namespace {

// A Python reference outlives the data when its node replaces them (a new
// prepareForLikelihood): such a reference is refused instead of read.
template <class D>
const D& live(const D& d)
{
    if (!D::isLive(&d))
        throw XLikelihood("These node data have been replaced or freed; get them again from their node");
    return d;
}

bool tipParentalValid(const TipData& d) { return live(d).parentalCLAValid(); }
bool tipParentalCached(const TipData& d) { return live(d).parentalCLACached(); }
bool filialValid(const InternalData& d) { return live(d).filialCLAValid(); }
bool filialCached(const InternalData& d) { return live(d).filialCLACached(); }
bool parentalValid(const InternalData& d) { return live(d).parentalCLAValid(); }
bool parentalCached(const InternalData& d) { return live(d).parentalCLACached(); }

} // namespace

// Made only by the tree likelihood; they reach Python through the nodes that own them.
void wrap_TipData()
{
    class_<TipData, boost::noncopyable>("TipData", no_init)
        .def("parentalCLAValid", &tipParentalValid)
        .def("parentalCLACached", &tipParentalCached);
}

void wrap_InternalData()
{
    class_<InternalData, boost::noncopyable>("InternalData", no_init)
        .def("filialCLAValid", &filialValid)
        .def("filialCLACached", &filialCached)
        .def("parentalCLAValid", &parentalValid)
        .def("parentalCLACached", &parentalCached);
}
