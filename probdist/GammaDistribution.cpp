/*
 * Implements a gamma distribution from a stored shape and scale plus a cached log normaliser that
 * the log density adds last. The constructor taking values, the copy constructor and
 * SetMeanAndVariance refresh that cache through computeLnConst, and new code that writes shape or
 * scale must do the same. Cumulative probabilities and draws go to the shared gamma functions, and
 * a draw reads the inherited lot.
 */
#include "probdist/GammaDistribution.hpp"

#include "probdist/DescriptionFormat.hpp"
#include "probdist/DistributionFunctions.hpp"

#include <cmath>

namespace velmora {

// The cache needs no computing here: shape 1 and scale 1 give -(1 * ln 1 + ln Gamma(1)) = 0.
GammaDistribution::GammaDistribution() : shape(1.0), scale(1.0), lnConst(0.0) {}

GammaDistribution::GammaDistribution(double shape_, double scale_) : shape(shape_), scale(scale_), lnConst(0.0)
{
    computeLnConst();
}

GammaDistribution::GammaDistribution(const GammaDistribution& other)
    : ProbabilityDistribution(other), shape(other.shape), scale(other.scale), lnConst(0.0)
{
    computeLnConst();
}

GammaDistribution& GammaDistribution::operator=(const GammaDistribution& other) = default;

GammaDistribution::~GammaDistribution() {}

void GammaDistribution::computeLnConst()
{
    lnConst = -(shape * std::log(scale) + lnGamma(shape));
}

GammaDistribution* GammaDistribution::clone() const
{
    return new GammaDistribution(shape, scale);
}

GammaDistribution* GammaDistribution::cloneAndSetLot(Lot* other) const
{
    return cloneWithLot(*this, other);
}

bool GammaDistribution::isDiscrete() const { return false; }
std::string GammaDistribution::getDistName() const { return "Gamma"; }

std::string GammaDistribution::getDistDescription() const
{
    return formatDescription("Gamma(%#.5f, %#.5f)", shape, scale);
}

double GammaDistribution::getMean() const { return shape * scale; }
double GammaDistribution::getVar() const { return shape * scale * scale; }
double GammaDistribution::getStdDev() const { return std::fabs(scale) * std::sqrt(shape); }

double GammaDistribution::getCDF(double x) const
{
    if (x <= 0.0)
        return 0.0;
    return gammaCDF(x, shape, scale);
}

double GammaDistribution::sample() const
{
    return gammaQuantile(lot->uniform(), shape, scale);
}

double GammaDistribution::GetLnPDF(double x) const
{
    // With shape exactly 1, x = 0 passes this test and the log below is skipped, since 0 * ln 0
    // would be NaN.
    if (x < 0.0 || (x == 0.0 && shape > 1.0))
        return getEffectiveLnZero();
    // At x = 0 with shape < 1 this is +infinity: the density is unbounded there.
    double term = (shape == 1.0) ? 0.0 : (shape - 1.0) * std::log(x);
    return term - x / scale + lnConst;
}

double GammaDistribution::getRelativeLnPDF(double x) const { return GetLnPDF(x); }

void GammaDistribution::SetMeanAndVariance(double mean, double var)
{
    // Solves mean = shape * scale and var = shape * scale^2: mean 6 and var 12 give shape 3 and
    // scale 2. Both arguments are divisors, so neither may be zero.
    shape = mean * mean / var;
    scale = var / mean;
    computeLnConst();
}

} // namespace velmora
