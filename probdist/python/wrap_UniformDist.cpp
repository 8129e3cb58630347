/*
 * Registers the improper and the ordinary uniform distribution with Python. Each gets its own
 * constructors first and then the common methods from defUnivariateMethods; only the ordinary one
 * also takes two doubles.
 */
#include <boost/python.hpp>

#include "probdist/ImproperUniformDistribution.hpp"
#include "probdist/UniformDistribution.hpp"
#include "probdist/python/UnivariateWrap.hpp"
#include "probdist/python/wrappers.hpp"

using namespace boost::python;
using namespace velmora;
using velmora::python::DistAndDensityBases;
using velmora::python::defUnivariateMethods;

// The classes in DistAndDensityBases must already be registered, since class_ looks them up while
// c is constructed.
void wrap_ImproperUniformDist()
{
    class_<ImproperUniformDistribution, DistAndDensityBases> c("ImproperUniformDistBase", init<>());
    c.def(init<const ImproperUniformDistribution&>());
    defUnivariateMethods(c);
}

void wrap_UniformDist()
{
    class_<UniformDistribution, DistAndDensityBases> c("UniformDistBase", init<>());
    c.def(init<double, double>()).def(init<const UniformDistribution&>());
    defUnivariateMethods(c);
}
