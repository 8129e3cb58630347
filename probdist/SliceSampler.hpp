#ifndef VELMORA_PROBDIST_SLICESAMPLER_HPP
#define VELMORA_PROBDIST_SLICESAMPLER_HPP

#include "probdist/AdHocDensity.hpp"
#include "probdist/Lot.hpp"

#include <boost/shared_ptr.hpp>
#include <utility>
#include <vector>

namespace velmora {

// Univariate slice sampling on the log scale: a slice height under the density at the
// current value, an interval found by stepping out (or doubling) in units of width w,
// then shrinkage until a point inside the slice is drawn. Also an overrelaxed draw
// (reflection through the slice's midpoint) and three ways of adapting w.
// Every search is bounded: a density that never falls below the slice (an improper,
// flat density, or a unit width far too small) raises XProbDist instead of running on.
// While it evaluates its density, the sampler refuses to have its density or generator
// replaced and to start another draw (XProbDist): a density that did so would pull
// them from under the draw in progress.
class SliceSampler {
public:
    typedef std::pair<double, double> PointAndDensity;

    SliceSampler();
    SliceSampler(boost::shared_ptr<Lot> rng, AdHocDensityShPtr density);
    virtual ~SliceSampler();

    void attachFunc(AdHocDensityShPtr density);
    void attachRandomNumberGenerator(boost::shared_ptr<Lot> rng);

    double sample();
    std::vector<double> debugSample();
    double overrelaxedSample();
    std::vector<double> debugOverrelaxedSample();

    double adaptSimple(double multiplier);
    double adaptNeal(double multiplier);
    void adaptYConditional(double fromMode, double multiplier);
    double calcW(double h) const;

    double getSliceUnitWidth() const { return w; }
    void setSliceUnitWidth(double width);
    void setMaxUnits(unsigned n);
    void useDoublingMethod(bool doubling);
    void setXValue(double x);
    double getLastSampledXValue() const { return lastSampledX; }
    double getLastSampledYValue();

    double getMinX() const { return minX; }
    double getMaxX() const { return maxX; }
    double getMode() const { return mode; }
    double getLnDensityAtMode() const { return lnDensityAtMode; }
    double getOrigLeftEdgeOfSlice() const { return unshrunkLeft; }
    double getOrigRightEdgeOfSlice() const { return unshrunkRight; }
    double getLeftEdgeOfSlice() const { return leftEdge; }
    double getRightEdgeOfSlice() const { return rightEdge; }
    double getSliceYValue() const { return lnSliceHeight; }
    unsigned getNumFuncEvals() const { return funcEvals; }
    unsigned getNumFailedSamples() const { return failedSamples; }
    unsigned getNumUnitsRequired() const { return unitsRequired; }
    unsigned getNumSamples() const { return numSamples; }
    unsigned getNumOverrelaxedSamples() const { return numOverrelaxed; }
    void resetDiagnostics();

    // Bounds of the searches (exposed for tests).
    static constexpr unsigned kMaxStepsPerSide = 1u << 20;
    static constexpr unsigned kMaxRejections = 10000;

private:
    // Set while the density is being evaluated; a copy starts idle.
    struct BusyFlag {
        bool on = false;
        BusyFlag() = default;
        BusyFlag(const BusyFlag&) {}
        BusyFlag& operator=(const BusyFlag&) { return *this; }
    };
    class Evaluating;

    void init();
    void checkIdle(const char* op) const;
    void checkReady() const;
    double evalCounted(double x);
    double startDraw();
    double drawLnSliceHeight(double f0);
    void stepOut(double lnY);
    void doubleOut(double lnY);
    std::pair<double, double> shrink(double x0, double lnY);
    void recordDraw(double x0, double x1, double f1, double width);
    double findLeftEdge(double a, double fa, double t, double precision);
    double findRightEdge(double a, double fa, double t, double precision);
    double bisect(double lo, double flo, double hi, double fhi, double t, double precision, bool wantLower);
    void checkEnd(double end, unsigned steps) const;

    AdHocDensityShPtr func;
    boost::shared_ptr<Lot> r;
    double lastSampledX;
    double lastSampledY;
    double lastOldX;  // the value and log density a draw started from (debug output)
    double lastOldY;
    double w;
    unsigned maxUnits;
    double unshrunkLeft;
    double unshrunkRight;
    double leftEdge;
    double rightEdge;
    double lnSliceHeight;
    double minX;
    double maxX;
    double sumX;
    double sumWidths;
    double sumSteps;
    unsigned funcEvals;
    unsigned failedSamples;
    unsigned unitsRequired;
    unsigned numSamples;
    std::vector<PointAndDensity> rejectedPoints;
    bool yConditional;
    double c0;
    double c1;
    double c2;
    double mode;
    double lnDensityAtMode;
    unsigned numOverrelaxed;
    bool doublingMethod;
    BusyFlag busy;
};

typedef boost::shared_ptr<SliceSampler> SliceSamplerShPtr;

} // namespace velmora

#endif
