#include "probdist/DistributionFunctions.hpp"

#include "probdist/DistributionRoutines.hpp"
#include "probdist/ZeroFinder.hpp"

#include <cmath>

namespace velmora {

// Every routine below returns 0 for a NaN argument, and the distribution
// functions and quantiles also for infinite parameters: the published routines
// would give NaN for them, or run their series without end.

namespace {
// Shapes must be finite with a finite sum; NaN from arguments near the top of
// the double range counts as refused.
bool betaShapesUsable(double a, double b)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(a + b);
}

double refusedIfNaN(double v)
{
    return std::isnan(v) ? 0.0 : v;
}
} // namespace

double lnGamma(double x)
{
    return specfun::lnGammaCore(x);
}

double gammaCDF(double x, double shape, double scale)
{
    if (std::isnan(x) || std::isnan(shape) || std::isnan(scale) || std::isinf(shape))
        return 0.0;
    double p = 0.0, q = 0.0, rate = 1.0 / scale, bound = 0.0;
    int status = 0;
    if (shape > 0.0 && rate > 0.0) {
        // A subnormal scale makes the rate infinite: keep 0 * rate from giving NaN.
        if (x <= 0.0)
            return 0.0;
        if (std::isinf(x * rate))
            return 1.0;
    }
    specfun::cdfGamma(1, p, q, x, shape, rate, status, bound);
    return status == 0 ? refusedIfNaN(p) : 0.0;
}

double gammaQuantile(double p, double shape, double scale)
{
    if (std::isnan(p) || std::isnan(shape) || std::isnan(scale) || std::isinf(shape))
        return 0.0;
    double q = 1.0 - p, x = 0.0, rate = 1.0 / scale, bound = 0.0;
    int status = 0;
    specfun::cdfGamma(2, p, q, x, shape, rate, status, bound);
    return status == 0 ? refusedIfNaN(x) : 0.0;
}


double betaCDF(double x, double a, double b)
{
    if (std::isnan(x) || !betaShapesUsable(a, b))
        return 0.0;
    double cum = 0.0, ccum = 0.0;
    specfun::cumBeta(x, 1.0 - x, a, b, cum, ccum);
    return refusedIfNaN(cum);
}

double betaQuantile(double p, double a, double b)
{
    if (std::isnan(p) || !betaShapesUsable(a, b))
        return 0.0;
    double q = 1.0 - p, x = 0.0, y = 1.0, bound = 0.0;
    int status = 0;
    specfun::cdfBeta(2, p, q, x, y, a, b, status, bound);
    return refusedIfNaN(x);
}

double normalCDF(double x, double mean, double sd)
{
    if (std::isnan(x) || !std::isfinite(mean) || !std::isfinite(sd))
        return 0.0;
    if (sd <= 0.0)
        return 0.0;
    // Beyond |z| = 40 the published tails are exactly 0 and 1; taking them here
    // also keeps the splitting of z^2 from overflowing for huge z.
    const double z = (x - mean) / sd;
    if (std::fabs(z) > 40.0)
        return z > 0.0 ? 1.0 : 0.0;
    double p = 0.0, q = 0.0, bound = 0.0;
    int status = 0;
    specfun::cdfNormal(1, p, q, x, mean, sd, status, bound);
    return status == 0 ? p : 0.0;
}

double normalQuantile(double p, double mean, double sd)
{
    if (std::isnan(p) || !std::isfinite(mean) || !std::isfinite(sd))
        return 0.0;
    double q = 1.0 - p, x = 0.0, bound = 0.0;
    int status = 0;
    specfun::cdfNormal(2, p, q, x, mean, sd, status, bound);
    return status == 0 ? x : 0.0;
}

} // namespace velmora
