/*
 * Declares a distribution over 0 and 1 whose whole own state is one probability, which the
 * moments, CDF, log density and draws read. Out-of-range values are refused with XProbDist when
 * set through the constructor or SetMeanAndVariance.
 */
#ifndef VELMORA_PROBDIST_BERNOULLIDISTRIBUTION_HPP
#define VELMORA_PROBDIST_BERNOULLIDISTRIBUTION_HPP

#include "probdist/ProbabilityDistribution.hpp"

#include <boost/shared_ptr.hpp>

namespace velmora {

// Bernoulli(p): 1 with probability p, else 0. One uniform per draw.
class BernoulliDistribution : public ProbabilityDistribution {
public:
    BernoulliDistribution();
    explicit BernoulliDistribution(double p);
    BernoulliDistribution(const BernoulliDistribution& other);
    BernoulliDistribution& operator=(const BernoulliDistribution& other);
    ~BernoulliDistribution() override;

    // Returns a new object built from p, which the caller owns.
    BernoulliDistribution* clone() const;
    BernoulliDistribution* cloneAndSetLot(Lot* other) const;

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
    // Must stay within [0, 1]; a derived class that writes it directly bypasses the checks, and
    // getStdDev could then take the root of a negative number.
    double p;
};

typedef boost::shared_ptr<BernoulliDistribution> BernoulliDistributionShPtr;

} // namespace velmora

#endif
