/*
 * Exposes the Bernoulli and binomial distributions to Python, each with the shared univariate
 * methods. Both list ProbabilityDistribution as their one direct base; they still count as
 * densities, because that base is itself registered with AdHocDensity as its base.
 */
#include <boost/python.hpp>

#include "probdist/BernoulliDistribution.hpp"
#include "probdist/BinomialDistribution.hpp"
#include "probdist/python/UnivariateWrap.hpp"
#include "probdist/python/wrappers.hpp"

using namespace boost::python;
using namespace velmora;
using velmora::python::defUnivariateMethods;

// In Python the binomial class is not a subclass of the Bernoulli class.
void wrap_BernoulliDist()
{
    class_<BernoulliDistribution, bases<ProbabilityDistribution> > c("BernoulliDistBase", init<>());
    c.def(init<double>()).def(init<const BernoulliDistribution&>());
    defUnivariateMethods(c);
}

void wrap_BinomialDist()
{
    class_<BinomialDistribution, bases<ProbabilityDistribution> > c("BinomialDistBase", init<>());
    c.def(init<double, double>()).def(init<const BinomialDistribution&>());
    defUnivariateMethods(c);
}
