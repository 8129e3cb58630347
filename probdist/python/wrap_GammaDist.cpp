/*
 * Exposes the gamma, exponential and inverse gamma distributions to Python. Each function
 * registers the class with its constructors and then adds the shared univariate methods.
 */
#include <boost/python.hpp>

#include "probdist/ExponentialDistribution.hpp"
#include "probdist/GammaDistribution.hpp"
#include "probdist/InverseGammaDistribution.hpp"
#include "probdist/python/UnivariateWrap.hpp"
#include "probdist/python/wrappers.hpp"

using namespace boost::python;
using namespace velmora;
using velmora::python::DistAndDensityBases;
using velmora::python::defUnivariateMethods;

void wrap_GammaDist()
{
    class_<GammaDistribution, DistAndDensityBases> c("GammaDistBase", init<>());
    c.def(init<double, double>()).def(init<const GammaDistribution&>());
    defUnivariateMethods(c);
}

// The exponential class is a subclass of the gamma class in Python.
void wrap_ExponentialDist()
{
    // GammaDistribution is named as a base, so wrap_GammaDist must run first.
    class_<ExponentialDistribution, bases<GammaDistribution, ProbabilityDistribution, AdHocDensity> > c(
        "ExponentialDistBase", init<>());
    c.def(init<double>()).def(init<const ExponentialDistribution&>());
    // Binding the set again gives this class its own clone and cloneAndSetLot, where it would
    // otherwise inherit the ones bound for the gamma class.
    defUnivariateMethods(c);
}

// ... but the inverse gamma class is not.
void wrap_InverseGammaDist()
{
    class_<InverseGammaDistribution, DistAndDensityBases> c("InverseGammaDistBase", init<>());
    c.def(init<double, double>()).def(init<const InverseGammaDistribution&>());
    defUnivariateMethods(c);
}
