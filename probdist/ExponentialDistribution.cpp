/*
 * Treats an exponential as a gamma with shape 1 and scale 1 / hazard. The inherited shape and
 * scale hold its parameters, and moments, distribution function and draws are forwarded to the
 * gamma code. Only the log density has a closed form of its own.
 */
#include "probdist/ExponentialDistribution.hpp"

#include "probdist/DescriptionFormat.hpp"

#include <cmath>

namespace velmora {

ExponentialDistribution::ExponentialDistribution() : GammaDistribution() {}

// The base is built before these checks run, so it receives 1 / hazard even for a hazard that is
// then refused. A hazard of 4 gives scale 0.25.
ExponentialDistribution::ExponentialDistribution(double hazard) : GammaDistribution(1.0, 1.0 / hazard)
{
    if (!(hazard > 0.0))
        throw XProbDist("specified hazard parameter must be greater than 0.0 for ExponentialDist");
    // An infinite hazard, or one so small that 1/hazard overflows, leaves no density.
    if (!std::isfinite(hazard) || !std::isfinite(scale))
        throw XProbDist("specified hazard parameter must be finite and its reciprocal finite for ExponentialDist");
}

ExponentialDistribution::ExponentialDistribution(const ExponentialDistribution& other) : GammaDistribution(other) {}

ExponentialDistribution& ExponentialDistribution::operator=(const ExponentialDistribution& other) = default;

ExponentialDistribution::~ExponentialDistribution() {}

// Passes on only the hazard, so a generator set on this object is not handed to the clone;
// cloneAndSetLot supplies one.
ExponentialDistribution* ExponentialDistribution::clone() const
{
    return new ExponentialDistribution(1.0 / (shape * scale));
}

ExponentialDistribution* ExponentialDistribution::cloneAndSetLot(Lot* other) const
{
    return cloneWithLot(*this, other);
}

bool ExponentialDistribution::isDiscrete() const { return false; }
std::string ExponentialDistribution::getDistName() const { return "Exponential"; }

// Prints the hazard, not the stored scale: scale 0.25 reads "Exponential(4.00000)".
std::string ExponentialDistribution::getDistDescription() const
{
    return formatDescription("Exponential(%#.5f)", 1.0 / scale);
}

double ExponentialDistribution::getMean() const { return GammaDistribution::getMean(); }
double ExponentialDistribution::getVar() const { return GammaDistribution::getVar(); }
double ExponentialDistribution::getStdDev() const { return GammaDistribution::getStdDev(); }
double ExponentialDistribution::getCDF(double x) const { return GammaDistribution::getCDF(x); }
double ExponentialDistribution::sample() const { return GammaDistribution::sample(); }

double ExponentialDistribution::GetLnPDF(double x) const
{
    if (x < 0.0)
        return getEffectiveLnZero();
    // Equals ln(hazard) - hazard * x; at x = 0 it is -ln(scale).
    return -x / scale - std::log(scale);
}

// The normalizing term is kept, so this is the full log density.
double ExponentialDistribution::getRelativeLnPDF(double x) const { return GetLnPDF(x); }

void ExponentialDistribution::SetMeanAndVariance(double mean, double var)
{
    if (!(mean > 0.0))
        throw XProbDist("specified mean must be greater than 0.0 for ExponentialDist");
    if (!std::isfinite(mean))
        throw XProbDist("specified mean must be finite for ExponentialDist");
    // The variance of an exponential is fixed by its mean.
    shape = 1.0;
    scale = mean;
    // Must come after both shape and scale have their new values.
    computeLnConst();
}

} // namespace velmora
