// GTR: transition probabilities against the matrix exponential, rates, errors and
// the transformed parameters.
#include "test_QMatrix_helpers.hpp"

#include "models/GTR.hpp"

#include <limits>

using namespace velmora;
using modeltest::refRows;

// A reference row holds six relative rates (columns 0 to 5), the four frequencies (6 to 9), the
// edge length (10) and, from column 11, the 16 expected probabilities row by row.
TEST(GTR, MatchesMatrixExponential)
{
    const auto rows = refRows("pmat_gtr");
    // An empty or truncated table would let the loop below pass without testing much, so the row
    // count is asserted first.
    ASSERT_GE(rows.size(), 20u) << "run tests/data/model_refs.py";
    for (const auto& r : rows) {
        GTR m;
        m.setRelRates(std::vector<double>(r.begin(), r.begin() + 6));
        m.setNucleotideFreqs(r[6], r[7], r[8], r[9]);
        const std::vector<double> p = m.getPMatrix(r[10]);
        SCOPED_TRACE(testing::Message() << "t " << r[10] << " rAC " << r[0]);
        qmtest::expectMatrixNear(p, r, 11, 1e-13);
        qmtest::expectReversibleStochastic(p, m.getStateFreqs(), 1e-15);
        // The rate matrix is scaled so that an edge length counts expected substitutions per site,
        // hence a mean rate of 1 whatever rates and frequencies the row gives. The wide tolerance
        // allows for estimating it from a short edge.
        EXPECT_NEAR(qmtest::meanRateFromShortEdge(m), 1.0, 1e-5);
    }
}

TEST(GTR, NewModelIsJukesCantor)
{
    GTR m;
    EXPECT_EQ(m.getModelName(), "GTR");
    EXPECT_EQ(m.getRelRates(), std::vector<double>(6, 1.0));
    EXPECT_DOUBLE_EQ(m.calcTRatio(), 0.5);
    const auto p = m.getPMatrix(0.4);
    // With equal rates and frequencies the probabilities have a closed form. At t = 0.4, e is
    // about 0.587, so the diagonal is about 0.690 and the other entries about 0.103, and a row
    // sums to 1.
    const double e = std::exp(-4.0 * 0.4 / 3.0);
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 4; ++j)
            EXPECT_NEAR(p[i * 4 + j], i == j ? 0.25 + 0.75 * e : 0.25 - 0.25 * e, 1e-15);
    m.setNGammaRates(4);
    m.setPinvarModel();
    EXPECT_EQ(m.getModelName(), "GTR+G+I");
}

TEST(GTR, RateSettersNormaliseOrNot)
{
    GTR m;
    // The order is AC, AG, AT, CG, CT, GT, so the two 4s sit on the transitions. The sum is 12,
    // giving 4/12 = 1/3 and 1/12, and with equal frequencies the ratio is (4 + 4) / (1 + 1 + 1 +
    // 1) = 2.
    m.setRelRates({1, 4, 1, 1, 4, 1});
    const std::vector<double> expected = {1.0 / 12, 1.0 / 3, 1.0 / 12, 1.0 / 12, 1.0 / 3, 1.0 / 12};
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(m.getRelRates()[i], expected[i]);
    EXPECT_DOUBLE_EQ(m.calcTRatio(), 2.0);
    // This setter stores one entry and does not rescale the rest: entry 0 stays 1/12 although the
    // set now sums to about 3.92.
    m.setRelRateUnnorm(2, 3.0);
    EXPECT_DOUBLE_EQ(m.getRelRateUnnorm(2), 3.0);
    EXPECT_DOUBLE_EQ(m.getRelRateUnnorm(0), 1.0 / 12);
    // The transition matrix follows the unnormalised rates (the scale takes them out).
    GTR ref;
    // The same six values go through the normalising setter here, so the two models differ only by
    // a common factor in their rates.
    ref.setRelRates({1.0 / 12, 1.0 / 3, 3.0, 1.0 / 12, 1.0 / 3, 1.0 / 12});
    const auto a = m.getPMatrix(0.3), b = ref.getPMatrix(0.3);
    for (unsigned k = 0; k < 16; ++k)
        EXPECT_NEAR(a[k], b[k], 1e-15);
}

TEST(GTR, RefusedRatesLeaveTheModelAsItWas)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The last row needs a check of its own: both 1e308 entries are finite, but their sum
    // overflows to infinity.
    struct Case {
        std::vector<double> v;
        const char* message;
    } cases[] = {
        {{1, 1, 1, 1, 1}, "The number of GTR relative rates is 6, but 5 were supplied"},
        {{1, 1, 1, 1, 1, 1, 1}, "but 7 were supplied"},
        {{}, "but 0 were supplied"},
        {{1, 1, -1, 1, 1, 1}, "GTR relative rates cannot be less than 0.0"},
        {{1, -1, 1, 1, 1}, "GTR relative rates cannot be less than 0.0"}, // the sign is tested first
        {{0, 0, 0, 0, 0, 0}, "cannot all be 0.0"},
        {{1, 1, inf, 1, 1, 1}, "must be finite"},
        {{1, 1, 1, nan, 1, 1}, "must be finite"},
        {{1e308, 1e308, 1, 1, 1, 1}, "sum of the GTR relative rates must be finite"},
    };
    for (const Case& c : cases) {
        GTR m;
        // Rates that differ from the defaults make a refused call that fell back to a new model's
        // rates show up in the comparisons below.
        m.setRelRates({1, 2, 3, 4, 5, 6});
        const auto before = m.getRelRates();
        const auto p = m.getPMatrix(0.2);
        const unsigned stamp = m.getTimeStamp();
        EXPECT_XLIKELIHOOD(m.setRelRates(c.v), c.message);
        // The stamp moves before the values are checked, so a refused call still counts as one
        // change.
        EXPECT_EQ(m.getTimeStamp(), stamp + 1);
        EXPECT_EQ(m.getRelRates(), before);
        // Comparing the matrix as well as the rates catches a refusal that came after the rate
        // matrix had been altered.
        EXPECT_EQ(m.getPMatrix(0.2), p);
    }
    GTR m;
    EXPECT_XLIKELIHOOD(m.setRelRateUnnorm(6, 1.0), "Index of a GTR rate parameter must be less than 6, but 6 was");
    EXPECT_XLIKELIHOOD(m.getRelRateUnnorm(6), "less than 6");
    EXPECT_XLIKELIHOOD(m.setRelRateUnnorm(1, -0.5), "but the value -0.500000 was supplied");
    EXPECT_XLIKELIHOOD(m.setRelRateUnnorm(1, inf), "must be finite");
    // Zeroing entries 0 to 4 is accepted because entry 5 still has its starting value of 1. Only
    // the call that would remove the last positive rate is refused.
    for (unsigned i = 0; i < 5; ++i)
        m.setRelRateUnnorm(i, 0.0);
    EXPECT_XLIKELIHOOD(m.setRelRateUnnorm(5, 0.0), "cannot all be 0.0");
    EXPECT_DOUBLE_EQ(m.getRelRateUnnorm(5), 1.0);
    // A model whose only positive rate is GT must still yield a transition matrix.
    EXPECT_NO_THROW(m.getPMatrix(1.0));
}

// GTR is stricter than HKY, which accepts a zero frequency as long as one state stays positive.
// The four setters tried here must refuse it and keep the old frequencies.
TEST(GTR, ZeroFrequenciesAreRefused)
{
    GTR m;
    m.setNucleotideFreqs(0.1, 0.2, 0.3, 0.4);
    const std::vector<double> freqs = m.getStateFreqs();
    unsigned stamp = m.getTimeStamp();
    EXPECT_XLIKELIHOOD(m.setNucleotideFreqs(0.5, 0.0, 0.25, 0.25), "state 1 was given frequency 0");
    EXPECT_XLIKELIHOOD(m.setStateFreqsUnnorm({1.0, 1.0, 1.0, 0.0}), "state 3 was given frequency 0");
    EXPECT_XLIKELIHOOD(m.setStateFreqUnnorm(2, 0.0), "state 2 was given frequency 0");
    // Ratios are taken to state 0, so ratio 0 belongs to state 1, the state named in the message.
    // It is refused at once, without waiting for the other two ratios.
    EXPECT_XLIKELIHOOD(m.setStateFreqRatio(0, 0.0), "state 1 was given frequency 0");
    EXPECT_EQ(m.getTimeStamp(), stamp + 4);
    EXPECT_EQ(m.getStateFreqs(), freqs);
    // The base checks still come first for their own faults.
    EXPECT_XLIKELIHOOD(m.setStateFreqsUnnorm({1.0, 1.0}), "needs 4 frequencies");
    EXPECT_XLIKELIHOOD(m.setStateFreqUnnorm(4, 0.0), "must be less than 4");
    // Every accepted setter reaches the rate matrix.
    m.setStateFreqUnnorm(0, 3.0);
    // Reversibility ties the matrix to the frequencies, so this fails if the matrix was still
    // built from the values before the setter.
    qmtest::expectReversibleStochastic(m.getPMatrix(0.5), m.getStateFreqs(), 1e-15);
    m.setAllFreqsEqual();
    // The relative rates are still 1, so equal frequencies bring back the closed form: the
    // exponent is -4 * 0.5 / 3 = -2/3.
    EXPECT_NEAR(m.getPMatrix(0.5)[1], 0.25 - 0.25 * std::exp(-2.0 / 3.0), 1e-15);
}

TEST(GTR, FreeAndAllNamesAndValues)
{
    GTR m;
    m.setRelRates({1, 2, 3, 4, 5, 6});
    m.setNucleotideFreqs(0.1, 0.2, 0.3, 0.4);
    std::vector<std::string> fn, an;
    m.appendFreeParameterNames(fn, "1_");
    m.appendAllParameterNames(an, "1_");
    EXPECT_EQ(fn, (std::vector<std::string>{"1_rAG", "1_rAT", "1_rCG", "1_rCT", "1_rGT", "1_freqC", "1_freqG",
                                            "1_freqT"}));
    EXPECT_EQ(an, (std::vector<std::string>{"1_rAC", "1_rAG", "1_rAT", "1_rCG", "1_rCT", "1_rGT", "1_freqA",
                                            "1_freqC", "1_freqG", "1_freqT"}));
    // rAC and freqA are the denominators of the ratios and so are not free: five rate ratios and
    // three frequency ratios make 8.
    EXPECT_EQ(m.getNumFreeParameters(), 8u);
    std::vector<double> t;
    m.appendTransformedParameters(t);
    ASSERT_EQ(t.size(), 8u);
    // The values are logs of ratios to the first member, so normalising cancels out: t[0] is
    // ln(rAG/rAC) = ln 2, t[4] is ln(rGT/rAC) = ln 6 and t[7] is ln(0.4/0.1) = ln 4.
    EXPECT_NEAR(t[0], std::log(2.0), 1e-15);
    EXPECT_NEAR(t[4], std::log(6.0), 1e-15);
    EXPECT_NEAR(t[7], std::log(4.0), 1e-15);
}

TEST(GTR, TransformedValuesRoundTripThroughAPartition)
{
    auto m = boost::make_shared<GTR>();
    m->setRelRateUnnorm(1, 5.0); // not normalised: the round trip normalises
    m->setNucleotideFreqs(0.3, 0.2, 0.1, 0.4);
    m->setNGammaRates(4);
    m->setShape(0.8);
    PartitionModel pm;
    pm.addModel(m);
    const std::vector<double> x = pm.getTransformedParameters();
    // Five rate ratios, three frequency ratios and the gamma shape. A single subset adds no subset
    // rate.
    ASSERT_EQ(x.size(), 9u);
    pm.setTransformedParameters(x, boost::shared_ptr<Tree>());
    // The stored rates 1, 5, 1, 1, 1, 1 sum to 10.
    const std::vector<double> expected = {0.1, 0.5, 0.1, 0.1, 0.1, 0.1};
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_NEAR(m->getRelRates()[i], expected[i], 1e-15);
    const std::vector<double> freqs = {0.3, 0.2, 0.1, 0.4};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_NEAR(m->getStateFreqs()[i], freqs[i], 1e-15);
    EXPECT_NEAR(m->getShape(), 0.8, 1e-15);
    // Four ratios leave the rates alone; the fifth completes the set.
    const auto before = m->getRelRates();
    // A transformed value of 0 is a ratio of exp(0) = 1. The ratios are held back until the set is
    // full, so the model does not pass through half-updated rates.
    for (const char* n : {"rAG", "rAT", "rCG", "rCT"})
        EXPECT_TRUE(m->setParamValueFromTransformed(n, 0.0, boost::shared_ptr<Tree>()));
    EXPECT_EQ(m->getRelRates(), before);
    EXPECT_TRUE(m->setParamValueFromTransformed("rGT", 0.0, boost::shared_ptr<Tree>()));
    // Five ratios of 1 and the implied 1 for rAC share the total equally.
    for (double r : m->getRelRates())
        EXPECT_NEAR(r, 1.0 / 6.0, 1e-15);
    // The two denominators are known names but not free parameters, and the return value false
    // reports that nothing took the value.
    EXPECT_FALSE(m->setParamValueFromTransformed("rAC", 0.0, boost::shared_ptr<Tree>()));
    EXPECT_FALSE(m->setParamValueFromTransformed("freqA", 0.0, boost::shared_ptr<Tree>()));
    // A ratio that overflows is refused rather than turned into NaN rates.
    EXPECT_XLIKELIHOOD(m->setParamValueFromTransformed("rAG", 1000.0, boost::shared_ptr<Tree>()),
                       "greater than or equal to 0.0");
    // The index counts ratios, not rates, so the limit is 5 here against 6 in setRelRateUnnorm.
    EXPECT_XLIKELIHOOD(m->setRelRateRatio(5, 1.0), "must be less than 5, but 5 was supplied");
}

TEST(GTR, LogJacobianMatchesNumericalJacobian)
{
    auto m = boost::make_shared<GTR>();
    m->setRelRates({0.5, 3.0, 0.7, 1.1, 2.5, 1.0});
    m->setNucleotideFreqs(0.15, 0.35, 0.2, 0.3);
    m->setPinvarModel();
    m->setPinvar(0.2);
    // The analytic value is taken before the numerical one, which has to move the parameters of
    // the same shared model.
    const double analytic = m->calcLogDetJacobian();
    EXPECT_NEAR(qmtest::numericalLogDetJacobian(m), analytic, 1e-7);
}

TEST(GTR, HeaderLinesUpWithReport)
{
    GTR m;
    m.setNGammaRates(4);
    m.setPinvarModel();
    const std::string h = m.paramHeader();
    EXPECT_EQ(h.substr(0, 7), "\t1_rAC\t");
    EXPECT_NE(h.find("\t1_freqT\t1_pinvar\t1_gamma_shape"), std::string::npos);
    // Header and report are built by separate calls, so a parameter added to one but not the other
    // would shift the values away from their names.
    EXPECT_EQ(qmtest::columns(h), qmtest::columns(m.paramReport(5, true)));
    // The first argument sets the number of decimals: the starting rAC of 1 prints as 1.000.
    EXPECT_EQ(m.paramReport(3, true).substr(0, 6), "1.000\t");
}

TEST(GTR, CopiesAreIndependent)
{
    GTR a;
    a.setRelRates({1, 2, 3, 4, 5, 6});
    // Asking for a matrix before the copy is made means that b is copied from a model already used
    // at these rates.
    const auto p = a.getPMatrix(0.6);
    GTR b(a);
    a.setRelRates({1, 1, 1, 1, 1, 1});
    EXPECT_EQ(b.getPMatrix(0.6), p);
    // This shows that the new rates did reach a, without which the equality above would prove
    // little.
    EXPECT_NE(a.getPMatrix(0.6), p);
}
