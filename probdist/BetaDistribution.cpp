#include "probdist/BetaDistribution.hpp"

#include "probdist/DescriptionFormat.hpp"
#include "probdist/SpecialFunctions.hpp"

#include <cmath>

namespace velmora {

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
    return alpha * beta / (s * s * (s + 1.0));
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
    double x = gammaQuantile(lot->uniform(), alpha, 1.0);
    double y = gammaQuantile(lot->uniform(), beta, 1.0);
    if (x + y == 0.0)
        throw XProbDist(formatDescription(
            "unable to sample from Beta(%g, %g): both gamma quantiles are 0 (are alpha and beta positive?)", alpha, beta));
    return x / (x + y);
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
    if (mean < 0.0 || mean > 1.0)
        throw XProbDist("specified mean is out of bounds, should be between 0.0 and 1.0");
    if (var < 0.0 || var > 1.0)
        throw XProbDist("specified variances is out of bounds, should be between 0.0 and 1.0");
    double c = mean - mean * mean - var;
    if (c < 0.0)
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
