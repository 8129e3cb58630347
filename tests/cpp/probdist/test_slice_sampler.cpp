/*
 * Drives SliceSampler with small log densities whose slices are known exactly, and checks draws,
 * edges, counters and errors. A sampler needs a Lot generator and a density before it can draw;
 * each draw starts from the last x, picks a height under the density, brackets the slice by
 * stepping out or doubling, and then proposes points inside it. Width adaptation relies on
 * statistics gathered by earlier draws, so its tests sample first. Random seeds are fixed, which
 * keeps the runs repeatable.
 */
#include "probdist/SliceSampler.hpp"
#include "probdist/XProbDist.hpp"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <string>

using namespace velmora;

namespace {

struct Density : AdHocDensity {
    // Inside the initialiser the parameter hides the member, so the argument is what gets moved
    // from.
    explicit Density(std::function<double(double)> f) : f(std::move(f)) {}
    double operator()(double x) override { return f(x); }
    std::function<double(double)> f;
};

AdHocDensityShPtr density(std::function<double(double)> f)
{
    return boost::make_shared<Density>(std::move(f));
}

// Values are logs, so 0 inside [0, 1] means density 1 and -INFINITY outside means density 0.
AdHocDensityShPtr unitBox()
{
    return density([](double x) { return (x >= 0.0 && x <= 1.0) ? 0.0 : -INFINITY; });
}

// The normalising constant is left out, so the log density at the mode is exactly 0.
AdHocDensityShPtr stdNormal()
{
    return density([](double x) { return -0.5 * x * x; });
}

// Returns the text of an XProbDist and a fixed marker when nothing is thrown. Exceptions of other
// types pass through and fail the test.
std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const XProbDist& e) {
        return e.what();
    }
    return "(no exception)";
}

} // namespace

TEST(SliceSampler, NeedsGeneratorThenDensity)
{
    SliceSampler s;
    EXPECT_EQ(messageOf([&] { s.sample(); }),
              "must attach random number generator to slice sampler before attempting to draw samples");
    EXPECT_EQ(messageOf([&] { s.overrelaxedSample(); }),
              "must attach random number generator to slice sampler before attempting to draw samples");
    s.attachRandomNumberGenerator(boost::make_shared<Lot>(1));
    // The generator is checked before the density, so this message can appear only once a
    // generator is attached.
    EXPECT_EQ(messageOf([&] { s.sample(); }), "must attach a density to slice sampler before attempting to draw samples");
    EXPECT_EQ(messageOf([&] { s.debugOverrelaxedSample(); }),
              "must attach a density to slice sampler before attempting to draw samples");
    // Refused draws are not counted and leave the starting point at its default of 0.1.
    EXPECT_EQ(s.getNumSamples(), 0u);
    EXPECT_EQ(s.getLastSampledXValue(), 0.1);
}

TEST(SliceSampler, BoxDensityCountersAndEdges)
{
    SliceSampler s(boost::make_shared<Lot>(7), unitBox());
    for (int i = 0; i < 200; ++i) {
        const double x = s.sample();
        ASSERT_GE(x, 0.0);
        ASSERT_LE(x, 1.0);
        // Stepping out stops at the first unit beyond each end of [0, 1].
        ASSERT_LT(s.getOrigLeftEdgeOfSlice(), 0.0);
        ASSERT_GE(s.getOrigLeftEdgeOfSlice(), -1.0);
        ASSERT_GT(s.getOrigRightEdgeOfSlice(), 1.0);
        ASSERT_LE(s.getOrigRightEdgeOfSlice(), 2.0);
    }
    // Example for the evaluation count below: from x0 = 0.1 with a first unit of [-0.4, 0.6], the
    // right end steps once to 1.6, so 2 units are used. That costs 1 call for x0, 1 on the left, 2
    // on the right and 1 for an accepted proposal: 3 + (2 - 1) + 0 + 1 = 5.
    EXPECT_EQ(s.getNumSamples(), 200u);
    // Per draw: f(x0), one per stepping end and per step, then one per proposal.
    EXPECT_EQ(s.getNumFuncEvals(), 200u * 3u + s.getNumUnitsRequired() - 200u + s.getNumFailedSamples() + 200u);
    s.resetDiagnostics();
    EXPECT_EQ(s.getNumSamples(), 0u);
    EXPECT_NE(s.getLnDensityAtMode(), -DBL_MAX);  // kept by the reset
}

TEST(SliceSampler, OneUnitMeansNoSteppingOut)
{
    SliceSampler s(boost::make_shared<Lot>(3), stdNormal());
    s.setMaxUnits(1);
    for (int i = 0; i < 50; ++i) {
        // Read before drawing, because sample() replaces it with the new point.
        const double x0 = s.getLastSampledXValue();
        s.sample();
        // The single unit is placed at random around x0 and never extended, so its length stays 1
        // and it still contains x0.
        EXPECT_NEAR(s.getOrigRightEdgeOfSlice() - s.getOrigLeftEdgeOfSlice(), 1.0, 1e-12);
        EXPECT_LE(s.getOrigLeftEdgeOfSlice(), x0);
    }
    EXPECT_EQ(s.getNumUnitsRequired(), 50u);
    s.setMaxUnits(0);  // unlimited again
}

TEST(SliceSampler, DebugSampleLengthAndAdaptSimple)
{
    SliceSampler s(boost::make_shared<Lot>(5), stdNormal());
    const std::vector<double> v = s.debugSample();
    // Seven fixed entries, plus two for each rejected proposal.
    EXPECT_EQ(v.size(), 7u + 2u * s.getNumFailedSamples());
    EXPECT_EQ(v[1], 0.1);
    // The log density at the starting point: -0.5 * 0.1 * 0.1 = -0.005.
    EXPECT_DOUBLE_EQ(v[2], -0.005);
    EXPECT_EQ(v[0], s.getLastSampledXValue());
    const double width = s.getRightEdgeOfSlice() - s.getLeftEdgeOfSlice();
    // This equality holds because exactly one draw has been made, so its final width is all there
    // is to adapt from.
    EXPECT_DOUBLE_EQ(s.adaptSimple(1.0), width);
}

TEST(SliceSampler, OverrelaxedOnNormal)
{
    SliceSampler s(boost::make_shared<Lot>(9), stdNormal());
    s.setXValue(0.5);
    // A normal slice is symmetric about 0 whatever height is drawn, so reflecting 0.5 within it
    // gives -0.5.
    EXPECT_NEAR(s.overrelaxedSample(), -0.5, 1e-6);
    // Overrelaxed moves are left out of the sample count.
    EXPECT_EQ(s.getNumSamples(), 0u);
    EXPECT_EQ(s.debugOverrelaxedSample().size(), 6u);
}

TEST(SliceSampler, RefusesBadWidthsAndAdaptation)
{
    SliceSampler s(boost::make_shared<Lot>(5), stdNormal());
    for (double w : {0.0, -1.0, double(INFINITY), double(NAN)})
        EXPECT_THROW(s.setSliceUnitWidth(w), XProbDist) << w;
    EXPECT_EQ(s.getSliceUnitWidth(), 1.0);
    EXPECT_THROW(s.adaptSimple(1.0), XProbDist);  // no samples yet
    EXPECT_THROW(s.adaptNeal(1.0), XProbDist);
    EXPECT_THROW(s.adaptYConditional(0.1, 1.0), XProbDist);  // no mode yet
    EXPECT_THROW(s.setXValue(NAN), XProbDist);
    for (int i = 0; i < 100; ++i)
        s.sample();
    EXPECT_THROW(s.adaptSimple(NAN), XProbDist);
    EXPECT_THROW(s.adaptNeal(0.0), XProbDist);
    // The line is fitted through heights p and 1 - p, which coincide at p = 0.5 and leave no slope
    // to determine.
    for (double p : {0.0, 1.0, 0.5, -0.2, double(NAN)})
        EXPECT_THROW(s.adaptYConditional(p, 1.0), XProbDist) << p;
    EXPECT_THROW(s.adaptYConditional(0.1, NAN), XProbDist);
    // Until a line has been fitted, calcW returns the plain unit width at any height.
    EXPECT_EQ(s.calcW(0.3), 1.0);  // untouched by the refusals

    s.adaptYConditional(0.1, 1.0);
    // The fitted line goes through the widths of the slices at heights 0.1 and 0.9
    // of the mode's density: for N(0, 1) those are 2 sqrt(2 ln 10) and 2 sqrt(2 ln(1/0.9)).
    const double top = std::exp(s.getLnDensityAtMode());
    // At relative height h the slice ends where exp(-x * x / 2) = h, giving a width of 2 sqrt(-2
    // ln h): about 4.29 at 0.1 and 0.92 at 0.9.
    EXPECT_NEAR(s.calcW(0.1 * top), 2 * std::sqrt(2 * std::log(10.0)), 0.05);
    EXPECT_NEAR(s.calcW(0.9 * top), 2 * std::sqrt(2 * std::log(1 / 0.9)), 0.05);
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(std::isfinite(s.sample()));
    s.adaptNeal(1.0);
    EXPECT_TRUE(std::isfinite(s.getSliceUnitWidth()));
}

TEST(SliceSampler, FlatDensityEndsWithError)
{
    SliceSampler s(boost::make_shared<Lot>(5), density([](double) { return 0.0; }));
    // A constant density has no slice ends, so stepping out, doubling and the overrelaxed move
    // must each give up with an error instead of looping for ever.
    EXPECT_THROW(s.sample(), XProbDist);
    s.useDoublingMethod(true);
    EXPECT_THROW(s.sample(), XProbDist);
    s.useDoublingMethod(false);
    s.setXValue(0.3);
    EXPECT_THROW(s.overrelaxedSample(), XProbDist);
    // With a unit limit the flat density is sampled within it.
    s.setMaxUnits(10);
    EXPECT_NO_THROW(s.sample());
    // Ten units of width 1 that contain the start 0.3 cannot reach further than 10 from it.
    EXPECT_LE(std::fabs(s.getLastSampledXValue() - 0.3), 10.0);
}

TEST(SliceSampler, SinglePointSliceEnds)
{
    // A spike: +inf at 0 only. The slice is {0}, so the draw must come back to 0.
    SliceSampler s(boost::make_shared<Lot>(5), density([](double x) { return x == 0.0 ? INFINITY : -x * x; }));
    s.setXValue(0.0);
    // Rejected proposals become new edges, so the interval closes in on the current point until 0
    // itself is proposed.
    EXPECT_EQ(s.sample(), 0.0);
    EXPECT_LE(s.getNumFailedSamples(), SliceSampler::kMaxRejections);
}

TEST(SliceSampler, ZeroUniformGivesBoundedSlice)
{
    // A seed whose first step gives state 1, so the first uniform is exactly 0:
    // 397204094 * s = 1 (mod 2^31 - 1), so s is the inverse of the multiplier.
    const unsigned long long m = 2147483647ull, a = 397204094ull;
    // By Fermat's little theorem the inverse is a^(m - 2) mod m, as m is prime. Both factors stay
    // below 2^31, so the products fit in 64 bits.
    unsigned long long inv = 1, base = a, e = m - 2;
    while (e) {
        // Square and multiply: base runs through a, a^2, a^4 and so on, and is multiplied in where
        // e has a 1 bit.
        if (e & 1)
            inv = inv * base % m;
        base = base * base % m;
        e >>= 1;
    }
    auto rng = boost::make_shared<Lot>(static_cast<unsigned>(inv));
    {
        // A separate generator is used for the check, so that rng still has its zero as the first
        // number.
        Lot probe(static_cast<unsigned>(inv));
        ASSERT_EQ(probe.uniform(), 0.0);
    }
    SliceSampler s(rng, unitBox());
    s.setXValue(0.5);
    const double x = s.sample();
    EXPECT_GE(x, 0.0);
    EXPECT_LE(x, 1.0);
    // ln 0 is -INFINITY, and no density value lies strictly below that, so such a height would
    // give the slice no ends.
    EXPECT_GT(s.getSliceYValue(), -INFINITY);
    EXPECT_LT(s.getNumUnitsRequired(), 10u);
}

TEST(SliceSampler, DoublingBrackets)
{
    SliceSampler s(boost::make_shared<Lot>(21), stdNormal());
    s.useDoublingMethod(true);
    // Far narrower than a typical slice, so the bracket has to grow: nine doublings of 0.01
    // already give 5.12.
    s.setSliceUnitWidth(0.01);
    double sum = 0.0;
    for (int i = 0; i < 2000; ++i)
        sum += s.sample();
    EXPECT_LT(std::fabs(sum / 2000), 0.2);
    EXPECT_EQ(s.getNumUnitsRequired(), 2000u);  // doubling changes no counter
}

TEST(SliceSampler, AttachResets)
{
    SliceSampler s(boost::make_shared<Lot>(2), stdNormal());
    s.setSliceUnitWidth(3.0);
    s.sample();
    // Attaching a density restores the defaults, so a custom width or starting point must be set
    // after this call.
    s.attachFunc(stdNormal());
    EXPECT_EQ(s.getLastSampledXValue(), 0.1);
    EXPECT_EQ(s.getSliceUnitWidth(), 1.0);
    EXPECT_EQ(s.getNumSamples(), 0u);
    EXPECT_EQ(s.getLnDensityAtMode(), -DBL_MAX);
}

// A density that detaches the sampler's generator or density (or starts a draw
// of its own) in the middle of a draw is refused; the draw in progress keeps
// what it was drawing with.
TEST(SliceSampler, DensityCannotPullItsSamplerApart)
{
    // Each entry is a call that must be refused while a draw is running; even reading the last y
    // value is among them.
    const std::function<void(SliceSampler&)> meddles[] = {
        [](SliceSampler& s) { s.attachRandomNumberGenerator(boost::shared_ptr<Lot>()); },
        [](SliceSampler& s) { s.attachFunc(AdHocDensityShPtr()); },
        [](SliceSampler& s) { s.sample(); },
        [](SliceSampler& s) { s.overrelaxedSample(); },
        [](SliceSampler& s) { s.getLastSampledYValue(); },
    };
    for (const auto& meddle : meddles) {
        SliceSampler s;
        int calls = 0;
        s.attachRandomNumberGenerator(boost::make_shared<Lot>(3));
        s.attachFunc(density([&](double x) {
            // A draw makes at least four evaluations: x0, one per end and one proposal. The fourth
            // therefore falls inside the first draw, and later draws go undisturbed because calls
            // keeps growing.
            if (++calls == 4)
                meddle(s);
            return -0.5 * x * x;
        }));
        const std::string m = messageOf([&] { s.sample(); });
        EXPECT_NE(m.find("cannot be called while the slice sampler is drawing"), std::string::npos) << m;
        // The aborted draw must release its in-progress state, or these draws would be refused
        // too.
        for (int i = 0; i < 100; ++i)
            EXPECT_TRUE(std::isfinite(s.sample()));
        // Rearms the trigger so that the overrelaxed move is interrupted as well.
        calls = 0;
        EXPECT_NE(messageOf([&] { s.overrelaxedSample(); }).find("while the slice sampler is drawing"),
                  std::string::npos);
    }
}
