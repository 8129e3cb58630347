/*
 * Implements a distribution on the values 0 and 1 in which everything derives from the single
 * probability p. The value constructor and SetMeanAndVariance check that p lies in [0, 1], and the
 * moments, CDF, log density and sampling rely on that range. Sampling also needs lot to point to a
 * generator.
 */
#include "probdist/BernoulliDistribution.hpp"

#include "probdist/DescriptionFormat.hpp"

#include <cmath>

namespace velmora {

BernoulliDistribution::BernoulliDistribution() : p(0.5) {}

BernoulliDistribution::BernoulliDistribution(double p_) : p(p_)
{
    // Written so that a NaN probability is refused too (also below).
    if (!(p >= 0.0 && p <= 1.0))
        throw XProbDist("success probability supplied to BernoulliDist constructor out of bounds (should be between 0.0 and 1.0)");
}

BernoulliDistribution::BernoulliDistribution(const BernoulliDistribution& other) : BernoulliDistribution(other.p) {}

BernoulliDistribution& BernoulliDistribution::operator=(const BernoulliDistribution& other) = default;

BernoulliDistribution::~BernoulliDistribution() {}

BernoulliDistribution* BernoulliDistribution::clone() const { return new BernoulliDistribution(p); }

BernoulliDistribution* BernoulliDistribution::cloneAndSetLot(Lot* other) const { return cloneWithLot(*this, other); }

bool BernoulliDistribution::isDiscrete() const { return true; }
std::string BernoulliDistribution::getDistName() const { return "Bernoulli"; }

std::string BernoulliDistribution::getDistDescription() const
{
    return formatDescription("Bernoulli(%#.5f)", p);
}

double BernoulliDistribution::getMean() const { return p; }
double BernoulliDistribution::getVar() const { return (1.0 - p) * p; }
double BernoulliDistribution::getStdDev() const { return std::sqrt((1.0 - p) * p); }

// Defined at the two support points only: with p = 0.3 it gives 0.7 at 0 and 1 at 1, while 0.5 or
// -1 throws.
double BernoulliDistribution::getCDF(double x) const
{
    if (x == 0.0)
        return 1.0 - p;
    if (x == 1.0)
        return 1.0;
    throw XProbDist("only 0 or 1 are acceptable values for the BernoulliDist getCDF function");
}

double BernoulliDistribution::sample() const
{
    // With p = 0.3, a uniform of 0.25 gives 1 and one of 0.7 gives 0.
    return lot->uniform() <= p ? 1.0 : 0.0;
}

double BernoulliDistribution::GetLnPDF(double x) const
{
    // The test on p avoids log(0): with p = 1 the outcome 0 is impossible and gets the effective
    // log of zero instead of minus infinity.
    if (x == 0.0)
        return p < 1.0 ? std::log(1.0 - p) : getEffectiveLnZero();
    if (x == 1.0)
        return p > 0.0 ? std::log(p) : getEffectiveLnZero();
    throw XProbDist("only 0 or 1 are acceptable values for the BernoulliDist getLnPDF function");
}

// The log density has no constant to drop, so the relative form is the same value.
double BernoulliDistribution::getRelativeLnPDF(double x) const { return GetLnPDF(x); }

// The mean alone fixes the variance, so var is not read: a mean of 0.2 gives 0.16 whatever is
// passed. A refused mean leaves p unchanged.
void BernoulliDistribution::SetMeanAndVariance(double mean, double var)
{
    if (!(mean >= 0.0 && mean <= 1.0))
        throw XProbDist("the mean of BernoulliDist must be between 0.0 and 1.0");
    p = mean;
}

} // namespace velmora
