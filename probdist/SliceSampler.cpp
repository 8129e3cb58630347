/*
 * Draws from a univariate log density as a Markov chain: each draw starts at lastSampledX and
 * leaves its result there for the next. sample() picks a log height under the start, places and
 * widens the interval, shrinks it and records the point; overrelaxedSample() locates both slice
 * edges by bisection and reflects instead. recordDraw gathers the sums and the mode from which the
 * adapt methods derive a new width, so those need draws first. Attaching a density or a generator
 * resets the settings and the start, so configure the sampler afterwards.
 */
#include "probdist/SliceSampler.hpp"

#include "probdist/DescriptionFormat.hpp"
#include "probdist/XProbDist.hpp"

#include <cfloat>
#include <climits>
#include <cmath>

namespace velmora {

namespace {
const char* const kNoGenerator = "must attach random number generator to slice sampler before attempting to draw samples";
const char* const kNoDensity = "must attach a density to slice sampler before attempting to draw samples";
const char* const kOverrelaxedFailed =
    "overrelaxed sample failed: possibly not unimodal distribution, or poor precision locating slice boundaries";

// The smallest non-zero uniform the generator gives, 1/(2^31 - 2). A uniform of exactly
// 0 would put the slice at ln 0, making every point part of it.
const double kSmallestUniform = 4.656612877414201e-10;

// Halving a finite bracket reaches any precision in fewer steps than this.
const unsigned kMaxBisections = 2200;

// A NaN log density counts as outside every slice, like -infinity: a density that
// gives NaN off its support must not have such points drawn.
inline bool insideSlice(double f, double lnY)
{
    // Equality counts as inside, so the start stays in its own slice even when adding ln u to a
    // huge log density rounds back to that density.
    return f >= lnY;
}

// The slice is defined from the log density at the current value: NaN there gives no
// slice at all and -infinity makes it the whole line. (+infinity, a spike, is a slice
// of its own.)
void checkStartDensity(double x0, double f0)
{
    if (std::isnan(f0) || f0 == -HUGE_VAL)
        throw XProbDist(formatDescription("slice sampler cannot draw from x = %g, where the log density is %g: the "
                                          "current value must lie where the density is positive",
                                          x0, f0));
}
} // namespace

// Marks the sampler busy for the life of one operation that evaluates the density.
class SliceSampler::Evaluating {
public:
    Evaluating(SliceSampler& s, const char* op) : sampler(s)
    {
        // The check comes before the flag is set: if it throws, the destructor does not run and
        // the flag of the operation already in progress stays on.
        sampler.checkIdle(op);
        sampler.busy.on = true;
    }
    // Runs on exceptions too, so a density that throws in mid-draw does not leave the sampler
    // locked.
    ~Evaluating() { sampler.busy.on = false; }
    Evaluating(const Evaluating&) = delete;
    Evaluating& operator=(const Evaluating&) = delete;

private:
    SliceSampler& sampler;
};

void SliceSampler::checkIdle(const char* op) const
{
    if (busy.on)
        throw XProbDist(formatDescription("%s cannot be called while the slice sampler is drawing (from within the "
                                          "density it evaluates)",
                                          op));
}

SliceSampler::SliceSampler() : unshrunkLeft(0.0), unshrunkRight(0.0), leftEdge(0.0), rightEdge(0.0)
{
    init();
}

SliceSampler::SliceSampler(boost::shared_ptr<Lot> rng, AdHocDensityShPtr density)
    : func(density), r(rng), unshrunkLeft(0.0), unshrunkRight(0.0), leftEdge(0.0), rightEdge(0.0)
{
    init();
}

SliceSampler::~SliceSampler() {}

// Runs on construction and at each attach, so a width, unit limit, start value or doubling choice
// made earlier is lost. The density, the generator and the slice edges are left alone.
void SliceSampler::init()
{
    lastSampledX = 0.1;
    lastSampledY = 0.0;
    lastOldX = 0.1;
    lastOldY = 0.0;
    w = 1.0;
    maxUnits = UINT_MAX;
    lnSliceHeight = 0.0;
    resetDiagnostics();
    yConditional = false;
    c0 = 1.0;
    c1 = 0.0;
    c2 = 1.0;
    mode = 0.1;
    // Marks that no draw has been recorded: the first finite log density above it becomes the
    // mode, and adaptYConditional refuses to work until then.
    lnDensityAtMode = -DBL_MAX;
    doublingMethod = false;
}

void SliceSampler::attachFunc(AdHocDensityShPtr density)
{
    checkIdle("attachFunc");
    func = density;
    init();
}

void SliceSampler::attachRandomNumberGenerator(boost::shared_ptr<Lot> rng)
{
    checkIdle("attachRandomNumberGenerator");
    r = rng;
    init();
}

void SliceSampler::checkReady() const
{
    if (!r)
        throw XProbDist(kNoGenerator);
    if (!func)
        throw XProbDist(kNoDensity);
}

double SliceSampler::evalCounted(double x)
{
    ++funcEvals;
    return (*func)(x);
}

// The height is uniform between 0 and the density at the start, which on the log scale is f0 + ln
// u: f0 = -2 and u = 0.5 give -2 - 0.693 = -2.693.
double SliceSampler::drawLnSliceHeight(double f0)
{
    double u = r->uniform();
    if (!(u > 0.0))
        u = kSmallestUniform;
    return f0 + std::log(u);
}

// Stops a runaway search by step count or because the edge is no longer finite. Doubling overflows
// to infinity long before it reaches the step limit.
void SliceSampler::checkEnd(double end, unsigned steps) const
{
    if (!std::isfinite(end) || steps > kMaxStepsPerSide)
        throw XProbDist(formatDescription(
            "slice sampler could not find the edge of the slice after %u steps of width %g (reached %g): the density "
            "may not fall off (improper or flat), or the unit width may be far too small",
            steps, w, end));
}

void SliceSampler::setSliceUnitWidth(double width)
{
    if (!(std::isfinite(width) && width > 0.0))
        throw XProbDist(formatDescription("slice unit width must be finite and positive, but %g was given", width));
    w = width;
}

// Zero means no limit. It is stored as UINT_MAX because stepOut computes maxUnits - 1, which would
// wrap for 0.
void SliceSampler::setMaxUnits(unsigned n)
{
    maxUnits = (n == 0 ? UINT_MAX : n);
}

void SliceSampler::useDoublingMethod(bool doubling)
{
    doublingMethod = doubling;
}

// The density at x is not looked at here; the next draw evaluates it and throws if it is zero or
// NaN.
void SliceSampler::setXValue(double x)
{
    if (!std::isfinite(x))
        throw XProbDist(formatDescription("slice sampler value must be finite, but %g was given", x));
    if (x != lastSampledX)
        lastSampledX = x;
}

double SliceSampler::getLastSampledYValue()
{
    Evaluating guard(*this, "getLastSampledYValue");
    if (!func)
        throw XProbDist(kNoDensity);
    lastSampledY = (*func)(lastSampledX);
    return lastSampledY;
}

double SliceSampler::calcW(double h) const
{
    return (c1 * h + c0) * c2;
}

// Without doubling, moves each edge out by w until it leaves the slice or its share of the units
// is used up, in which case it may still be inside.
void SliceSampler::stepOut(double lnY)
{
    const double m = static_cast<double>(maxUnits);
    // Splits the maxUnits - 1 extra units at random: maxUnits = 4 and a uniform of 0.6 give
    // floor(2.4) = 2 on the left and 1 on the right. A fixed split would favour some positions of
    // the start within the interval and bias the draws.
    unsigned j = static_cast<unsigned>(std::floor(m * r->uniform()));
    if (j > maxUnits - 1)
        j = maxUnits - 1;
    unsigned k = maxUnits - 1 - j;

    if (doublingMethod) {
        doubleOut(lnY);
        return;
    }
    unsigned steps = 0;
    double f = evalCounted(leftEdge);
    while (f >= lnY && j > 0) {
        leftEdge -= w;
        --j;
        ++unitsRequired;
        checkEnd(leftEdge, ++steps);
        f = evalCounted(leftEdge);
    }
    steps = 0;
    f = evalCounted(rightEdge);
    while (f >= lnY && k > 0) {
        rightEdge += w;
        --k;
        ++unitsRequired;
        checkEnd(rightEdge, ++steps);
        f = evalCounted(rightEdge);
    }
}

// Each pass doubles the width on a side chosen by a fair coin: [0, 1] may become [-1, 1] and then
// [-1, 3]. maxUnits does not limit this.
void SliceSampler::doubleOut(double lnY)
{
    double left = leftEdge, right = rightEdge;
    double lastLeft = left, lastRight = right;
    bool leftOut = !insideSlice((*func)(left), lnY);
    bool rightOut = !insideSlice((*func)(right), lnY);
    unsigned steps = 0;
    while (!(leftOut && rightOut)) {
        const double width = right - left;
        if (r->uniform() < 0.5) {
            left -= width;
            checkEnd(left, ++steps);
            if (!leftOut) {
                leftOut = !insideSlice((*func)(left), lnY);
                lastLeft = left;
            }
        } else {
            right += width;
            checkEnd(right, ++steps);
            if (!rightOut) {
                rightOut = !insideSlice((*func)(right), lnY);
                lastRight = right;
            }
        }
    }
    leftEdge = lastLeft;
    rightEdge = lastRight;
}

// Draws uniformly from the interval and, after a point outside the slice, cuts the interval there:
// with [0, 4] and x0 = 1, a rejected 3 leaves [0, 3]. The cut is made on the point's own side of
// x0, so x0 stays within the interval. The last evaluation is at the point returned.
std::pair<double, double> SliceSampler::shrink(double x0, double lnY)
{
    double x1 = leftEdge + r->uniform() * (rightEdge - leftEdge);
    double f1 = evalCounted(x1);
    unsigned rejections = 0;
    while (!insideSlice(f1, lnY)) {
        ++failedSamples;
        rejectedPoints.push_back(PointAndDensity(x1, f1));
        if (x1 > x0)
            rightEdge = x1;
        else
            leftEdge = x1;
        if (++rejections >= kMaxRejections) {
            // The interval has closed in on x0 without another point of the slice
            // (a slice that is a single point, or a density that is not deterministic):
            // x0 is always in its own slice. Evaluate it again so that a density
            // with side effects is left at the value drawn.
            return std::make_pair(x0, evalCounted(x0));
        }
        x1 = leftEdge + r->uniform() * (rightEdge - leftEdge);
        f1 = evalCounted(x1);
    }
    return std::make_pair(x1, f1);
}

// Within a draw, lastSampledX moves only here, so a draw that throws earlier leaves the chain
// where it was.
void SliceSampler::recordDraw(double x0, double x1, double f1, double width)
{
    if (x1 < minX)
        minX = x1;
    if (x1 > maxX)
        maxX = x1;
    sumX += x1;
    sumWidths += width;
    sumSteps += std::fabs(x1 - x0);
    if (f1 > lnDensityAtMode) {
        mode = x1;
        lnDensityAtMode = f1;
    }
    lastSampledX = x1;
    lastSampledY = f1;
}

// The common start of a draw: the density at the last sampled point, which
// becomes the old point of this draw.
double SliceSampler::startDraw()
{
    checkReady();
    const double x0 = lastSampledX;
    const double f0 = evalCounted(x0);
    checkStartDensity(x0, f0);
    lastOldX = x0;
    lastOldY = f0;
    return f0;
}

double SliceSampler::sample()
{
    Evaluating guard(*this, "sample");
    const double x0 = lastSampledX;
    const double f0 = startDraw();
    ++numSamples;
    rejectedPoints.clear();

    const double lnY = drawLnSliceHeight(f0);
    lnSliceHeight = lnY;
    if (yConditional) {
        // A line fitted to a few slices can reach 0 at heights it was not fitted on:
        // keep the current width then.
        const double wy = (c1 * std::exp(lnY) + c0) * c2;
        if (std::isfinite(wy) && wy > 0.0)
            w = wy;
    }
    // Places the first unit at random around x0: x0 = 5, w = 2 and a uniform of 0.25 give [4.5,
    // 6.5].
    leftEdge = x0 - w * r->uniform();
    rightEdge = leftEdge + w;
    ++unitsRequired;
    stepOut(lnY);
    unshrunkLeft = leftEdge;
    unshrunkRight = rightEdge;

    const std::pair<double, double> drawn = shrink(x0, lnY);
    // The width recorded is the one left after shrinkage, which is what adaptSimple works from.
    recordDraw(x0, drawn.first, drawn.second, rightEdge - leftEdge);
    return lastSampledX;
}

// Returns seven fixed values, then x and log density for each rejected point. It takes no guard
// itself, because sample() takes one and would throw if the flag were already on.
std::vector<double> SliceSampler::debugSample()
{
    sample();
    std::vector<double> v{lastSampledX, lastOldX, lastOldY, leftEdge, rightEdge, lnSliceHeight, w};
    for (const PointAndDensity& p : rejectedPoints) {
        v.push_back(p.first);
        v.push_back(p.second);
    }
    return v;
}

// Steps left from a in units of w until the log density is no longer above t, then lets bisect
// refine the last step. With a = 5, w = 2 and the edge at 1.6, z goes to 3 and then 1, so the
// bracket is [1, 3].
double SliceSampler::findLeftEdge(double a, double fa, double t, double precision)
{
    double lo, flo, hi, fhi;
    if (fa > t) {
        double z = a, fz = fa, prev = fa;
        unsigned steps = 0;
        do {
            prev = fz;
            z -= w;
            checkEnd(z, ++steps);
            fz = (*func)(z);
        } while (fz > t);
        lo = z;
        flo = fz;
        hi = z + w;
        fhi = prev;
    } else {
        lo = a;
        hi = a + w;
        flo = fhi = fa;
    }
    return bisect(lo, flo, hi, fhi, t, precision, true);
}

double SliceSampler::findRightEdge(double a, double fa, double t, double precision)
{
    double lo, flo, hi, fhi;
    if (fa > t) {
        double z = a, fz = fa, prev = fa;
        unsigned steps = 0;
        do {
            prev = fz;
            z += w;
            checkEnd(z, ++steps);
            fz = (*func)(z);
        } while (fz > t);
        lo = z - w;
        flo = prev;
        hi = z;
        fhi = fz;
    } else {
        lo = a - w;
        hi = a;
        flo = fhi = fa;
    }
    return bisect(lo, flo, hi, fhi, t, precision, false);
}

// Given a bracket with one end inside the slice and one outside, halves it while keeping that
// property. Both callers ask for the outer end, so the edge returned is just beyond the true one:
// [1, 3] around 1.6 becomes [1, 2], then [1.5, 2].
double SliceSampler::bisect(double lo, double flo, double hi, double fhi, double t, double precision, bool wantLower)
{
    for (unsigned i = 0; i < kMaxBisections; ++i) {
        const double halfWidth = (hi - lo) / 2.0;
        const double h = (lo + hi) / 2.0;
        const double fh = (*func)(h);
        // For a right edge lo is inside and hi outside, so an outside midpoint replaces hi and an
        // inside one replaces lo. The later branches do the reverse for a left edge.
        if (insideSlice(flo, t)) {
            if (!insideSlice(fh, t) && !insideSlice(fhi, t)) {
                hi = h;
                fhi = fh;
            } else {
                lo = h;
                flo = fh;
            }
        } else if (insideSlice(fh, t)) {
            hi = h;
            fhi = fh;
        } else {
            lo = h;
            flo = fh;
        }
        if (!(precision <= halfWidth))  // also ends on a NaN width
            break;
    }
    return wantLower ? lo : hi;
}

// Reflects x0 in the midpoint of the slice: edges 1 and 5 with x0 = 2 give 1 + 5 - 2 = 4. The
// slice height is the only random part. If the slice has several pieces the reflected point may
// fall in a gap, which raises the exception below.
double SliceSampler::overrelaxedSample()
{
    Evaluating guard(*this, "overrelaxedSample");
    const double x0 = lastSampledX;
    const double f0 = startDraw();
    ++numOverrelaxed;
    const double lnY = drawLnSliceHeight(f0);
    lnSliceHeight = lnY;
    const double left = findLeftEdge(x0, f0, lnY, 1.0e-6);
    const double right = findRightEdge(x0, f0, lnY, 1.0e-6);
    leftEdge = left;
    rightEdge = right;
    const double x1 = left + right - x0;
    const double f1 = evalCounted(x1);
    if (!insideSlice(f1, lnY))
        throw XProbDist(kOverrelaxedFailed);
    recordDraw(x0, x1, f1, right - left);
    return x1;
}

std::vector<double> SliceSampler::debugOverrelaxedSample()
{
    overrelaxedSample();
    return std::vector<double>{lastSampledX, lastOldX, lastOldY, leftEdge, rightEdge, lnSliceHeight};
}

namespace {
// Throws before the caller assigns w, so a refused width leaves the old one in place. A sum of 30
// with n = 10 and multiplier 2 gives 6; a sum of 0 is refused.
double adaptedWidth(const char* op, double multiplier, double sum, unsigned n)
{
    if (n == 0)
        throw XProbDist(formatDescription("%s: no samples have been drawn since the slice sampler was created or its "
                                          "diagnostics were reset",
                                          op));
    const double width = multiplier * sum / n;
    if (!(std::isfinite(width) && width > 0.0))
        throw XProbDist(formatDescription("%s would set the slice unit width to %g; it must be finite and positive", op,
                                          width));
    return width;
}
} // namespace

// Switches off the height-dependent width, which would otherwise overwrite w at the next draw.
double SliceSampler::adaptSimple(double multiplier)
{
    w = adaptedWidth("adaptSimple", multiplier, sumWidths, numSamples);
    yConditional = false;
    return w;
}

double SliceSampler::adaptNeal(double multiplier)
{
    w = adaptedWidth("adaptNeal", multiplier, sumSteps, numSamples);
    yConditional = false;
    return w;
}

// Fits a line of slice width against slice height, from which sample() then sets w at each draw.
// The slices are measured at fromMode and 1 - fromMode of the density at the mode; at 0.5 the two
// heights would coincide and the slope would divide by zero.
void SliceSampler::adaptYConditional(double fromMode, double multiplier)
{
    if (!(fromMode > 0.0 && fromMode < 1.0) || fromMode == 0.5)
        throw XProbDist(formatDescription("adaptYConditional needs a proportion strictly between 0 and 1 other than "
                                          "0.5, but %g was given",
                                          fromMode));
    if (!(std::isfinite(multiplier) && multiplier > 0.0))
        throw XProbDist(formatDescription("adaptYConditional needs a finite positive multiplier, but %g was given",
                                          multiplier));
    if (!func)
        throw XProbDist(kNoDensity);
    Evaluating guard(*this, "adaptYConditional");
    if (!(lnDensityAtMode > -DBL_MAX && std::isfinite(lnDensityAtMode)))
        throw XProbDist("adaptYConditional needs the mode of the density: draw samples first");
    const double M = lnDensityAtMode;
    const double t1 = std::log(fromMode) + M;
    const double t2 = std::log(1.0 - fromMode) + M;
    const double w1 = findRightEdge(mode, M, t1, 0.01) - findLeftEdge(mode, M, t1, 0.01);
    const double w2 = findRightEdge(mode, M, t2, 0.01) - findLeftEdge(mode, M, t2, 0.01);
    const double h1 = std::exp(t1);
    const double h2 = std::exp(t2);
    // Heights 0.25 and 0.75 with widths 4 and 2 give slope 2 / -0.5 = -4 and intercept 4 + 4 *
    // 0.25 = 5, so a slice at height 0.5 gets width 3 before the multiplier.
    const double slope = (w1 - w2) / (h1 - h2);
    const double intercept = w1 - slope * h1;
    // The fit uses heights off the log scale: a log density near -800 at the mode makes both exp
    // values 0, and the slope is not finite.
    if (!std::isfinite(slope) || !std::isfinite(intercept))
        throw XProbDist(formatDescription("adaptYConditional cannot fit a width at the slice heights %g and %g (widths "
                                          "%g and %g): the log density at the mode, %g, is too far from 0",
                                          h1, h2, w1, w2, M));
    // Stored last, so a search or fit that throws leaves the previous adaptation in force.
    c2 = multiplier;
    yConditional = true;
    c1 = slope;
    c0 = intercept;
}

// Keeps the mode, the width and the current value. adaptYConditional can therefore still run
// afterwards, while adaptSimple and adaptNeal throw until sample() has been called again.
void SliceSampler::resetDiagnostics()
{
    minX = DBL_MAX;
    maxX = -DBL_MAX;
    sumX = 0.0;
    sumWidths = 0.0;
    sumSteps = 0.0;
    funcEvals = 0;
    failedSamples = 0;
    unitsRequired = 0;
    numSamples = 0;
    numOverrelaxed = 0;
}

} // namespace velmora
