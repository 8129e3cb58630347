/*
 * Declares a Beta distribution that callers can use through the ProbabilityDistribution interface.
 * The class adds only its two shape parameters to the base state. Density, moments and sampling
 * are const and leave those two unchanged, so assignment and SetMeanAndVariance are the public
 * ways to alter an existing object.
 */
#ifndef VELMORA_PROBDIST_BETADISTRIBUTION_HPP
#define VELMORA_PROBDIST_BETADISTRIBUTION_HPP

#include "probdist/ProbabilityDistribution.hpp"

#include <boost/shared_ptr.hpp>

namespace velmora {

// Beta(alpha, beta). Draws X/(X+Y) from two gamma quantiles: two uniforms, the first for alpha.
class BetaDistribution : public ProbabilityDistribution {
public:
    BetaDistribution();
    BetaDistribution(double alpha, double beta);
    BetaDistribution(const BetaDistribution& other);
    BetaDistribution& operator=(const BetaDistribution& other);
    ~BetaDistribution() override;

    BetaDistribution* clone() const;
    BetaDistribution* cloneAndSetLot(Lot* other) const;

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
    // Protected, so a derived class reads and writes both shapes directly, with no check in
    // between.
    double alpha;
    double beta;
};

typedef boost::shared_ptr<BetaDistribution> BetaDistributionShPtr;

} // namespace velmora

#endif
