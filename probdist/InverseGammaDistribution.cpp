/*
 * Computes the inverse gamma by way of the gamma distribution: the CDF and the sampler turn x into
 * 1/x and call the gamma functions with the same shape and scale. The moments and the log density
 * use closed forms instead. All of them read the inherited shape and scale, which the constructors
 * and SetMeanAndVariance write. Sampling also needs a lot to have been set first, since it draws
 * its uniform number from there.
 */
#include "probdist/InverseGammaDistribution.hpp"

#include "probdist/DescriptionFormat.hpp"
#include "probdist/DistributionFunctions.hpp"

#include <cfloat>
#include <cmath>

namespace velmora {

// lnConst of the gamma base is not used by the inverse gamma.
InverseGammaDistribution::InverseGammaDistribution() : GammaDistribution()
{
    // These defaults give mean 1 / (2 * 0.5) = 1 and variance 1 / (0.25 * 4 * 1) = 1.
    shape = 3.0;
    scale = 0.5;
}

InverseGammaDistribution::InverseGammaDistribution(double shape_, double scale_) : GammaDistribution()
{
    shape = shape_;
    scale = scale_;
}

// Only shape and scale carry over; the rest of the base is default-built.
InverseGammaDistribution::InverseGammaDistribution(const InverseGammaDistribution& other)
    : InverseGammaDistribution(other.shape, other.scale)
{
}

InverseGammaDistribution& InverseGammaDistribution::operator=(const InverseGammaDistribution& other) = default;

InverseGammaDistribution::~InverseGammaDistribution() {}

InverseGammaDistribution* InverseGammaDistribution::clone() const
{
    return new InverseGammaDistribution(shape, scale);
}

InverseGammaDistribution* InverseGammaDistribution::cloneAndSetLot(Lot* other) const
{
    return cloneWithLot(*this, other);
}

bool InverseGammaDistribution::isDiscrete() const { return false; }
std::string InverseGammaDistribution::getDistName() const { return "InverseGamma"; }

std::string InverseGammaDistribution::getDistDescription() const
{
    return formatDescription("InverseGamma(%#.5f, %#.5f)", shape, scale);
}

// The mean diverges for shape <= 1 and the variance for shape <= 2; the plain
// formulas would give a negative mean or variance (or NaN) there instead of +inf.
double InverseGammaDistribution::getMean() const
{
    // Shape exactly 1 goes on to the formula, where the zero divisor itself yields +inf.
    if (shape < 1.0 && scale > 0.0)
        return HUGE_VAL;
    return 1.0 / ((shape - 1.0) * scale);
}

double InverseGammaDistribution::getVar() const
{
    if (shape < 2.0 && scale != 0.0)
        return HUGE_VAL;
    return 1.0 / (scale * scale * (shape - 1.0) * (shape - 1.0) * (shape - 2.0));
}

double InverseGammaDistribution::getStdDev() const
{
    if (shape < 2.0 && scale > 0.0)
        return HUGE_VAL;
    return 1.0 / (std::sqrt(shape - 2.0) * (shape - 1.0) * scale);
}

double InverseGammaDistribution::getCDF(double x) const
{
    if (x <= 0.0)
        return 0.0;
    // X <= x is the same event as 1/X >= 1/x, hence the upper tail of the gamma.
    return 1.0 - gammaCDF(1.0 / x, shape, scale);
}

double InverseGammaDistribution::sample() const
{
    double g = gammaQuantile(lot->uniform(), shape, scale);
    // A gamma draw of zero would divide by zero, so the largest finite double stands for it.
    return g == 0.0 ? DBL_MAX : 1.0 / g;
}

double InverseGammaDistribution::GetLnPDF(double x) const
{
    if (x <= 0.0)
        return getEffectiveLnZero();
    return -1.0 / (scale * x) - (shape + 1.0) * std::log(x) - shape * std::log(scale) - lnGamma(shape);
}

double InverseGammaDistribution::getRelativeLnPDF(double x) const { return GetLnPDF(x); }

void InverseGammaDistribution::SetMeanAndVariance(double mean, double var)
{
    // Written as a negated comparison so that NaN is rejected too; both checks precede any
    // assignment, leaving the object unchanged on a throw.
    if (!(var > 0.0))
        throw XProbDist("specified variance must be greater than 0.0 for InverseGammaDist");
    // A positive variable has a positive mean; m <= 0 would give a negative scale.
    if (!(mean > 0.0))
        throw XProbDist("specified mean must be greater than 0.0 for InverseGammaDist");
    // Inverts the moment formulas, using var = mean^2 / (shape - 2). Mean 2 and variance 4 give r
    // = 1, shape 3 and scale 1 / (2 * 2) = 0.25.
    double r = mean * mean / var;
    shape = r + 2.0;
    scale = 1.0 / (mean * (r + 1.0));
}

} // namespace velmora
