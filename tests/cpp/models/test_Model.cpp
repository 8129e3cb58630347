// Common model state: frequencies, discrete gamma, invariable sites, time stamp.
#include "model_test_util.hpp"

#include "models/HKY.hpp"
#include "models/JC.hpp"
#include "probdist/GammaDistribution.hpp"

#include <cmath>
#include <limits>

using namespace velmora;
using modeltest::refRows;

namespace {
// These constants stand at namespace scope because the lambdas in the table of bad frequencies
// become plain function pointers. Such lambdas cannot capture locals, but they can use variables
// with static storage.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
} // namespace

TEST(Model, NewNucleotideModelDefaults)
{
    JC m;
    EXPECT_EQ(m.getStateFreqs(), std::vector<double>(4, 0.25));
    EXPECT_EQ(m.getNGammaRates(), 1u);
    EXPECT_EQ(m.getGammaRateProbs(), std::vector<double>(1, 1.0));
    EXPECT_EQ(m.getShape(), 0.5);
    EXPECT_EQ(m.getPinvar(), 0.0);
    // The stamp starts at 1, and the absolute stamp values expected in the tests below count on
    // from there.
    EXPECT_EQ(m.getTimeStamp(), 1u);
    EXPECT_EQ(m.getNStates(), 4u);
    EXPECT_FALSE(m.isPinvarModel());
}

TEST(Model, FrequencySettersNormaliseAndStamp)
{
    HKY m;
    m.setStateFreqsUnnorm({1.0, 2.0, 3.0, 4.0});
    EXPECT_EQ(m.getTimeStamp(), 2u);
    const std::vector<double> f = m.getStateFreqs();
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(f[i], 0.1 * (i + 1));
    // The raw values are now 1, 2, 3, 0 with sum 6, so the first frequency becomes 1/6. The raw 3
    // read back below shows that the values as given are kept apart from the normalised ones.
    m.setStateFreqUnnorm(3, 0.0);
    EXPECT_DOUBLE_EQ(m.getStateFreqs()[0], 1.0 / 6.0);
    EXPECT_EQ(m.getStateFreqs()[3], 0.0);
    EXPECT_EQ(m.getStateFreqUnnorm(2), 3.0);
    m.setNucleotideFreqs(2.0, 2.0, 4.0, 0.0);
    EXPECT_DOUBLE_EQ(m.getStateFreqs()[2], 0.5);
    m.setAllFreqsEqual();
    EXPECT_EQ(m.getStateFreqs(), std::vector<double>(4, 0.25));
    // Four setter calls on top of the starting 1.
    EXPECT_EQ(m.getTimeStamp(), 5u);
}

TEST(Model, BadFrequenciesAreRefusedAfterTheStamp)
{
    struct Case {
        const char* what;
        void (*call)(Model&);
        const char* message;
        unsigned stamps; // time stamp increments, the refused call included
    };
    const Case cases[] = {
        {"short vector", [](Model& m) { m.setStateFreqsUnnorm({1.0, 1.0, 1.0}); }, "needs 4 frequencies", 1},
        {"long vector", [](Model& m) { m.setStateFreqsUnnorm({1.0, 1.0, 1.0, 1.0, 1.0}); }, "but 5 were supplied", 1},
        {"negative", [](Model& m) { m.setStateFreqsUnnorm({1.0, -1.0, 1.0, 1.0}); }, "greater than or equal to 0.0", 1},
        {"all zero", [](Model& m) { m.setStateFreqsUnnorm({0.0, 0.0, 0.0, 0.0}); }, "must not all be zero", 1},
        {"NaN", [](Model& m) { m.setStateFreqsUnnorm({1.0, kNaN, 1.0, 1.0}); }, "finite", 1},
        {"infinite", [](Model& m) { m.setNucleotideFreqs(1.0, 1.0, kInf, 1.0); }, "finite", 1},
        {"sum overflows", [](Model& m) { m.setNucleotideFreqs(1e308, 1e308, 1.0, 1.0); }, "sum", 1},
        {"index 4", [](Model& m) { m.setStateFreqUnnorm(4, 1.0); }, "less than 4, but 4 was supplied", 1},
        {"last nonzero set to zero", [](Model& m) { m.setStateFreqUnnorm(3, 0.0); }, "must not all be zero", 1},
        {"getter index", [](Model& m) { m.getStateFreqUnnorm(9); }, "9 was supplied", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HKY m;
        // For the case that zeroes the last nonzero value, state 3 must be the only positive one.
        // The other cases replace this setup with 1, 2, 3, 4.
        m.setNucleotideFreqs(0.0, 0.0, 0.0, 4.0);
        if (std::string(c.what) != "last nonzero set to zero")
            m.setNucleotideFreqs(1.0, 2.0, 3.0, 4.0);
        // The snapshot and the stamp are taken after the setup calls, which stamp the model too.
        const std::vector<double> before = m.getStateFreqs();
        const unsigned stamp = m.getTimeStamp();
        EXPECT_XLIKELIHOOD(c.call(m), c.message);
        // A refused setter adds one stamp, while the getter with a bad index adds none.
        EXPECT_EQ(m.getTimeStamp(), stamp + c.stamps);
        EXPECT_EQ(m.getStateFreqs(), before);
    }
}

TEST(Model, NucleotideFrequenciesNeedFourStates)
{
    // setNucleotideFreqs on a model with fewer states must not write past its vectors.
    struct Small : public Model {
        // Only the frequency code of the base class is exercised, so the overrides below are stubs
        // that satisfy the interface and compute nothing.
        Small() : Model(2) { stateReprs = {"0", "1"}; }
        std::string getModelName() const override { return "small"; }
        void calcPMat(double**, double) const override {}
        double calcUniformizationLambda() const override { return 1.0; }
        double calcLMat(double**) const override { return 1.0; }
        double calcUMat(double**) const override { return 1.0; }
    } m;
    EXPECT_XLIKELIHOOD(m.setNucleotideFreqs(1, 2, 3, 4), "at least four states, but this one has 2");
    EXPECT_EQ(m.getStateFreqs(), std::vector<double>(2, 0.5));
    // The refused call was stamped although it changed nothing.
    EXPECT_EQ(m.getTimeStamp(), 2u);
}

TEST(Model, StateFrequencyRatiosAssembleOneSet)
{
    JC m;
    // Ratio k is the frequency of state k + 1 over that of state 0. Two of the three ratios are
    // only stored, so the frequencies stay at 0.25.
    m.setStateFreqRatio(0, 2.0);
    m.setStateFreqRatio(1, 1.0);
    EXPECT_EQ(m.getStateFreqs(), std::vector<double>(4, 0.25));
    m.setStateFreqRatio(2, 1.0);
    // The ratios 2, 1, 1 with the implied 1 for state 0 give 1, 2, 1, 1. Their sum is 5, hence
    // 0.2, 0.4, 0.2, 0.2.
    const std::vector<double> want = {0.2, 0.4, 0.2, 0.2};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(m.getStateFreqs()[i], want[i]);
    // The calls that merely stored a ratio were stamped as well: 1 + 3.
    EXPECT_EQ(m.getTimeStamp(), 4u);
    // The next call starts a new set: nothing changes until all three are given.
    m.setStateFreqRatio(2, 3.0);
    EXPECT_DOUBLE_EQ(m.getStateFreqs()[1], 0.4);
    EXPECT_XLIKELIHOOD(m.setStateFreqRatio(3, 1.0),
                       "Index of a state frequency ratio parameter must be less than 3, but 3 was supplied");
    EXPECT_XLIKELIHOOD(m.setStateFreqRatio(0, -0.5),
                       "State frequency ratio parameters must be greater than or equal to 0.0, but the value "
                       "-0.500000 was supplied");
    EXPECT_XLIKELIHOOD(m.setStateFreqRatio(0, kNaN), "greater than or equal to 0.0");
    EXPECT_XLIKELIHOOD(m.setStateFreqRatio(1, kInf), "greater than or equal to 0.0");
    // From 4, the accepted ratio of the new set adds one and the four refused calls add four.
    EXPECT_EQ(m.getTimeStamp(), 9u);
    EXPECT_DOUBLE_EQ(m.getStateFreqs()[1], 0.4);
}

TEST(Model, DiscreteGammaMatchesScipy)
{
    const auto rows = refRows("gamma");
    ASSERT_GE(rows.size(), 5u) << "run tests/data/model_refs.py";
    // A row holds the shape, the number of categories n, then n category means and n lower bounds,
    // so its length is 2 + 2n.
    for (const auto& r : rows) {
        const double shape = r[0];
        const unsigned n = static_cast<unsigned>(r[1]);
        SCOPED_TRACE(testing::Message() << "shape " << shape << ", " << n << " categories");
        JC m;
        m.setShape(shape);
        m.setNGammaRates(n);
        std::vector<double> means, bounds;
        m.calcGammaRateCategories(means, bounds);
        ASSERT_EQ(means.size(), n);
        ASSERT_EQ(bounds.size(), n);
        double avg = 0.0;
        for (unsigned i = 0; i < n; ++i) {
            // The tolerance is relative, with a small absolute floor because the lowest means can
            // be almost 0 when the shape is small.
            EXPECT_NEAR(means[i], r[2 + i], 1e-9 * r[2 + i] + 1e-14) << "mean " << i;
            // There is no absolute floor here, so a reference bound of 0 has to be met exactly.
            EXPECT_NEAR(bounds[i], r[2 + n + i], 1e-9 * r[2 + n + i]) << "lower bound " << i;
            avg += means[i] / n;
        }
        // The categories are equally probable, so their plain average is the mean rate. It must be
        // 1, or gamma rates would change the meaning of edge lengths.
        EXPECT_NEAR(avg, 1.0, 1e-12);
        EXPECT_EQ(bounds[0], 0.0);
    }
}

// Shapes where the quantiles underflow (small) or the incomplete gamma ratio
// fails (large) still give means that average 1: all rate in the last category,
// or means within a few standard deviations 1/sqrt(shape) of 1.
TEST(Model, DiscreteGammaAtExtremeShapes)
{
    for (unsigned n : {2u, 4u, 9u}) {
        // The list runs to both ends of the range of double and has values on both sides of 1e10,
        // near which the method of computing the means changes.
        for (double shape : {1e-300, 1e-10, 1e-4, 9.99e9, 1e10, 1e12, 1e30, 1e300,
                             std::numeric_limits<double>::max()}) {
            SCOPED_TRACE(testing::Message() << "shape " << shape << ", " << n << " categories");
            JC m;
            m.setNGammaRates(n);
            m.setShape(shape);
            std::vector<double> means, bounds;
            m.calcGammaRateCategories(means, bounds);
            double avg = 0.0;
            for (unsigned i = 0; i < n; ++i) {
                ASSERT_TRUE(std::isfinite(means[i]));
                if (i > 0) {
                    // Neighbouring means may be equal, as with the zeros at tiny shapes, so the
                    // order is checked as non-decreasing.
                    EXPECT_GE(means[i], means[i - 1]);
                }
                if (shape < 1.0) {
                    // At a tiny shape the last category carries the whole rate. With four
                    // categories the means are 0, 0, 0, 4, which still average 1.
                    EXPECT_NEAR(means[i], i + 1 == n ? double(n) : 0.0, 1e-6);
                } else {
                    // The allowance is 3e-5 at shape 1e10 and 3e-15 at 1e30. At 1e300 it is far
                    // below the spacing of doubles near 1, so the means must then be exactly 1.
                    EXPECT_NEAR(means[i], 1.0, 3.0 / std::sqrt(shape));
                }
                avg += means[i] / n;
            }
            EXPECT_NEAR(avg, 1.0, 1e-12);
        }
        // The two ways of computing the means meet where one hands over to the other.
        JC a, b;
        a.setNGammaRates(n);
        b.setNGammaRates(n);
        // The two shapes lie just either side of 1e10. The means there spread by only about 1e-5,
        // and so small a change of shape moves them far less than the 1e-9 allowed, so a larger
        // gap would be a jump between the methods.
        a.setShape(0.999999e10);
        b.setShape(1.000001e10);
        std::vector<double> ma, mb, bounds;
        a.calcGammaRateCategories(ma, bounds);
        b.calcGammaRateCategories(mb, bounds);
        for (unsigned i = 0; i < n; ++i)
            EXPECT_NEAR(ma[i], mb[i], 1e-9) << n << " categories, mean " << i;
    }
}

TEST(Model, InvariableSitesRescaleTheCategoryRates)
{
    JC m;
    m.setNGammaRates(4);
    m.setShape(0.5);
    std::vector<double> means, bounds, rates, probs;
    m.calcGammaRateCategories(means, bounds);
    // The value is stored at once but has no effect on the rates until setPinvarModel is called.
    m.setPinvar(0.2);
    m.recalcGammaRatesAndProbs(rates, probs);
    EXPECT_EQ(rates, means); // pinvar counts only in a pinvar model
    m.setPinvarModel();
    m.recalcGammaRatesAndProbs(rates, probs);
    ASSERT_EQ(rates.size(), 4u);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(rates[i], means[i] / 0.8);
    // The category probabilities stay at 1/4 and are not multiplied by 0.8, so code that mixes in
    // the invariable sites has to apply that factor itself.
    EXPECT_EQ(probs, std::vector<double>(4, 0.25));
    EXPECT_EQ(m.getModelName(), "JC69+I+G");
}

TEST(Model, RateSettersStampFirstAndRefuseNaNMakers)
{
    JC m;
    // Asking for the number of categories already in use is not a change and leaves the stamp
    // alone.
    m.setNGammaRates(1);
    EXPECT_EQ(m.getTimeStamp(), 1u);
    m.setNGammaRates(3);
    EXPECT_EQ(m.getTimeStamp(), 2u);
    EXPECT_EQ(m.getGammaRateProbs(), std::vector<double>(3, 1.0 / 3));
    EXPECT_XLIKELIHOOD(m.setNGammaRates(0), "at least 1");
    EXPECT_EQ(m.getNGammaRates(), 3u);
    EXPECT_EQ(m.getTimeStamp(), 3u);
    for (double bad : {0.0, -1.0, kNaN, kInf})
        EXPECT_XLIKELIHOOD(m.setShape(bad), "gamma shape must be positive");
    EXPECT_EQ(m.getShape(), 0.5);
    for (double bad : {1.0, -0.1, 1.5, kNaN})
        EXPECT_XLIKELIHOOD(m.setPinvar(bad), "proportion of invariable sites");
    EXPECT_EQ(m.getPinvar(), 0.0);
    // Three so far, then four refused shapes and four refused proportions.
    EXPECT_EQ(m.getTimeStamp(), 11u);
    m.setPinvar(0.0);
    m.setAllGammaRateProbsEqual();
    m.setPinvarModel();
    m.setNotPinvarModel();
    // Four more calls, four more stamps. Unlike setNGammaRates, setPinvar counts even when the
    // value is the one already held.
    EXPECT_EQ(m.getTimeStamp(), 15u);
    // Priors, flags and options leave the stamp alone.
    m.setPinvarPrior(ProbDistShPtr(new GammaDistribution(1.0, 1.0)));
    m.fixPinvar();
    m.fixShape();
    m.fixStateFreqs();
    m.freeEdgeLengths();
    m.separateInternalExternalEdgeLenPriors(true);
    EXPECT_EQ(m.getTimeStamp(), 15u);
    EXPECT_TRUE(m.pinvarFixed() && m.shapeFixed() && m.stateFreqsFixed() && !m.edgeLengthsFixed());
}

TEST(Model, StateSymbolsAndStateList)
{
    JC m;
    EXPECT_EQ(m.lookupStateRepr(-1), "-");
    EXPECT_EQ(m.lookupStateRepr(0), "A");
    EXPECT_EQ(m.lookupStateRepr(3), "T");
    // Codes past the last state read as "?", and -1 reads as a gap. The huge code checks that the
    // lookup tests the range before it indexes.
    EXPECT_EQ(m.lookupStateRepr(4), "?");
    EXPECT_EQ(m.lookupStateRepr(1 << 30), "?");
    // The leftover 9s must be gone afterwards, which shows that the list is rebuilt rather than
    // appended to.
    std::vector<signed char> codes = {9};
    std::vector<unsigned> pos = {9};
    m.buildStateList(codes, pos);
    // A state's entry is a 1 followed by the state's own code, so the entries are two long and
    // start at 0, 2, 4 and 6.
    EXPECT_EQ(codes, (std::vector<signed char>{1, 0, 1, 1, 1, 2, 1, 3}));
    EXPECT_EQ(pos, (std::vector<unsigned>{0, 2, 4, 6}));
}

TEST(Model, ExceptionTextAndCopies)
{
    EXPECT_STREQ(XLikelihood().what(), "likelihood module");
    EXPECT_STREQ(XLikelihood("x").what(), "x");
    HKY a;
    ProbDistShPtr prior(new GammaDistribution(2.0, 1.0));
    a.setKappaPrior(prior);
    a.setDiscreteGammaShapePrior(prior);
    a.setKappa(3.0);
    HKY b(a);
    // A copy shares the prior objects with its source instead of cloning them, so a change made
    // inside a prior is seen by both models. Kappa, in contrast, is the copy's own.
    EXPECT_EQ(b.getKappaPrior().get(), prior.get());
    EXPECT_EQ(b.getDiscreteGammaShapePrior().get(), prior.get());
    EXPECT_EQ(b.getKappa(), 3.0);
    EXPECT_EQ(b.getTimeStamp(), a.getTimeStamp());
}

TEST(Model, PMatrixFromPython)
{
    HKY m;
    m.setKappa(2.0);
    m.setNucleotideFreqs(0.1, 0.2, 0.3, 0.4);
    const std::vector<double> v = m.getPMatrix(0.3);
    modeltest::Matrix p(4);
    m.calcPMat(p.p(), 0.3);
    // Exact equality holds because getPMatrix must return the same numbers as calcPMat, laid out
    // row by row.
    EXPECT_EQ(v, p.data);
    EXPECT_XLIKELIHOOD(m.getPMatrix(kNaN), "NaN");
    // Two edges at once, as the likelihood asks.
    modeltest::Matrix p1(4), p2(4);
    // The function takes one row-pointer matrix per edge, with the edge lengths in the same order.
    double** ps[2] = {p1.p(), p2.p()};
    const double t[2] = {0.3, 0.0};
    m.calcPMatrices(ps, t, 2);
    EXPECT_EQ(p1.data, p.data);
    // A zero edge is raised to a tiny positive length, so the diagonal is near 1 but not equal to
    // it.
    EXPECT_NEAR(p2(0, 0), 1.0, 1e-7);
}
