/*
 * Exposes the beta and beta prime distributions to Python. Each function registers the class with
 * its constructors, then adds the shared univariate methods. The classes in DistAndDensityBases
 * must be registered before either function runs.
 */
#include <boost/python.hpp>

#include "probdist/BetaDistribution.hpp"
#include "probdist/BetaPrimeDistribution.hpp"
#include "probdist/python/UnivariateWrap.hpp"
#include "probdist/python/wrappers.hpp"

using namespace boost::python;
using namespace velmora;
using velmora::python::DistAndDensityBases;
using velmora::python::defUnivariateMethods;

void wrap_BetaDist()
{
    class_<BetaDistribution, DistAndDensityBases> c("BetaDistBase", init<>());
    c.def(init<double, double>()).def(init<const BetaDistribution&>());
    defUnivariateMethods(c);
    // Bound on the concrete class because the shared univariate set has no quantile.
    c.def("getQuantile", &BetaDistribution::GetQuantile);
}

void wrap_BetaPrimeDist()
{
    class_<BetaPrimeDistribution, DistAndDensityBases> c("BetaPrimeDistBase", init<>());
    c.def(init<double, double>()).def(init<const BetaPrimeDistribution&>());
    defUnivariateMethods(c);
    c.def("getQuantile", &BetaPrimeDistribution::GetQuantile);
}
