/*
 * Declares a distribution whose parameters live on the log scale while its moments, density and
 * draws are on the scale of X. The protected fields hold the parameters and values cached from
 * them, which have to change together.
 */
#ifndef VELMORA_PROBDIST_LOGNORMALDISTRIBUTION_HPP
#define VELMORA_PROBDIST_LOGNORMALDISTRIBUTION_HPP

#include "probdist/ProbabilityDistribution.hpp"

#include <boost/shared_ptr.hpp>

namespace velmora {

// Lognormal(mu, sigma): ln X ~ Normal(mu, sigma). One uniform per draw.
class LognormalDistribution : public ProbabilityDistribution {
public:
    LognormalDistribution();
    LognormalDistribution(double mu, double sigma);
    LognormalDistribution(const LognormalDistribution& other);
    LognormalDistribution& operator=(const LognormalDistribution& other);
    ~LognormalDistribution() override;

    // Returns an object made with new, which the caller must delete.
    LognormalDistribution* clone() const;
    LognormalDistribution* cloneAndSetLot(Lot* other) const;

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
    // Takes the mean and variance of X, unlike the constructor, whose arguments describe ln X.
    void SetMeanAndVariance(double mean, double var) override;

protected:
    void computeLnConst();

    double mu;
    double sigma;
    // Equals sigma * sigma; a change of sigma must update it too.
    double sigma2;
    // The part of the log density that does not depend on x: -ln(sigma) - ln(2 pi) / 2.
    double lnConst;
    double pi;
    double sqrt2;
};

typedef boost::shared_ptr<LognormalDistribution> LognormalDistributionShPtr;

} // namespace velmora

#endif
