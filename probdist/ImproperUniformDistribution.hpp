/*
 * Declares a distribution that can be named, cloned and compared point against point, but that
 * refuses by exception whatever needs a normalized density.
 */
#ifndef VELMORA_PROBDIST_IMPROPERUNIFORMDISTRIBUTION_HPP
#define VELMORA_PROBDIST_IMPROPERUNIFORMDISTRIBUTION_HPP

#include "probdist/ProbabilityDistribution.hpp"

#include <boost/shared_ptr.hpp>

namespace velmora {

// A flat density on the whole line: only relative log densities are defined.
class ImproperUniformDistribution : public ProbabilityDistribution {
public:
    ImproperUniformDistribution();
    ImproperUniformDistribution(const ImproperUniformDistribution& other);
    ImproperUniformDistribution& operator=(const ImproperUniformDistribution& other);
    ~ImproperUniformDistribution() override;

    // The result comes from new, so the caller owns it and must delete it or hand it to a smart
    // pointer.
    ImproperUniformDistribution* clone() const;
    ImproperUniformDistribution* cloneAndSetLot(Lot* other) const;

    bool isDiscrete() const override;
    std::string getDistName() const override;
    std::string getDistDescription() const override;
    double getMean() const override;
    double getVar() const override;
    double getStdDev() const override;
    double getCDF(double x) const override;
    double sample() const override;
    // Throws for every x; callers that can do without the normalizing constant use
    // getRelativeLnPDF instead.
    double GetLnPDF(double x) const override;
    double getRelativeLnPDF(double x) const override;
    void SetMeanAndVariance(double mean, double var) override;
};

typedef boost::shared_ptr<ImproperUniformDistribution> ImproperUniformDistributionShPtr;

} // namespace velmora

#endif
