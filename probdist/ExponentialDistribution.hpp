/*
 * Declares a gamma specialisation described by one hazard rate; it keeps its state in the shape,
 * scale and cached log normaliser inherited from the base and overrides the base's queries,
 * density, sampling and moment setter.
 */
#ifndef VELMORA_PROBDIST_EXPONENTIALDISTRIBUTION_HPP
#define VELMORA_PROBDIST_EXPONENTIALDISTRIBUTION_HPP

#include "probdist/GammaDistribution.hpp"

#include <boost/shared_ptr.hpp>

namespace velmora {

// Exponential(hazard): a gamma with shape 1 and scale 1/hazard.
class ExponentialDistribution : public GammaDistribution {
public:
    ExponentialDistribution();
    explicit ExponentialDistribution(double hazard);
    ExponentialDistribution(const ExponentialDistribution& other);
    ExponentialDistribution& operator=(const ExponentialDistribution& other);
    ~ExponentialDistribution() override;

    // The narrower return type gives a caller holding this type an exponential pointer without a
    // cast.
    ExponentialDistribution* clone() const;
    ExponentialDistribution* cloneAndSetLot(Lot* other) const;

    bool isDiscrete() const override;
    std::string getDistName() const override;
    std::string getDistDescription() const override;
    double getMean() const override;
    double getVar() const override;
    double getStdDev() const override;
    double getCDF(double x) const override;
    double sample() const override;
    double GetLnPDF(double x) const override;
    double getRelativeLnPDF(double x) const override;
    // Takes two moments although a hazard fixes both: an exponential with mean 4 has variance 16.
    void SetMeanAndVariance(double mean, double var) override;
};

typedef boost::shared_ptr<ExponentialDistribution> ExponentialDistributionShPtr;

} // namespace velmora

#endif
