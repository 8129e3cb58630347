#ifndef VELMORA_PROBDIST_PROBABILITYDISTRIBUTION_HPP
#define VELMORA_PROBDIST_PROBABILITYDISTRIBUTION_HPP

#include "probdist/AdHocDensity.hpp"
#include "probdist/CloneWithLot.hpp"
#include "probdist/Lot.hpp"
#include "probdist/XProbDist.hpp"

#include <boost/shared_ptr.hpp>
#include <cfloat>
#include <memory>
#include <string>

namespace velmora {

// Stands for ln(0): the most negative finite double.
inline double getEffectiveLnZero() { return -DBL_MAX; }

extern const char* const kNullLotMessage;

// Interface of the univariate distributions. Each owns a clock-seeded generator
// and draws from it or from one borrowed with setLot.
class ProbabilityDistribution : public AdHocDensity {
public:
    ProbabilityDistribution() : lot(&myLot) {}
    // A copy draws from its own new generator, never the source's.
    ProbabilityDistribution(const ProbabilityDistribution&) : AdHocDensity(), lot(&myLot) {}
    ProbabilityDistribution& operator=(const ProbabilityDistribution&) { return *this; }
    ~ProbabilityDistribution() override;

    double operator()(double x) override { return GetLnPDF(x); }
    virtual void setLot(Lot* other);
    virtual Lot* getLot() { return lot; }
    virtual void resetLot() { lot = &myLot; }
    virtual void setSeed(unsigned seed) { myLot.setSeed(seed); }

    virtual bool isDiscrete() const = 0;
    virtual std::string getDistName() const = 0;
    virtual std::string getDistDescription() const = 0;
    virtual double getMean() const = 0;
    virtual double getVar() const = 0;
    virtual double getStdDev() const = 0;
    virtual double getCDF(double x) const = 0;
    virtual double sample() const = 0;
    virtual double GetLnPDF(double x) const = 0;
    virtual double getRelativeLnPDF(double x) const = 0;
    virtual void SetMeanAndVariance(double mean, double var) = 0;

protected:
    Lot myLot;
    Lot* lot;
};

typedef boost::shared_ptr<ProbabilityDistribution> ProbDistShPtr;

} // namespace velmora

#endif
