// _Kindrel: the generator, densities, distributions, matrices, slice sampler,
// subset proportions and stopwatch. Each class is registered after its bases.
#include <boost/python.hpp>

#include "converters/PyErrors.hpp"
#include "probdist/ProbabilityDistribution.hpp"
#include "probdist/DistributionFunctions.hpp"
#include "probdist/XProbDist.hpp"
#include "probdist/python/wrappers.hpp"

namespace {

void registerKindrelBindings()
{
    using namespace boost::python;
    def("getEffectiveLnZero", &velmora::getEffectiveLnZero);
    def("lnGamma", &velmora::lnGamma);

    wrap_AdHocDensity();
    wrap_ProbabilityDistribution();
    wrap_MultivariateProbabilityDistribution();
    wrap_SliceSampler();
    wrap_StopWatch();
    wrap_SubsetProportions();
    wrap_SquareMatrix();
    wrap_RectangularMatrix();
    wrap_Lot();
    wrap_MVNormalDist();
    wrap_DirichletDist();
    wrap_RelRateDist();
    wrap_BetaDist();
    wrap_BetaPrimeDist();
    wrap_BernoulliDist();
    wrap_BinomialDist();
    wrap_ImproperUniformDist();
    wrap_UniformDist();
    wrap_GammaDist();
    wrap_ExponentialDist();
    wrap_InverseGammaDist();
    wrap_NormalDist();
    wrap_LognormalDist();

    // Last: an XProbDist from any call reaches Python as Exception with its message.
    register_exception_translator<XProbDist>(&velmora::python::translateToException<XProbDist>);
}

} // namespace

BOOST_PYTHON_MODULE(_Kindrel)
{
    registerKindrelBindings();
}
