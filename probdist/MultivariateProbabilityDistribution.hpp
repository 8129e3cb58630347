/*
 * Defines the abstract base through which vector-valued distributions are described, sampled and
 * evaluated. An object holds its own generator and a pointer to the one in use, which starts at
 * its own; derived classes supply the switching and restoring of that pointer.
 */
#ifndef VELMORA_PROBDIST_MULTIVARIATEPROBABILITYDISTRIBUTION_HPP
#define VELMORA_PROBDIST_MULTIVARIATEPROBABILITYDISTRIBUTION_HPP

#include "probdist/CloneWithLot.hpp"
#include "probdist/Lot.hpp"
#include "probdist/XProbDist.hpp"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

namespace velmora {

// Interface of the vector-valued distributions (no common base with the univariate one).
class MultivariateProbabilityDistribution {
public:
    MultivariateProbabilityDistribution() : lot(&myLot) {}
    // The pointer is aimed at the new object's own generator; copying it could leave the copy
    // pointing into the source.
    MultivariateProbabilityDistribution(const MultivariateProbabilityDistribution&) : lot(&myLot) {}
    // Keeps the target's generator and pointer as they are.
    MultivariateProbabilityDistribution& operator=(const MultivariateProbabilityDistribution&) { return *this; }
    virtual ~MultivariateProbabilityDistribution();

    virtual void setLot(Lot* other) = 0;
    virtual void resetLot() = 0;
    // Seeds the object's own generator only, so a borrowed one keeps its state.
    virtual void setSeed(unsigned seed) { myLot.setSeed(seed); }
    virtual bool isDiscrete() const = 0;
    virtual std::string getDistName() const = 0;
    virtual std::string getDistDescription() const = 0;
    virtual std::vector<double> getMean() const = 0;
    virtual std::vector<double> getVar() const = 0;
    virtual std::vector<double> getStdDev() const = 0;
    virtual std::vector<double> sample() const = 0;
    virtual double approxCDF(const std::vector<double>& x, unsigned nsamples) const = 0;
    virtual double GetLnPDF(const std::vector<double>& x) const = 0;
    virtual double getRelativeLnPDF(const std::vector<double>& x) const = 0;
    virtual void SetMeanAndVariance(const std::vector<double>& mean, const std::vector<double>& var) = 0;
    virtual std::vector<double> getVarCovarMatrix() = 0;
    virtual unsigned getNParams() const = 0;

protected:
    Lot myLot;
    // Not deleted here, so a borrowed generator must outlive its use.
    Lot* lot;
};

typedef boost::shared_ptr<MultivariateProbabilityDistribution> MultivarProbDistShPtr;

} // namespace velmora

#endif
