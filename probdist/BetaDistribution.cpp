#include "probdist/BetaDistribution.hpp"

#include "probdist/DescriptionFormat.hpp"
#include "probdist/DistributionFunctions.hpp"

#include <cmath>

namespace velmora {

namespace {

// The log of a Gamma(a, 1) quantile q = gammaQuantile(u, a, 1). A quantile of 0
// from a positive shape is usually one that underflowed (tiny shapes, where most
// uniforms give values below the smallest double); near 0, P(a, x) = x^a / Gamma(a + 1)
// (1 + O(x)), so its log is still (ln u + lnGamma(a + 1)) / a. False when q = 0 has
// no such reading (a shape the quantile refuses, or a failure far from 0).
bool lnGammaQuantile(double q, double u, double a, double& out)
{
    if (q > 0.0) {
        out = std::log(q);
        return true;
    }
    if (!(a > 0.0))
        return false;
    out = (std::log(u) + lnGamma(a + 1.0)) / a;
    return out < -690.0; // below ln(1e-299)
}

} // namespace

BetaDistribution::BetaDistribution() : alpha(1.0), beta(1.0) {}

BetaDistribution::BetaDistribution(double a, double b) : alpha(a), beta(b) {}

BetaDistribution::BetaDistribution(const BetaDistribution& other)
    : ProbabilityDistribution(other), alpha(other.alpha), beta(other.beta)
{
}

BetaDistribution& BetaDistribution::operator=(const BetaDistribution& other) = default;

BetaDistribution::~BetaDistribution() {}

BetaDistribution* BetaDistribution::clone() const { return new BetaDistribution(alpha, beta); }

BetaDistribution* BetaDistribution::cloneAndSetLot(Lot* other) const { return cloneWithLot(*this, other); }

bool BetaDistribution::isDiscrete() const { return false; }
std::string BetaDistribution::getDistName() const { return "Beta"; }

std::string BetaDistribution::getDistDescription() const
{
    return formatDescription("Beta(%#.5f, %#.5f)", alpha, beta);
}

double BetaDistribution::getMean() const { return alpha / (alpha + beta); }

double BetaDistribution::getVar() const
{
    double s = alpha + beta;
    double v = alpha * beta / (s * s * (s + 1.0));
    // Tiny or huge parameters under- or overflow the products (0/0, inf/inf);
    // the same quantity from the ratios stays in range.
    if (!std::isfinite(v) || (v == 0.0 && alpha > 0.0 && beta > 0.0))
        v = (alpha / s) * (beta / s) / (s + 1.0);
    return v;
}

double BetaDistribution::getStdDev() const { return std::sqrt(getVar()); }

double BetaDistribution::getCDF(double x) const
{
    if (x == 0.0)
        return 0.0;
    return betaCDF(x, alpha, beta);
}

double BetaDistribution::sample() const
{
    const double u1 = lot->uniform();
    const double u2 = lot->uniform();
    const double x = gammaQuantile(u1, alpha, 1.0);
    const double y = gammaQuantile(u2, beta, 1.0);
    if (x > 0.0 && y > 0.0)
        return x / (x + y);
    // A zero quantile would make X/(X+Y) exactly 0 or 1 (or 0/0) although the true
    // ratio may be well inside the doubles: take it from the logarithms instead.
    double lx = 0.0, ly = 0.0;
    if (lnGammaQuantile(x, u1, alpha, lx) && lnGammaQuantile(y, u2, beta, ly) && !(std::isinf(lx) && std::isinf(ly)))
        return 1.0 / (1.0 + std::exp(ly - lx));
    if (x + y != 0.0)
        return x / (x + y);
    throw XProbDist(formatDescription(
        "unable to sample from Beta(%g, %g): both gamma quantiles are 0 (are alpha and beta positive?)", alpha, beta));
}

double BetaDistribution::GetLnPDF(double x) const
{
    if (x <= 0.0 || x >= 1.0)
        return getEffectiveLnZero();
    return (alpha - 1.0) * std::log(x) + (beta - 1.0) * std::log1p(-x) + lnGamma(alpha + beta) - lnGamma(alpha)
        - lnGamma(beta);
}

double BetaDistribution::getRelativeLnPDF(double x) const { return GetLnPDF(x); }

void BetaDistribution::SetMeanAndVariance(double mean, double var)
{
    // Written so that NaN is refused too. A Beta distribution always has a
    // positive variance: var = 0 would make both parameters infinite.
    if (!(mean >= 0.0 && mean <= 1.0))
        throw XProbDist("specified mean is out of bounds, should be between 0.0 and 1.0");
    if (!(var >= 0.0 && var <= 1.0))
        throw XProbDist("specified variances is out of bounds, should be between 0.0 and 1.0");
    double c = mean - mean * mean - var;
    if (c < 0.0 || var == 0.0)
        throw XProbDist("the mean/variance combination specified are incompatible with a Beta distribution");
    alpha = c * mean / var;
    beta = c * (1.0 - mean) / var;
}

double BetaDistribution::GetQuantile(double p) const
{
    if (p <= 0.0)
        return 0.0;
    if (p >= 1.0)
        return 1.0;
    return betaQuantile(p, alpha, beta);
}

} // namespace velmora
