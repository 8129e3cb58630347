/*
 * Declares the beta prime distribution for use through the ProbabilityDistribution interface. The
 * two shapes are the only state it adds, and the const queries, density and sampling read them
 * afresh on each call, so a change by assignment or SetMeanAndVariance takes effect at once.
 */
#ifndef VELMORA_PROBDIST_BETAPRIMEDISTRIBUTION_HPP
#define VELMORA_PROBDIST_BETAPRIMEDISTRIBUTION_HPP

#include "probdist/ProbabilityDistribution.hpp"

#include <boost/shared_ptr.hpp>

namespace velmora {

// BetaPrime(alpha, beta): the distribution of X/Y for X ~ Gamma(alpha, 1), Y ~ Gamma(beta, 1).
class BetaPrimeDistribution : public ProbabilityDistribution {
public:
    BetaPrimeDistribution();
    BetaPrimeDistribution(double alpha, double beta);
    BetaPrimeDistribution(const BetaPrimeDistribution& other);
    BetaPrimeDistribution& operator=(const BetaPrimeDistribution& other);
    ~BetaPrimeDistribution() override;

    // Allocates with new; the caller owns the result, for instance by handing it to a
    // BetaPrimeDistributionShPtr.
    BetaPrimeDistribution* clone() const;
    BetaPrimeDistribution* cloneAndSetLot(Lot* other) const;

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

    double GetQuantile(double p) const;

protected:
    // The mean needs beta > 1, the variance beta > 2 and sampling beta > 0.
    double alpha;
    double beta;
};

typedef boost::shared_ptr<BetaPrimeDistribution> BetaPrimeDistributionShPtr;

} // namespace velmora

#endif
