/*
 * Gives a flat density that cannot be normalized to code working through the
 * ProbabilityDistribution interface. Because its integral over the line is infinite, the moments,
 * the CDF, sampling and the normalized log density throw XProbDist instead of returning a number.
 * What remains usable is the relative log density, which is constant, along with naming and
 * cloning. The class adds no state of its own, so no answer depends on earlier calls.
 */
#include "probdist/ImproperUniformDistribution.hpp"

namespace velmora {

ImproperUniformDistribution::ImproperUniformDistribution() {}

ImproperUniformDistribution::ImproperUniformDistribution(const ImproperUniformDistribution& other)
    : ProbabilityDistribution(other)
{
}

ImproperUniformDistribution& ImproperUniformDistribution::operator=(const ImproperUniformDistribution& other) = default;

ImproperUniformDistribution::~ImproperUniformDistribution() {}

// Builds a fresh default object instead of copying *this, so base state is not carried over as it
// is by the copy constructor.
ImproperUniformDistribution* ImproperUniformDistribution::clone() const { return new ImproperUniformDistribution(); }

ImproperUniformDistribution* ImproperUniformDistribution::cloneAndSetLot(Lot* other) const
{
    return cloneWithLot(*this, other);
}

bool ImproperUniformDistribution::isDiscrete() const { return false; }
std::string ImproperUniformDistribution::getDistName() const { return "Improper Uniform"; }
std::string ImproperUniformDistribution::getDistDescription() const { return "ImproperUniform()"; }

double ImproperUniformDistribution::getMean() const
{
    throw XProbDist("the mean is undefined for an improper uniform distribution");
}

double ImproperUniformDistribution::getVar() const
{
    throw XProbDist("the variance is undefined for an improper uniform distribution");
}

double ImproperUniformDistribution::getStdDev() const
{
    throw XProbDist("the standard deviation is undefined for an improper uniform distribution");
}

double ImproperUniformDistribution::getCDF(double x) const
{
    throw XProbDist("the cumulative distribution function is undefined for an improper uniform distribution");
}

double ImproperUniformDistribution::sample() const
{
    throw XProbDist("it is not possible to sample from an improper uniform distribution");
}

double ImproperUniformDistribution::GetLnPDF(double x) const
{
    throw XProbDist("the probability density function of an improper uniform distribution is not defined");
}

// A constant log density means any two points differ by 0.0, a density ratio of 1, so x has no
// influence.
double ImproperUniformDistribution::getRelativeLnPDF(double x) const { return 0.0; }

void ImproperUniformDistribution::SetMeanAndVariance(double mean, double var)
{
    throw XProbDist("neither the mean nor the variance of an improper uniform distribution is defined");
}

} // namespace velmora
