/*
 * Declares the inverse gamma on top of the gamma class, reusing its shape and scale fields while
 * overriding the functions whose results differ for the reciprocal variable.
 */
#ifndef VELMORA_PROBDIST_INVERSEGAMMADISTRIBUTION_HPP
#define VELMORA_PROBDIST_INVERSEGAMMADISTRIBUTION_HPP

#include "probdist/GammaDistribution.hpp"

#include <boost/shared_ptr.hpp>

namespace velmora {

// InverseGamma(shape, scale): X such that 1/X ~ Gamma(shape, scale).
class InverseGammaDistribution : public GammaDistribution {
public:
    InverseGammaDistribution();
    // The scale belongs to the gamma variable 1/X, so a larger scale makes X smaller: the mean is
    // 1 / ((shape - 1) * scale).
    InverseGammaDistribution(double shape, double scale);
    InverseGammaDistribution(const InverseGammaDistribution& other);
    InverseGammaDistribution& operator=(const InverseGammaDistribution& other);
    ~InverseGammaDistribution() override;

    InverseGammaDistribution* clone() const;
    InverseGammaDistribution* cloneAndSetLot(Lot* other) const;

    bool isDiscrete() const override;
    std::string getDistName() const override;
    std::string getDistDescription() const override;
    double getMean() const override;
    double getVar() const override;
    double getStdDev() const override;
    double getCDF(double x) const override;
    double sample() const override;
    double GetLnPDF(double x) const override;
    // Returns the full normalized log density, so here it equals GetLnPDF.
    double getRelativeLnPDF(double x) const override;
    void SetMeanAndVariance(double mean, double var) override;
};

typedef boost::shared_ptr<InverseGammaDistribution> InverseGammaDistributionShPtr;

} // namespace velmora

#endif
