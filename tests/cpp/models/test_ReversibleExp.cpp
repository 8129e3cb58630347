// Uniformised transition probabilities: kept powers, classes that never meet,
// and the equilibrium of long edges.
#include "model_test_util.hpp"

#include "models/ReversibleExp.hpp"

#include <cmath>
#include <limits>

using namespace velmora;
using modeltest::Matrix;

namespace {

// Q_ij = r_ij pi_j for the given symmetric exchange rates.
void setReversible(ReversibleExp& x, const std::vector<std::vector<double>>& r, const std::vector<double>& pi)
{
    const unsigned n = static_cast<unsigned>(pi.size());
    std::vector<double> off(n * n, 0.0), leave(n, 0.0), sq(n);
    for (unsigned i = 0; i < n; ++i)
        sq[i] = std::sqrt(pi[i]);
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j)
            if (i != j) {
                // The generator goes in as the symmetric form sqrt(pi_i) Q_ij / sqrt(pi_j). With r
                // = 2, pi_i = 0.1 and pi_j = 0.4, Q_ij is 0.8 and Q_ji is 0.2, but both entries
                // here are 0.4.
                off[i * n + j] = r[i][j] * sq[i] * sq[j];
                // The leaving rate is the positive row sum of the plain Q, hence pi[j] and not the
                // square roots.
                leave[i] += r[i][j] * pi[j];
            }
    // These arrays end with this function, so the object must not hold on to the pointers.
    x.setGenerator(n, off.data(), leave.data(), sq.data());
}

const std::vector<std::vector<double>> kRates = {{0, 1, 4, 0.5}, {1, 0, 0.8, 3}, {4, 0.8, 0, 1.2}, {0.5, 3, 1.2, 0}};

} // namespace

TEST(ReversibleExp, KeptPowersGiveTheSameMatricesAsAFreshObject)
{
    const std::vector<double> pi = {0.3, 0.2, 0.15, 0.35};
    ReversibleExp used;
    setReversible(used, kRates, pi);
    Matrix p(4), q(4);
    // Mixing long and short edges fills the kept powers in an order unlike the one below. What was
    // computed earlier must not change a single bit of a later result.
    for (double t : {5.0, 1e-8, 0.3, 40.0})
        used.transitionMatrix(t, p.p());
    for (double t : {1e-8, 0.3, 5.0, 40.0}) {
        ReversibleExp fresh;
        setReversible(fresh, kRates, pi);
        used.transitionMatrix(t, p.p());
        fresh.transitionMatrix(t, q.p());
        EXPECT_EQ(p.data, q.data) << "t " << t;
    }
}

TEST(ReversibleExp, ClassesThatNeverMeetStayExactlyApart)
{
    // A and G exchange, C and T exchange, nothing else.
    const std::vector<std::vector<double>> r = {{0, 0, 1, 0}, {0, 0, 0, 2}, {1, 0, 0, 0}, {0, 2, 0, 0}};
    const std::vector<double> pi = {0.1, 0.2, 0.3, 0.4};
    ReversibleExp x;
    setReversible(x, r, pi);
    Matrix p(4);
    for (double t : {1e-8, 0.5, 1e6, std::numeric_limits<double>::infinity()}) {
        x.transitionMatrix(t, p.p());
        for (unsigned i = 0; i < 4; ++i)
            for (unsigned j = 0; j < 4; ++j) {
                // Even and odd states form the two classes. Their entries must be exactly zero,
                // not merely small, even at infinite length.
                if (i % 2 != j % 2) {
                    EXPECT_EQ(p(i, j), 0.0) << "t " << t;
                }
            }
        modeltest::expectRowsSumToOne(p);
    }
    x.transitionMatrix(1e6, p.p());
    EXPECT_NEAR(p(1, 3), 0.4 / 0.6, 1e-14); // within a class, its own equilibrium
}

TEST(ReversibleExp, LongEdgesReachTheEquilibriumOfRareStates)
{
    // Rare states leave fast: many squarings, which must not let rounding grow.
    const std::vector<double> pi = {1.0 - 3e-8, 1e-8, 1e-8, 1e-8};
    ReversibleExp x;
    setReversible(x, kRates, pi);
    Matrix p(4);
    // The slowest rare state leaves at about 0.5, so at t = 100 the remainder is near e^-50, or
    // 2e-22, already below the tightest tolerance of 1e-20.
    for (double t : {100.0, 1e6, 1e300, std::numeric_limits<double>::infinity()}) {
        x.transitionMatrix(t, p.p());
        // The tolerance is relative to pi[j]: an absolute 1e-12 would accept a frequency of 1e-8
        // that is wrong in its fifth digit.
        for (unsigned i = 0; i < 4; ++i)
            for (unsigned j = 0; j < 4; ++j)
                EXPECT_NEAR(p(i, j), pi[j], 1e-12 * pi[j]) << "t " << t << " (" << i << ", " << j << ")";
    }
}
