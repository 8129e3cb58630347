#include "probdist/BinomialDistribution.hpp"

#include "probdist/DescriptionFormat.hpp"
#include "probdist/DistributionFunctions.hpp"

#include <cmath>
#include <string>

namespace velmora {

namespace {

const double kMaxTrials = 9007199254740992.0; // 2^53

// sample() draws one uniform per trial and getCDF() adds one term per value up to
// x. Beyond the generator's period (2^31 - 2 steps) a draw would go round the
// whole cycle, so its count would no longer be random; and up to 2^53 trials
// either loop would run for days. Densities have no such limit.
const double kMaxLoopCount = 2147483646.0;

// The checks on a value x of getCDF and getRelativeLnPDF, in their order.
// std::trunc (not a cast to int) keeps the whole-number test defined for any x.
void checkValue(double x, double n, const char* fn)
{
    const std::string where = std::string("the BinomialDist ") + fn + " function";
    if (x < 0.0)
        throw XProbDist("the value supplied to " + where + " must be greater than or equal to 0.0");
    if (x > n)
        throw XProbDist("the value supplied to " + where + " must be less than or equal to the sample size");
    if (x != std::trunc(x))
        throw XProbDist(std::string("fractional values are not allowed as arguments to the BinomialDist ") + fn + " function");
}

} // namespace

BinomialDistribution::BinomialDistribution() : BernoulliDistribution(), q(0.5), lnp(std::log(0.5)), lnq(std::log(0.5)), n(1.0) {}

BinomialDistribution::BinomialDistribution(double n_, double p_) : BernoulliDistribution(), q(0.5), lnp(0.0), lnq(0.0), n(n_)
{
    if (n < 0.0)
        throw XProbDist("the supplied sample size must be positive when creating BinomialDist objects");
    // Beyond 2^53 (or infinite, or NaN) a count of trials stops moving when 1 is added.
    if (!(n <= kMaxTrials))
        throw XProbDist("the supplied sample size must be finite and at most 2^53 when creating BinomialDist objects");
    // Written so that a NaN probability is refused too.
    if (!(p_ >= 0.0 && p_ <= 1.0))
        throw XProbDist("the supplied probability of success must be between 0.0 and 1.0 when creating BinomialDist objects");
    p = p_;
    derive();
}

BinomialDistribution::BinomialDistribution(const BinomialDistribution& other)
    : BernoulliDistribution(other.p), q(0.5), lnp(0.0), lnq(0.0), n(other.n)
{
    derive();
}

BinomialDistribution& BinomialDistribution::operator=(const BinomialDistribution& other) = default;

BinomialDistribution::~BinomialDistribution() {}

void BinomialDistribution::derive()
{
    q = 1.0 - p;
    lnp = (p == 0.0) ? getEffectiveLnZero() : std::log(p);
    lnq = (q == 0.0) ? getEffectiveLnZero() : std::log(q);
}

BinomialDistribution* BinomialDistribution::clone() const { return new BinomialDistribution(n, p); }

BinomialDistribution* BinomialDistribution::cloneAndSetLot(Lot* other) const { return cloneWithLot(*this, other); }

bool BinomialDistribution::isDiscrete() const { return true; }
std::string BinomialDistribution::getDistName() const { return "Binomial"; }

std::string BinomialDistribution::getDistDescription() const
{
    // "%.0f" of the truncated n prints what "%d" would, for any size of n.
    return formatDescription("Binomial(%.0f, %#.5f)", std::trunc(n), p);
}

double BinomialDistribution::getMean() const { return n * p; }
double BinomialDistribution::getVar() const { return n * p * q; }
double BinomialDistribution::getStdDev() const { return std::sqrt(n * p * q); }

double BinomialDistribution::getCDF(double x) const
{
    checkValue(x, n, "getCDF");
    if (x > kMaxLoopCount)
        throw XProbDist(formatDescription(
            "the value supplied to the BinomialDist getCDF function must be at most %.0f (one term is summed per value)",
            kMaxLoopCount));
    const double lnNFact = lnGamma(n + 1.0);
    double sum = 0.0;
    for (double k = 0.0; k <= x; k += 1.0)
        sum += std::exp(lnNFact - lnGamma(k + 1.0) - lnGamma(n - k + 1.0) + k * lnp + (n - k) * lnq);
    return sum;
}

double BinomialDistribution::sample() const
{
    if (n > kMaxLoopCount)
        throw XProbDist(formatDescription(
            "unable to sample from Binomial(%.0f, %g): a draw takes one uniform per trial, and more than %.0f trials "
            "would go round the whole cycle of the generator",
            std::trunc(n), p, kMaxLoopCount));
    double count = 0.0;
    for (double i = 0.0; i < n; i += 1.0) {
        if (lot->uniform() <= p)
            count += 1.0;
    }
    return count;
}

double BinomialDistribution::GetLnPDF(double x) const
{
    return lnGamma(n + 1.0) + getRelativeLnPDF(x) - lnGamma(x + 1.0) - lnGamma(n - x + 1.0);
}

double BinomialDistribution::getRelativeLnPDF(double x) const
{
    checkValue(x, n, "getRelativeLnPDF");
    // With p = 1 every x below n is impossible (not only x = 0): (n - x) * lnq
    // would otherwise overflow to -infinity instead of giving the log zero.
    if ((p == 0.0 && x > 0.0) || (p == 1.0 && (x == 0.0 || x < n)))
        return getEffectiveLnZero();
    double r = x * lnp + (n - x) * lnq;
    return r < getEffectiveLnZero() ? getEffectiveLnZero() : r;
}

void BinomialDistribution::SetMeanAndVariance(double mean, double var)
{
    if (!(mean > 0.0 && mean <= n))
        throw XProbDist("mean must be greater than 0.0 and less than or equal to sample size for BinomialDist");
    p = mean / n;
    derive();
}

} // namespace velmora
