// The kernels against plain loops written here: the 4-state variant must
// give the same bits as the generic sums (terms in increasing state order),
// and tip rows are read by code.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "likelihood/LikelihoodKernels.hpp"
#include "likelihood/ThreeDArray.hpp"

using namespace velmora;

namespace {

// Xorshift generator with a fixed start, so every Fixture of the same size holds the same numbers.
// The state must not be zero, because shifts and xors would keep it there.
struct Rng {
    uint64_t s = 88172645463325252ull;
    double next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        // The shift leaves 53 bits and the divisor is 2^53, so the fraction is exact and lies in
        // [0, 1). Adding 1e-3 keeps factors above zero, so a zero cannot hide a wrong factor in a
        // product.
        return (s >> 11) * (1.0 / 9007199254740992.0) + 1e-3;
    }
};

struct Fixture {
    KernelBlock b;
    double*** P1;
    double*** P2;
    double*** T1;
    double*** T2;
    std::vector<double> A, B;
    std::vector<signed char> c1, c2;
    unsigned rows;

    // The T tables have three rows more than there are states, so tip codes beyond the single
    // states can occur: with 4 states the codes run from 0 to 6.
    Fixture(unsigned rates, unsigned patterns, unsigned states) : b{rates, patterns, states}, rows(states + 3)
    {
        Rng rng;
        P1 = newThreeDArray(rates, states, states);
        P2 = newThreeDArray(rates, states, states);
        T1 = newThreeDArray(rates, rows, states);
        T2 = newThreeDArray(rates, rows, states);
        for (unsigned r = 0; r < rates; ++r) {
            // One running index through row 0 fills the whole matrix, which relies on the rows of
            // a rate lying next to each other in memory.
            for (unsigned i = 0; i < states * states; ++i) {
                P1[r][0][i] = rng.next();
                P2[r][0][i] = rng.next();
            }
            for (unsigned i = 0; i < rows * states; ++i) {
                T1[r][0][i] = rng.next();
                T2[r][0][i] = rng.next();
            }
        }
        const std::size_t len = static_cast<std::size_t>(rates) * patterns * states;
        for (std::size_t i = 0; i < len; ++i) {
            A.push_back(rng.next());
            B.push_back(rng.next());
        }
        for (unsigned q = 0; q < patterns; ++q) {
            // The two code sequences differ so that swapped tips show up: with 7 rows, patterns 0,
            // 1 and 2 get the pairs (0, 1), (1, 4) and (2, 0).
            c1.push_back(static_cast<signed char>(q % rows));
            c2.push_back(static_cast<signed char>((3 * q + 1) % rows));
        }
    }
    ~Fixture()
    {
        deleteThreeDArray(P1);
        deleteThreeDArray(P2);
        deleteThreeDArray(T1);
        deleteThreeDArray(T2);
    }
    // State varies fastest, then pattern, then rate: with 17 patterns and 4 states, at(1, 2, 3) is
    // (17 + 2) * 4 + 3 = 79.
    std::size_t at(unsigned r, unsigned q, unsigned x) const { return (static_cast<std::size_t>(r) * b.patterns + q) * b.states + x; }
    double sum(double*** P, const std::vector<double>& v, unsigned r, unsigned q, unsigned x) const
    {
        // Starts with the first term and adds the rest in increasing y. Floating-point sums depend
        // on the order, so another order could break the exact comparisons.
        double s = P[r][x][0] * v[at(r, q, 0)];
        for (unsigned y = 1; y < b.states; ++y)
            s += P[r][x][y] * v[at(r, q, y)];
        return s;
    }
};

class KernelTest : public ::testing::TestWithParam<unsigned> {};

} // namespace

TEST_P(KernelTest, EveryKernelMatchesPlainLoopsBitForBit)
{
    const unsigned n = GetParam();
    Fixture f(3, 17, n);
    const std::size_t len = f.A.size();
    std::vector<double> D(len), E(len);

    LikelihoodKernels::twoTips(D.data(), f.T1, f.c1.data(), f.T2, f.c2.data(), f.b);
    LikelihoodKernels::oneTip(E.data(), f.T1, f.c1.data(), f.P1, f.A.data(), f.b);
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned q = 0; q < 17; ++q)
            for (unsigned x = 0; x < n; ++x) {
                ASSERT_EQ(D[f.at(r, q, x)], f.T1[r][f.c1[q]][x] * f.T2[r][f.c2[q]][x]);
                ASSERT_EQ(E[f.at(r, q, x)], f.T1[r][f.c1[q]][x] * f.sum(f.P1, f.A, r, q, x));
            }

    LikelihoodKernels::noTips(D.data(), f.P1, f.A.data(), f.P2, f.B.data(), f.b);
    // The conditioning kernels multiply into D in place, so D0 and D1 keep the values from before
    // each step as the left factor of the next expected product.
    std::vector<double> D0 = D;
    LikelihoodKernels::conditionOnTip(D.data(), f.T2, f.c2.data(), f.b);
    std::vector<double> D1 = D;
    LikelihoodKernels::conditionOnInternal(D.data(), f.P2, f.A.data(), f.b);
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned q = 0; q < 17; ++q)
            for (unsigned x = 0; x < n; ++x) {
                const std::size_t i = f.at(r, q, x);
                ASSERT_EQ(D0[i], f.sum(f.P1, f.A, r, q, x) * f.sum(f.P2, f.B, r, q, x));
                ASSERT_EQ(D1[i], D0[i] * f.T2[r][f.c2[q]][x]);
                ASSERT_EQ(D[i], D1[i] * f.sum(f.P2, f.A, r, q, x));
            }
}

INSTANTIATE_TEST_SUITE_P(States, KernelTest, ::testing::Values(2u, 4u, 5u, 61u));
