/*
 * Stores the log-scale mean mu and standard deviation sigma together with two values derived from
 * them, sigma2 and lnConst. The constructors and SetMeanAndVariance set all four, so the moment
 * and density methods can read them without recomputing. The CDF and the sampler work on the
 * normal scale, one by taking the logarithm of its argument, the other by exponentiating a normal
 * quantile.
 */
#include "probdist/LognormalDistribution.hpp"

#include "probdist/DescriptionFormat.hpp"
#include "probdist/DistributionFunctions.hpp"

#include <cmath>

namespace velmora {

LognormalDistribution::LognormalDistribution() : LognormalDistribution(0.0, 1.0) {}

LognormalDistribution::LognormalDistribution(double mu_, double sigma_)
    : mu(mu_), sigma(sigma_), sigma2(sigma_ * sigma_), lnConst(0.0), pi(2.0 * std::asin(1.0)), sqrt2(std::sqrt(2.0))
{
    // The initialiser list leaves lnConst at 0 because pi is declared after it; by this point
    // sigma and pi both hold their values.
    computeLnConst();
}

// Delegating means the base part is default-constructed rather than copied, so only the two
// parameters carry over.
LognormalDistribution::LognormalDistribution(const LognormalDistribution& other)
    : LognormalDistribution(other.mu, other.sigma)
{
}

LognormalDistribution& LognormalDistribution::operator=(const LognormalDistribution& other) = default;

LognormalDistribution::~LognormalDistribution() {}

// Must run after each change of sigma, or GetLnPDF would mix the new sigma2 with the old
// normalising constant.
void LognormalDistribution::computeLnConst()
{
    lnConst = -std::log(sigma) - 0.5 * std::log(2.0 * pi);
}

LognormalDistribution* LognormalDistribution::clone() const { return new LognormalDistribution(mu, sigma); }

LognormalDistribution* LognormalDistribution::cloneAndSetLot(Lot* other) const { return cloneWithLot(*this, other); }

bool LognormalDistribution::isDiscrete() const { return false; }
std::string LognormalDistribution::getDistName() const { return "Lognormal"; }

std::string LognormalDistribution::getDistDescription() const
{
    return formatDescription("Lognormal(%#.5f, %#.5f)", mu, sigma);
}

double LognormalDistribution::getMean() const { return std::exp(sigma2 / 2.0 + mu); }
double LognormalDistribution::getVar() const { return std::exp(2.0 * mu + sigma2) * (std::exp(sigma2) - 1.0); }
double LognormalDistribution::getStdDev() const { return std::sqrt(getVar()); }

// The support is x > 0, so the early return also keeps log away from zero and negative values. At
// x = exp(mu) the standardised value is 0, which is the median.
double LognormalDistribution::getCDF(double x) const
{
    if (x <= 0.0)
        return 0.0;
    return normalCDF((std::log(x) - mu) / sigma, 0.0, 1.0);
}

double LognormalDistribution::sample() const
{
    double z = normalQuantile(lot->uniform(), 0.0, 1.0);
    return std::exp(sigma * z + mu);
}

double LognormalDistribution::GetLnPDF(double x) const
{
    if (x <= 0.0)
        return getEffectiveLnZero();
    double lx = std::log(x);
    double d = lx - mu;
    // When sigma squared under- or overflows, d * d does too near the median
    // (0/0 or inf/inf gives NaN); the same term from d / sigma stays in range.
    double q;
    if (d == 0.0)
        q = 0.0;
    else if (sigma2 == 0.0 || std::isinf(sigma2))
        q = 0.5 * (d / sigma) * (d / sigma);
    else
        q = d * d / (2.0 * sigma2);
    return lnConst - (q + lx);
}

double LognormalDistribution::getRelativeLnPDF(double x) const { return GetLnPDF(x); }

// Inverts getMean and getVar, so m and v describe X itself, not ln X. Both must be positive: m
// because of log(m), v because sigma would otherwise be 0. For m = 1 and v = 1, b = ln 2 = 0.6931,
// mu = -0.3466 and sigma = 0.8326, and getMean then gives exp(0.3466 - 0.3466) = 1.
void LognormalDistribution::SetMeanAndVariance(double m, double v)
{
    double b = std::log(v / (m * m) + 1.0);
    mu = std::log(m) - b / 2.0;
    sigma = std::sqrt(b);
    sigma2 = sigma * sigma;
    computeLnConst();
}

} // namespace velmora
