// JC69 and HKY85 transition probabilities, kappa, names and uniformisation.
#include "model_test_util.hpp"

#include "models/HKY.hpp"
#include "models/JC.hpp"

#include <limits>

using namespace velmora;
using modeltest::Matrix;
using modeltest::refRows;

namespace {

// Here first is the column where the n * n expected probabilities start, stored row by row. The
// row sums are tested separately.
void expectMatchesRef(const Model& m, const std::vector<double>& ref, std::size_t first, double t)
{
    Matrix p(m.getNStates());
    m.calcPMat(p.p(), t);
    const unsigned n = m.getNStates();
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j)
            EXPECT_NEAR(p(i, j), ref[first + i * n + j], 1e-13) << "t " << t << " P[" << i << "][" << j << "]";
    modeltest::expectRowsSumToOne(p);
}

} // namespace

TEST(JC, MatchesMatrixExponential)
{
    const auto rows = refRows("pmat_jc");
    ASSERT_GE(rows.size(), 5u) << "run tests/data/model_refs.py";
    JC m;
    m.setNucleotideFreqs(0.1, 0.2, 0.3, 0.4); // JC ignores the frequencies
    // The rows have the layout of the HKY table, with the edge length in column 5 and the matrix
    // from column 6.
    for (const auto& r : rows)
        expectMatchesRef(m, r, 6, r[5]);
}

TEST(JC, ZeroEdgeIsClampedNotIdentity)
{
    JC m;
    Matrix p(4);
    m.calcPMat(p.p(), 0.0);
    // 1 - e without cancellation: 1e-8 * 4/3 * (1 - 2e-8/3 + ...).
    const double change = -std::expm1(-4.0 / 3.0 * 1e-8);
    // The diagonal 0.25 + 0.75e is rewritten as 1 - 0.75(1 - e), with 1 - e taken from expm1. That
    // keeps the digits that subtracting two numbers near 1 would lose.
    EXPECT_DOUBLE_EQ(p(0, 0), 1.0 - 0.75 * change);
    EXPECT_DOUBLE_EQ(p(2, 1), 0.25 * change);
    EXPECT_NEAR(p(2, 1), 1e-8 / 3.0 * (1.0 - 2e-8 / 3.0), 1e-24);
    // The diagonal stays strictly below 1, so a change across a zero-length edge keeps a positive
    // probability.
    EXPECT_LT(p(1, 1), 1.0);
    // Negative lengths are raised to the same minimum.
    m.calcPMat(p.p(), -5.0);
    EXPECT_DOUBLE_EQ(p(0, 0), 1.0 - 0.75 * change);
}

TEST(HKY, MatchesMatrixExponential)
{
    const auto rows = refRows("pmat_hky");
    ASSERT_GE(rows.size(), 20u) << "run tests/data/model_refs.py";
    // Column 0 is kappa, columns 1 to 4 are the frequencies and column 5 is the edge length.
    for (const auto& r : rows) {
        HKY m;
        m.setKappa(r[0]);
        m.setNucleotideFreqs(r[1], r[2], r[3], r[4]);
        expectMatchesRef(m, r, 6, r[5]);
    }
}

TEST(HKY, EqualsJCAtKappaOneAndReachesFrequencies)
{
    HKY h;
    JC j;
    Matrix ph(4), pj(4);
    for (double t : {0.0, 0.05, 0.7, 4.0}) {
        h.calcPMat(ph.p(), t);
        j.calcPMat(pj.p(), t);
        for (unsigned k = 0; k < 16; ++k)
            EXPECT_NEAR(ph.data[k], pj.data[k], 1e-15);
    }
    h.setKappa(7.0);
    h.setNucleotideFreqs(0.05, 0.45, 0.35, 0.15);
    // Over so long an edge the starting state is forgotten, so each row must equal the
    // frequencies, however large kappa is.
    h.calcPMat(ph.p(), 200.0);
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned k = 0; k < 4; ++k)
            EXPECT_NEAR(ph(i, k), h.getStateFreqs()[k], 1e-14);
}

TEST(HKY, ZeroFrequenciesGiveLimitsNotNaN)
{
    // No purines at all: a purine start stays with probability exp(-beta t) or
    // moves to a pyrimidine; no column is NaN.
    HKY m;
    m.setKappa(3.0);
    // The purine total is 0 here, and a formula that divided by it without care would give 0/0.
    m.setNucleotideFreqs(0.0, 0.5, 0.0, 0.5);
    Matrix p(4);
    m.calcPMat(p.p(), 0.4);
    for (double x : p.data)
        EXPECT_TRUE(std::isfinite(x));
    modeltest::expectRowsSumToOne(p, 1e-13);
    // Nothing can move into a state of frequency 0, so these entries must be exactly 0.
    EXPECT_EQ(p(0, 2), 0.0);
    EXPECT_EQ(p(1, 0), 0.0);
    // A single state cannot be scaled to one substitution per unit time.
    m.setNucleotideFreqs(0.0, 0.0, 0.0, 1.0);
    EXPECT_XLIKELIHOOD(m.calcPMat(p.p(), 0.4), "HKY85");
    EXPECT_XLIKELIHOOD(m.calcTRatio(), "undefined");
}

TEST(HKY, KappaSettersStampFirstAndRefuseBadValues)
{
    HKY m;
    m.setKappa(2.5);
    EXPECT_EQ(m.getTimeStamp(), 2u);
    for (double bad : {0.0, -1.0}) {
        try {
            m.setKappa(bad);
            ADD_FAILURE() << "setKappa(" << bad << ") did not throw";
        } catch (const XLikelihood& e) {
            // The whole text is compared: these refusals carry the default message of XLikelihood.
            EXPECT_STREQ(e.what(), "likelihood module");
        }
    }
    EXPECT_XLIKELIHOOD(m.setKappa(std::numeric_limits<double>::quiet_NaN()), "finite");
    EXPECT_XLIKELIHOOD(m.setKappa(std::numeric_limits<double>::infinity()), "finite");
    EXPECT_XLIKELIHOOD(m.setKappaFromTRatio(0.0), "likelihood module");
    EXPECT_EQ(m.getKappa(), 2.5);
    // One accepted kappa and five refused calls on top of the starting 1.
    EXPECT_EQ(m.getTimeStamp(), 7u);
    // Only A and T are left, and a change between them is a transversion, so no kappa can produce
    // the requested ratio.
    m.setNucleotideFreqs(0.5, 0.0, 0.0, 0.5); // no transition possible
    EXPECT_XLIKELIHOOD(m.setKappaFromTRatio(2.0), "transition/transversion");
    EXPECT_EQ(m.getKappa(), 2.5);
}

TEST(HKY, TRatioRoundTrip)
{
    HKY m;
    m.setNucleotideFreqs(0.1, 0.2, 0.3, 0.4);
    // At these frequencies the ratio is kappa * (0.1 * 0.3 + 0.2 * 0.4) / (0.4 * 0.6), so a ratio
    // of 11 needs a kappa of 24.
    for (double r : {0.3, 1.0, 2.0, 11.0}) {
        m.setKappaFromTRatio(r);
        EXPECT_NEAR(m.calcTRatio(), r, 1e-14 * r);
    }
    m.setKappa(1.0);
    m.setAllFreqsEqual();
    EXPECT_DOUBLE_EQ(m.calcTRatio(), 0.5); // two transitions to four transversions
}

TEST(Nucleotide, ModelNamesOrderTheirSuffixesDifferently)
{
    JC j;
    HKY h;
    EXPECT_EQ(j.getModelName(), "JC69");
    EXPECT_EQ(h.getModelName(), "HKY85");
    // Both models get the same calls in the same order, so the difference in suffix order comes
    // from the model classes.
    for (Model* m : std::vector<Model*>{&j, &h}) {
        m->setNGammaRates(4);
        m->setPinvarModel();
    }
    EXPECT_EQ(j.getModelName(), "JC69+I+G");
    EXPECT_EQ(h.getModelName(), "HKY85+G+I");
}

TEST(Nucleotide, UniformisedMatrices)
{
    JC j;
    HKY h;
    // States are left at rate 1 in this case, and lambda is a tenth larger. That margin keeps the
    // diagonal of U above 0 and its logarithm finite.
    EXPECT_DOUBLE_EQ(j.calcUniformizationLambda(), 1.1);
    EXPECT_DOUBLE_EQ(h.calcUniformizationLambda(), 1.1);
    h.setKappa(4.0);
    h.setNucleotideFreqs(0.1, 0.2, 0.3, 0.4);
    Matrix u(4), l(4), p(4);
    const double lambda = h.calcUMat(u.p());
    EXPECT_DOUBLE_EQ(h.calcLMat(l.p()), lambda);
    modeltest::expectRowsSumToOne(u, 1e-15);
    // exp(lambda t (U - I)) is the transition matrix: check through the series
    // sum_k Poisson(k; lambda t) U^k.
    const double t = 0.37;
    std::vector<double> uk(16, 0.0), sum(16, 0.0);
    // U^0 is the identity, the first term of the series.
    for (unsigned i = 0; i < 4; ++i)
        uk[i * 4 + i] = 1.0;
    // The Poisson weight starts at exp(-lambda t) and is updated in the loop by lambda t / (k +
    // 1), which avoids powers and factorials.
    double w = std::exp(-lambda * t);
    for (unsigned k = 0; k < 60; ++k) {
        for (unsigned i = 0; i < 16; ++i)
            sum[i] += w * uk[i];
        // The product needs a buffer of its own, since uk is still being read while it is formed.
        std::vector<double> next(16, 0.0);
        for (unsigned a = 0; a < 4; ++a)
            for (unsigned b = 0; b < 4; ++b)
                for (unsigned c = 0; c < 4; ++c)
                    next[a * 4 + c] += uk[a * 4 + b] * u(b, c);
        uk.swap(next);
        w *= lambda * t / (k + 1);
    }
    h.calcPMat(p.p(), t);
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_NEAR(sum[i], p.data[i], 1e-14);
    // L holds the logs of lambda * U, so off the diagonal it is the log of the rate itself.
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned k = 0; k < 4; ++k)
            EXPECT_NEAR(l(i, k), std::log(lambda * u(i, k)), 1e-13);
    j.calcUMat(u.p());
    j.calcLMat(l.p());
    // For JC the diagonal of lambda * U is 1.1 - 1 = 0.1, and the other entries are the plain rate
    // 1/3.
    EXPECT_DOUBLE_EQ(u(0, 0), 1.0 - 1.0 / 1.1);
    EXPECT_DOUBLE_EQ(u(0, 3), (1.0 / 3.0) / 1.1);
    EXPECT_DOUBLE_EQ(l(1, 1), std::log(0.1));
    EXPECT_DOUBLE_EQ(l(1, 2), std::log(1.0 / 3.0));
}
