/*
 * Declares a continuous distribution with constant density between two bounds, behind the
 * ProbabilityDistribution interface. The bounds and the stored log density must change together,
 * because the density methods return the stored value for an x in range. Subclasses can write to
 * these fields and so must keep them in step.
 */
#ifndef VELMORA_PROBDIST_UNIFORMDISTRIBUTION_HPP
#define VELMORA_PROBDIST_UNIFORMDISTRIBUTION_HPP

#include "probdist/ProbabilityDistribution.hpp"

#include <boost/shared_ptr.hpp>

namespace velmora {

// Uniform(left, right). One uniform per draw.
class UniformDistribution : public ProbabilityDistribution {
public:
    UniformDistribution();
    UniformDistribution(double left, double right);
    UniformDistribution(const UniformDistribution& other);
    UniformDistribution& operator=(const UniformDistribution& other);
    ~UniformDistribution() override;

    // Allocates with new, so the caller owns the result.
    UniformDistribution* clone() const;
    UniformDistribution* cloneAndSetLot(Lot* other) const;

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
    virtual double getLeftBound() const;
    virtual double getRightBound() const;

protected:
    double left;
    double right;
    // Minus the log of (right - left); a width of 1 gives 0.
    double lnConst;
};

typedef boost::shared_ptr<UniformDistribution> UniformDistributionShPtr;

} // namespace velmora

#endif
