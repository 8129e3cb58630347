/*
 * Implements the normal distribution on top of shared CDF and quantile functions. The log density
 * is computed here from a cached constant that depends on sd, so construction from parameters and
 * SetMeanAndVariance both end in computeLnConst.
 */
#include "probdist/NormalDistribution.hpp"

#include "probdist/DescriptionFormat.hpp"
#include "probdist/DistributionFunctions.hpp"

#include <cmath>

namespace velmora {

NormalDistribution::NormalDistribution() : NormalDistribution(0.0, 1.0) {}

NormalDistribution::NormalDistribution(double mean_, double sd_)
    : mean(mean_), sd(sd_), lnConst(0.0), pi(2.0 * std::asin(1.0)), sqrt2(std::sqrt(2.0))
{
    computeLnConst();
}

// Delegating default-constructs the base, so the copy starts with its own generator.
NormalDistribution::NormalDistribution(const NormalDistribution& other) : NormalDistribution(other.mean, other.sd) {}

// The base assignment copies nothing, so the parameters and constants are taken over while the
// target's generator stays.
NormalDistribution& NormalDistribution::operator=(const NormalDistribution& other) = default;

NormalDistribution::~NormalDistribution() {}

void NormalDistribution::computeLnConst()
{
    // The log of 1 / (sd * sqrt(2 pi)); for sd = 1 it is about -0.91894. It needs pi already set
    // and sd positive.
    lnConst = -std::log(sd) - 0.5 * std::log(2.0 * pi);
}

NormalDistribution* NormalDistribution::clone() const { return new NormalDistribution(mean, sd); }

NormalDistribution* NormalDistribution::cloneAndSetLot(Lot* other) const { return cloneWithLot(*this, other); }

bool NormalDistribution::isDiscrete() const { return false; }
std::string NormalDistribution::getDistName() const { return "Normal"; }

std::string NormalDistribution::getDistDescription() const
{
    return formatDescription("Normal(%#.5f, %#.5f)", mean, sd);
}

double NormalDistribution::getMean() const { return mean; }
double NormalDistribution::getVar() const { return sd * sd; }
double NormalDistribution::getStdDev() const { return sd; }
double NormalDistribution::getCDF(double x) const { return normalCDF(x, mean, sd); }
double NormalDistribution::sample() const { return normalQuantile(lot->uniform(), mean, sd); }

double NormalDistribution::GetLnPDF(double x) const
{
    // Dividing by sqrt2 puts the factor 1/2 into z * z: a point one sd from the mean gives 0.5.
    double z = (x - mean) / (sqrt2 * sd);
    return lnConst - z * z;
}

double NormalDistribution::getRelativeLnPDF(double x) const { return GetLnPDF(x); }

void NormalDistribution::SetMeanAndVariance(double m, double v)
{
    mean = m;
    sd = std::sqrt(v);
    computeLnConst();
}

} // namespace velmora
