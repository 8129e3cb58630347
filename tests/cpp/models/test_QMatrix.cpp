// The rate matrix: decomposition, scaling, transition probabilities, errors, copies.
#include "model_test_util.hpp"

#include "models/QMatrix.hpp"

#include <limits>

using namespace velmora;
using modeltest::Matrix;

namespace {

std::vector<double> pmat(QMatrix& q, double t)
{
    return q.getPMatrix(t);
}

// Takes the number of states from pi and reads p row by row, so p must hold at least n * n
// entries. The tolerance applies only to the balance pi_i P_ij = pi_j P_ji; the row sums have
// their own fixed limit of 1e-13.
void expectReversibleRowsSumToOne(const std::vector<double>& p, const std::vector<double>& pi, double tol)
{
    const unsigned n = static_cast<unsigned>(pi.size());
    for (unsigned i = 0; i < n; ++i) {
        double s = 0.0;
        for (unsigned j = 0; j < n; ++j) {
            EXPECT_GE(p[i * n + j], 0.0);
            s += p[i * n + j];
            EXPECT_NEAR(pi[i] * p[i * n + j], pi[j] * p[j * n + i], tol) << i << "," << j;
        }
        EXPECT_NEAR(s, 1.0, 1e-13) << "row " << i;
    }
}

} // namespace

TEST(QMatrix, NewMatrixIsJukesCantor)
{
    QMatrix q;
    EXPECT_EQ(q.getDimension(), 4u);
    const auto s = q.getQMatrix();
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 4; ++j)
            EXPECT_DOUBLE_EQ(s[i * 4 + j], i == j ? -0.75 : 0.25);
    // The order of the eigenvalues is not part of the check, so they are sorted. Zero, the
    // eigenvalue that belongs to the equilibrium, is the largest and lands at index 3.
    auto ev = q.getEigenValues();
    std::sort(ev.begin(), ev.end());
    EXPECT_NEAR(ev[3], 0.0, 1e-15);
    for (unsigned k = 0; k < 3; ++k)
        EXPECT_NEAR(ev[k], -1.0, 1e-14);
    // The matrix itself stays unscaled: each state leaves at 0.75, so the mean rate is 4 * 0.25 *
    // 0.75 = 0.75, and its inverse 4/3 is kept as a separate factor.
    EXPECT_DOUBLE_EQ(q.getMeanRateScale(), 4.0 / 3.0);
    // Eigenvectors are orthonormal columns.
    const auto v = q.getEigenVectors();
    for (unsigned a = 0; a < 4; ++a)
        for (unsigned b = 0; b < 4; ++b) {
            double d = 0.0;
            for (unsigned i = 0; i < 4; ++i)
                d += v[i * 4 + a] * v[i * 4 + b];
            EXPECT_NEAR(d, a == b ? 1.0 : 0.0, 1e-14);
        }
    for (double t : {1e-3, 0.2, 1.0, 5.0}) {
        const auto p = pmat(q, t);
        // The exponent is the eigenvalue -1 times the scale 4/3 times t.
        const double e = std::exp(-4.0 * t / 3.0);
        for (unsigned i = 0; i < 4; ++i)
            for (unsigned j = 0; j < 4; ++j)
                EXPECT_NEAR(p[i * 4 + j], i == j ? 0.25 + 0.75 * e : 0.25 - 0.25 * e, 1e-15);
    }
}

TEST(QMatrix, ShortEdgesAreClamped)
{
    QMatrix q;
    EXPECT_EQ(pmat(q, 0.0), pmat(q, 1e-8));
    EXPECT_EQ(pmat(q, -3.0), pmat(q, 1e-8));
    // A clamped zero edge is not the identity: even there a little probability of change remains,
    // so the diagonal stays below 1.
    EXPECT_LT(pmat(q, 0.0)[0], 1.0);
    // NaN compares false with every bound, so it has to be refused explicitly and not clamped like
    // the negative length above.
    EXPECT_XLIKELIHOOD(q.getPMatrix(std::numeric_limits<double>::quiet_NaN()), "NaN");
}

TEST(QMatrix, UnequalFrequenciesReversibleAndReachEquilibrium)
{
    QMatrix q;
    const std::vector<double> pi = {0.1, 0.2, 0.3, 0.4};
    q.setStateFreqs(pi);
    q.setRelativeRates({1.0, 5.0, 0.3, 0.7, 2.0, 1.0});
    for (double t : {0.01, 0.5, 2.0})
        expectReversibleRowsSumToOne(pmat(q, t), pi, 1e-15);
    // At infinite t the zero eigenvalue times t would be NaN, so the limit needs its own care.
    // Every row must then equal pi, whatever state it starts from.
    for (double t : {200.0, 1e6, 1e300, std::numeric_limits<double>::infinity()}) {
        const auto p = pmat(q, t);
        for (unsigned i = 0; i < 4; ++i)
            for (unsigned j = 0; j < 4; ++j)
                EXPECT_NEAR(p[i * 4 + j], pi[j], 1e-13) << "t " << t;
    }
}

TEST(QMatrix, IncompatibleCountsThrowUntilTheyFit)
{
    QMatrix q;
    // Four states have 4 * 3 / 2 = 6 pairs, so five rates cannot fit. The setter accepts them all
    // the same; the counts are compared only when the matrix is computed.
    q.setRelativeRates({1, 1, 1, 1, 1});
    EXPECT_XLIKELIHOOD(q.getPMatrix(0.1),
                       "Number of relative rates (5) and number of state frequencies (4) specified are incompatible");
    EXPECT_XLIKELIHOOD(q.recalcQMatrix(), "(5)");
    // Fifteen rates are the 6 * 5 / 2 pairs of six states. Between this call and the next the
    // counts disagree again, which is allowed as long as nothing is computed.
    q.setRelativeRates(std::vector<double>(15, 1.0));
    q.setStateFreqs(std::vector<double>(6, 1.0 / 6.0));
    EXPECT_EQ(q.getDimension(), 4u); // not recomputed yet
    const auto p = q.getPMatrix(0.3);
    EXPECT_EQ(q.getDimension(), 6u);
    ASSERT_EQ(p.size(), 36u);
    // Equal rates and frequencies among n states: p_same = 1/n + (1 - 1/n) e^{-n t / (n - 1)}.
    const double e = std::exp(-6.0 * 0.3 / 5.0);
    // With n = 6 and t = 0.3 the exponent is -0.36 and e is about 0.698, so staying has
    // probability about 0.748 and each of the five changes about 0.050.
    EXPECT_NEAR(p[0], 1.0 / 6.0 + 5.0 / 6.0 * e, 1e-14);
    EXPECT_NEAR(p[1], 1.0 / 6.0 - 1.0 / 6.0 * e, 1e-14);
}

TEST(QMatrix, RefusesRatesAndFrequenciesThatGiveNaN)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each message is the part of the error text that names the culprit. Positions count from
    // zero, so "rate 2" is the third rate.
    struct Case {
        std::vector<double> rates, freqs;
        const char* message;
    } cases[] = {
        {std::vector<double>(6, 0.0), std::vector<double>(4, 0.25), "all zero"},
        {{1, 1, -1, 1, 1, 1}, std::vector<double>(4, 0.25), "rate 2 is -1"},
        {{1, 1, inf, 1, 1, 1}, std::vector<double>(4, 0.25), "rate 2 is inf"},
        {{1, 1, 1, 1, nan, 1}, std::vector<double>(4, 0.25), "rate 4 is nan"},
        {std::vector<double>(6, 1.0), {0.5, 0.0, 0.25, 0.25}, "state 1 has frequency 0"},
        {std::vector<double>(6, 1.0), {0.5, -0.1, 0.35, 0.25}, "state 1 has frequency -0.1"},
        {std::vector<double>(6, 1.0), {0.5, nan, 0.25, 0.25}, "state 1 has frequency nan"},
    };
    for (const Case& c : cases) {
        // A new matrix for each case keeps a refused value from reaching the next one.
        QMatrix q;
        q.setRelativeRates(c.rates);
        q.setStateFreqs(c.freqs);
        EXPECT_XLIKELIHOOD(q.getPMatrix(0.1), c.message);
        // Still out of date: fixing the values makes it usable again.
        q.setRelativeRates(std::vector<double>(6, 1.0));
        q.setStateFreqs(std::vector<double>(4, 0.25));
        EXPECT_NEAR(q.getPMatrix(0.1)[0], 0.25 + 0.75 * std::exp(-0.4 / 3.0), 1e-15);
    }
}

// Six rates fill the pairs of four states and the seventh is ignored. The results are compared
// exactly, since both matrices must go through the same arithmetic.
TEST(QMatrix, NonTriangularRateCountUsesTheFirstPairs)
{
    QMatrix q, r;
    std::vector<double> rates = {1, 2, 3, 4, 5, 6};
    r.setRelativeRates(rates);
    rates.push_back(99.0); // 7 rates still give 4 states
    q.setRelativeRates(rates);
    EXPECT_EQ(q.getPMatrix(0.4), r.getPMatrix(0.4));
}

TEST(QMatrix, CopiesOwnTheirArrays)
{
    auto* a = new QMatrix;
    a->setStateFreqs({0.1, 0.2, 0.3, 0.4});
    a->setRelativeRates({1, 2, 3, 4, 5, 6});
    // Computing before copying means that the copies are taken from a matrix that already has its
    // decomposition.
    const auto expected = a->getPMatrix(0.7);
    QMatrix b(*a);
    QMatrix c;
    c = *a;
    // The source goes away before either copy is used, so a copy that still pointed into its
    // arrays would read freed memory.
    delete a;
    EXPECT_EQ(b.getPMatrix(0.7), expected);
    EXPECT_EQ(c.getPMatrix(0.7), expected);
    // Changing b must leave c alone, which shows that the two copies share nothing with each other
    // either.
    b.setRelativeRates(std::vector<double>(6, 1.0));
    EXPECT_NE(b.getPMatrix(0.7), c.getPMatrix(0.7));
    EXPECT_EQ(c.getPMatrix(0.7), expected);
    // A copy of a matrix that is out of date computes on first use.
    QMatrix d;
    d.setRelativeRates({1, 1, 1, 1, 1});
    QMatrix e(d);
    EXPECT_XLIKELIHOOD(e.getPMatrix(0.1), "incompatible");
}

TEST(QMatrix, ClearThenRecompute)
{
    QMatrix q;
    q.clear();
    EXPECT_EQ(q.getDimension(), 0u);
    // Clearing drops the dimension to 0 but does not leave the object unusable: the next request
    // rebuilds the four-state matrix with equal rates and frequencies.
    EXPECT_NEAR(q.getPMatrix(1.0)[0], 0.25 + 0.75 * std::exp(-4.0 / 3.0), 1e-15);
    EXPECT_EQ(q.getDimension(), 4u);
    q.clear();
    // The same recovery, this time through an explicit recomputation and not through the first
    // request for probabilities.
    q.recalcQMatrix();
    EXPECT_EQ(q.getDimension(), 4u);
    EXPECT_NEAR(q.getPMatrix(1.0)[0], 0.25 + 0.75 * std::exp(-4.0 / 3.0), 1e-15);
}
