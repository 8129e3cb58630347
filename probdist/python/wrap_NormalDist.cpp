/*
 * Exposes the normal and lognormal distributions to Python. They are siblings there, neither
 * derived from the other, and both list the same bases, so either can be passed where a density or
 * a univariate distribution is expected.
 */
#include <boost/python.hpp>

#include "probdist/LognormalDistribution.hpp"
#include "probdist/NormalDistribution.hpp"
#include "probdist/python/UnivariateWrap.hpp"
#include "probdist/python/wrappers.hpp"

using namespace boost::python;
using namespace velmora;
using velmora::python::DistAndDensityBases;
using velmora::python::defUnivariateMethods;

void wrap_NormalDist()
{
    class_<NormalDistribution, DistAndDensityBases> c("NormalDistBase", init<>());
    c.def(init<double, double>()).def(init<const NormalDistribution&>());
    defUnivariateMethods(c);
}

void wrap_LognormalDist()
{
    class_<LognormalDistribution, DistAndDensityBases> c("LognormalDistBase", init<>());
    c.def(init<double, double>()).def(init<const LognormalDistribution&>());
    defUnivariateMethods(c);
}
