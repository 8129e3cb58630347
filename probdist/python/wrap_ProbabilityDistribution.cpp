/*
 * Registers the two interfaces that the concrete distribution classes name as their Python bases.
 * AdHocDensity must be registered before the univariate interface, which derives from it, and each
 * interface before its subclasses.
 */
#include <boost/python.hpp>

#include "probdist/AdHocDensity.hpp"
#include "probdist/MultivariateProbabilityDistribution.hpp"
#include "probdist/ProbabilityDistribution.hpp"
#include "probdist/DistributionFunctions.hpp"
#include "probdist/python/wrappers.hpp"

void wrap_ProbabilityDistribution()
{
    using namespace boost::python;
    // No instances; registering the class also lets any univariate distribution
    // be passed where a boost::shared_ptr<ProbabilityDistribution> is expected.
    class_<velmora::ProbabilityDistribution, bases<velmora::AdHocDensity>, boost::noncopyable>(
        "ProbabilityDistribution", no_init)
        .def("lnGamma", &velmora::lnGamma)
        .staticmethod("lnGamma");
}

void wrap_MultivariateProbabilityDistribution()
{
    using namespace boost::python;
    // No AdHocDensity base is listed here, so this registration does not make a multivariate
    // distribution usable as a density.
    class_<velmora::MultivariateProbabilityDistribution, boost::noncopyable>("MultivariateProbabilityDistribution",
                                                                             no_init);
}
