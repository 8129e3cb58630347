#ifndef VELMORA_PROBDIST_GAMMADISTRIBUTION_HPP
#define VELMORA_PROBDIST_GAMMADISTRIBUTION_HPP

#include "probdist/ProbabilityDistribution.hpp"

#include <boost/shared_ptr.hpp>

namespace velmora {

// Gamma(shape, scale): density x^(shape-1) exp(-x/scale) / (scale^shape Gamma(shape)).
// Draws by inversion: one uniform per draw.
class GammaDistribution : public ProbabilityDistribution {
public:
    GammaDistribution();
    GammaDistribution(double shape, double scale);
    GammaDistribution(const GammaDistribution& other);
    GammaDistribution& operator=(const GammaDistribution& other);
    ~GammaDistribution() override;

    // New objects owned by the caller, drawing from their own new generator
    // (or from other, which must outlive the clone's use of it).
    GammaDistribution* clone() const;
    GammaDistribution* cloneAndSetLot(Lot* other) const;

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
    void SetMeanAndVariance(double mean, double var) override;

protected:
    void computeLnConst();

    double shape;
    double scale;
    double lnConst;
};

typedef boost::shared_ptr<GammaDistribution> GammaDistributionShPtr;

} // namespace velmora

#endif
