/*
 * Declares a count of successes in n trials on top of the Bernoulli case, whose success
 * probability p it reuses. The added fields hold n and three values worked out from p, so a
 * density takes no logarithm of p or q per call.
 */
#ifndef VELMORA_PROBDIST_BINOMIALDISTRIBUTION_HPP
#define VELMORA_PROBDIST_BINOMIALDISTRIBUTION_HPP

#include "probdist/BernoulliDistribution.hpp"

#include <boost/shared_ptr.hpp>

namespace velmora {

// Binomial(n, p): successes in n trials. One uniform per trial (ceil(n) per draw).
class BinomialDistribution : public BernoulliDistribution {
public:
    BinomialDistribution();
    BinomialDistribution(double n, double p);
    BinomialDistribution(const BinomialDistribution& other);
    BinomialDistribution& operator=(const BinomialDistribution& other);
    ~BinomialDistribution() override;

    BinomialDistribution* clone() const;
    BinomialDistribution* cloneAndSetLot(Lot* other) const;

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
    // Ignores var and keeps n: with n = 10, a mean of 3 gives p = 0.3.
    void SetMeanAndVariance(double mean, double var) override;

protected:
    // Must follow a change to p, or q, lnp and lnq go stale.
    void derive();

    double q;
    double lnp;
    double lnq;
    double n;
};

typedef boost::shared_ptr<BinomialDistribution> BinomialDistributionShPtr;

} // namespace velmora

#endif
