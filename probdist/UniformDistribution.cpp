/*
 * Implements a uniform distribution on [left, right] whose log density is held ready in lnConst.
 * The two-bound constructor and SetMeanAndVariance both set lnConst to minus the log of the width,
 * so GetLnPDF needs only a range test. Both throw XProbDist on bad arguments. Draws stretch and
 * shift one uniform from lot.
 */
#include "probdist/UniformDistribution.hpp"

#include "probdist/DescriptionFormat.hpp"

#include <cmath>

namespace velmora {

// The width is 1, so the log density is -log(1) = 0.
UniformDistribution::UniformDistribution() : left(0.0), right(1.0), lnConst(0.0) {}

UniformDistribution::UniformDistribution(double left_, double right_) : left(left_), right(right_), lnConst(0.0)
{
    // The negated comparison also refuses a NaN bound, which left >= right would let through.
    if (!(left < right))
        throw XProbDist("right bound must exceed left bound for UniformDist");
    // An infinite width (an infinite bound, or bounds near +-DBL_MAX) has no
    // density and makes every draw infinite or NaN.
    if (!std::isfinite(right - left))
        throw XProbDist("the bounds of UniformDist must be finite and less than DBL_MAX apart");
    lnConst = -std::log(right - left);
}

UniformDistribution::UniformDistribution(const UniformDistribution& other)
    : ProbabilityDistribution(other), left(other.left), right(other.right), lnConst(other.lnConst)
{
}

UniformDistribution& UniformDistribution::operator=(const UniformDistribution& other) = default;

UniformDistribution::~UniformDistribution() {}

// Built from the bounds alone, so the clone does not take over the source's generator.
UniformDistribution* UniformDistribution::clone() const { return new UniformDistribution(left, right); }

UniformDistribution* UniformDistribution::cloneAndSetLot(Lot* other) const { return cloneWithLot(*this, other); }

bool UniformDistribution::isDiscrete() const { return false; }
std::string UniformDistribution::getDistName() const { return "Uniform"; }

std::string UniformDistribution::getDistDescription() const
{
    return formatDescription("Uniform(%#.5f, %#.5f)", left, right);
}

double UniformDistribution::getMean() const { return (left + right) / 2.0; }
double UniformDistribution::getVar() const { return (right - left) * (right - left) / 12.0; }
double UniformDistribution::getStdDev() const { return std::fabs(right - left) / std::sqrt(12.0); }

double UniformDistribution::getCDF(double x) const
{
    if (x < left)
        return 0.0;
    if (x > right)
        return 1.0;
    // For bounds 2 and 6, x = 3 gives (3 - 2) / (6 - 2) = 0.25.
    return (x - left) / (right - left);
}

double UniformDistribution::sample() const { return left + (right - left) * lot->uniform(); }

double UniformDistribution::GetLnPDF(double x) const
{
    if (x < left || x > right)
        return getEffectiveLnZero();
    return lnConst;
}

double UniformDistribution::getRelativeLnPDF(double x) const { return GetLnPDF(x); }

void UniformDistribution::SetMeanAndVariance(double mean, double var)
{
    if (!(var > 0.0))
        throw XProbDist("specified variance must be greater than 0.0 for UniformDist");
    // Solves var = w * w / 12 for the width: mean 5 and variance 3 give w = 6 and bounds 2 and 8.
    double w = std::sqrt(12.0 * var);
    // Tests the upper bound as it is computed below, so an overflow or an infinite variance throws
    // before a member changes.
    if (!std::isfinite(mean) || !std::isfinite(mean - w / 2.0 + w))
        throw XProbDist("specified mean and variance must give finite bounds for UniformDist");
    left = mean - w / 2.0;
    right = left + w;
    lnConst = -std::log(w);
}

double UniformDistribution::getLeftBound() const { return left; }
double UniformDistribution::getRightBound() const { return right; }

} // namespace velmora
