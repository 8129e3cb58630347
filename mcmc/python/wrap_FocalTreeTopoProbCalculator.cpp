/*
 * Exposes the focal-tree topology calculator to Python, with two small adapters where the C++
 * signatures take references or return a pair. The adapters accept shared pointers, check them and
 * then dereference them. The class names TopoProbCalculator as its base, so that class must be
 * registered first.
 */
#include "mcmc/FocalTreeTopoProbCalculator.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/Lot.hpp"
#include "probdist/ProbabilityDistribution.hpp"
#include "trees/Split.hpp"
#include "trees/Tree.hpp"

#include <boost/python.hpp>

using namespace boost::python;
using velmora::FocalTreeTopoProbCalculator;
using velmora::TopoProbCalculator;

namespace {

typedef FocalTreeTopoProbCalculator Focal;

// One value, or the topology and edge-length terms when edge lengths are asked for.
tuple calcTopologyLnProb(Focal& f, boost::shared_ptr<velmora::Tree> t, bool withEdgeLengths)
{
    if (!t)
        throw XLikelihood("calcTopologyLnProb needs a tree, but none was given");
    const std::pair<double, double> r = f.calcTopologyLnProb(*t, withEdgeLengths);
    // Without edge lengths the result is still a tuple, of one element, so a script has to index
    // or unpack it in both cases.
    return withEdgeLengths ? make_tuple(r.first, r.second) : make_tuple(r.first);
}

void setEdgeLenDist(Focal& f, boost::shared_ptr<velmora::Split> s, velmora::ProbDistShPtr d)
{
    // None from Python arrives as an empty pointer, which must be caught before it is dereferenced
    // below.
    if (!s)
        throw XLikelihood("setEdgeLenDist needs a split, but none was given");
    f.setEdgeLenDist(*s, d);
}

} // namespace

void wrap_FocalTreeTopoProbCalculator()
{
    class_<Focal, bases<TopoProbCalculator>, boost::shared_ptr<Focal>, boost::noncopyable>(
        "FocalTreeTopoProbCalculatorBase", init<boost::shared_ptr<velmora::Tree> >())
        .def("setDefaultEdgeLenDist", &Focal::setDefaultEdgeLenDist)
        .def("setEdgeLenDist", &setEdgeLenDist)
        .def("sampleTree", &Focal::SampleTree)
        .def("calcTopologyLnProb", &calcTopologyLnProb)
        .def("GetLnTopoProb", &Focal::GetLnTopoProb);
}
