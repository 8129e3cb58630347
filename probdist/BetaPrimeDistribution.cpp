/*
 * Computes moments, density, probabilities, quantiles and random draws of the beta prime
 * distribution. It leans on the ordinary Beta: if R is Beta(alpha, beta), then R / (1 - R) follows
 * this law, so getCDF maps x into (0, 1) and GetQuantile maps back. Sampling divides two gamma
 * quantiles fed by the inherited lot instead. The constructors store the parameters as given;
 * getMean, getVar and sample test beta when called and throw XProbDist.
 */
#include "probdist/BetaPrimeDistribution.hpp"

#include "probdist/DescriptionFormat.hpp"
#include "probdist/DistributionFunctions.hpp"

#include <cmath>

namespace velmora {

namespace {

// A positive beta gives a zero gamma quantile only for u = 0 or an underflow, so
// the retry below almost always ends at once; the bound keeps a beta so small that
// every quantile underflows from spinning for ever.
const int kMaxDenominatorTries = 1000;

} // namespace

BetaPrimeDistribution::BetaPrimeDistribution() : alpha(1.0), beta(1.0) {}

BetaPrimeDistribution::BetaPrimeDistribution(double a, double b) : alpha(a), beta(b) {}

BetaPrimeDistribution::BetaPrimeDistribution(const BetaPrimeDistribution& other)
    : ProbabilityDistribution(other), alpha(other.alpha), beta(other.beta)
{
}

BetaPrimeDistribution& BetaPrimeDistribution::operator=(const BetaPrimeDistribution& other) = default;

BetaPrimeDistribution::~BetaPrimeDistribution() {}

BetaPrimeDistribution* BetaPrimeDistribution::clone() const { return new BetaPrimeDistribution(alpha, beta); }

BetaPrimeDistribution* BetaPrimeDistribution::cloneAndSetLot(Lot* other) const { return cloneWithLot(*this, other); }

bool BetaPrimeDistribution::isDiscrete() const { return false; }
std::string BetaPrimeDistribution::getDistName() const { return "BetaPrime"; }

std::string BetaPrimeDistribution::getDistDescription() const
{
    return formatDescription("BetaPrime(%#.5f, %#.5f)", alpha, beta);
}

double BetaPrimeDistribution::getMean() const
{
    if (beta <= 1.0)
        throw XProbDist("mean of BetaPrime distribution undefined");
    return alpha / (beta - 1.0);
}

double BetaPrimeDistribution::getVar() const
{
    // A beta in (1, 2] has a mean but no variance. For alpha = 3, beta = 4 the result is 3 * 6 /
    // (2 * 3 * 3) = 1.
    if (beta <= 2.0)
        throw XProbDist("variance of BetaPrime distribution undefined");
    double v = alpha * (alpha + beta - 1.0) / ((beta - 2.0) * (beta - 1.0) * (beta - 1.0));
    // Huge parameters overflow the products (inf/inf); the ratios stay in range.
    if (!std::isfinite(v))
        v = (alpha / (beta - 1.0)) * ((alpha + beta - 1.0) / (beta - 1.0)) / (beta - 2.0);
    return v;
}

double BetaPrimeDistribution::getStdDev() const { return std::sqrt(getVar()); }

double BetaPrimeDistribution::getCDF(double x) const
{
    if (x <= 0.0)
        return 0.0;
    // Infinity must be caught here, since x / (1 + x) would be inf / inf, a NaN.
    if (std::isinf(x))
        return 1.0;
    return betaCDF(x / (1.0 + x), alpha, beta);
}

double BetaPrimeDistribution::sample() const
{
    // Without a positive beta every denominator would be 0 and the retry endless.
    if (!(beta > 0.0))
        throw XProbDist(formatDescription(
            "unable to sample from BetaPrime(%g, %g): beta must be greater than 0.0", alpha, beta));
    // The numerator is drawn once, before the loop; a retry replaces only the denominator. So a
    // normal call uses two uniforms, the first for alpha, and lot must be set.
    double x = gammaQuantile(lot->uniform(), alpha, 1.0);
    for (int i = 0; i < kMaxDenominatorTries; ++i) {
        double y = gammaQuantile(lot->uniform(), beta, 1.0);
        if (y != 0.0)
            return x / y;
    }
    throw XProbDist(formatDescription(
        "unable to sample from BetaPrime(%g, %g): %d denominators in a row were 0 (beta too small)", alpha, beta,
        kMaxDenominatorTries));
}

double BetaPrimeDistribution::GetLnPDF(double x) const
{
    if (x <= 0.0)
        return getEffectiveLnZero();
    // log1p keeps the digits of a small x that 1 + x would round away.
    return (alpha - 1.0) * std::log(x) - (alpha + beta) * std::log1p(x) + lnGamma(alpha + beta) - lnGamma(alpha)
        - lnGamma(beta);
}

double BetaPrimeDistribution::getRelativeLnPDF(double x) const { return GetLnPDF(x); }

void BetaPrimeDistribution::SetMeanAndVariance(double mean, double var)
{
    // Written so that NaN is refused too.
    if (!(mean > 0.0))
        throw XProbDist("specified mean is out of bounds for a BetaPrime distribution; should be greater than 0.0");
    if (!(var > 0.0))
        throw XProbDist("specified variance is out of bounds, should be greater than 0.0");
    // Solves the mean and variance formulas for the shapes. Mean 2 and variance 3 give t = 2, beta
    // = 4, alpha = 6; back again, 6 / 3 = 2 and 6 * 9 / (2 * 9) = 3. As t > 0 puts beta above 2,
    // getVar is then defined.
    double t = mean * (mean + 1.0) / var;
    beta = t + 2.0;
    alpha = mean * (t + 1.0);
}

double BetaPrimeDistribution::GetQuantile(double p) const
{
    // The support starts at 0 and has no upper end, so p = 0 has a finite answer and p = 1 has
    // none.
    if (p <= 0.0)
        return 0.0;
    if (p >= 1.0)
        throw XProbDist("argument supplied to BetaPrimeDistribution::GetQuantile out of range: must be less than 1.0");
    double r = betaQuantile(p, alpha, beta);
    return r / (1.0 - r);
}

} // namespace velmora
