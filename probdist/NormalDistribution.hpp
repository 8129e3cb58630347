/*
 * Declares a normal distribution that keeps its mean and standard deviation together with
 * constants for the log density, and answers the univariate interface for moments, CDF, density
 * and draws.
 */
#ifndef VELMORA_PROBDIST_NORMALDISTRIBUTION_HPP
#define VELMORA_PROBDIST_NORMALDISTRIBUTION_HPP

#include "probdist/ProbabilityDistribution.hpp"

#include <boost/shared_ptr.hpp>

namespace velmora {

// Normal(mean, sd). Draws by inversion: one uniform per draw.
class NormalDistribution : public ProbabilityDistribution {
public:
    NormalDistribution();
    NormalDistribution(double mean, double sd);
    NormalDistribution(const NormalDistribution& other);
    NormalDistribution& operator=(const NormalDistribution& other);
    ~NormalDistribution() override;

    // The caller owns the returned object, which draws from its own generator and not from one
    // lent to the source.
    NormalDistribution* clone() const;
    NormalDistribution* cloneAndSetLot(Lot* other) const;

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
    // Takes a variance, whereas the constructor takes a standard deviation: 4 here equals 2 there.
    void SetMeanAndVariance(double mean, double var) override;

protected:
    void computeLnConst();

    double mean;
    double sd;
    // Depends on sd, so a change of sd must be followed by computeLnConst.
    double lnConst;
    double pi;
    double sqrt2;
};

typedef boost::shared_ptr<NormalDistribution> NormalDistributionShPtr;

} // namespace velmora

#endif
