#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "likelihood/CondLikelihood.hpp"
#include "likelihood/CondLikelihoodStorage.hpp"
#include "likelihood/UnderflowCorrector.hpp"
#include "models/XLikelihood.hpp"

using velmora::CondLikelihood;
using velmora::CondLikelihoodShPtr;
using velmora::CondLikelihoodStorage;
using velmora::UnderflowCorrector;

typedef std::vector<unsigned> UV;

TEST(CondLikelihood, NewArrayIsZeroedAlignedAndUncounted)
{
    CondLikelihood c(UV{3, 2}, UV{4, 1}, UV{4, 61});
    EXPECT_EQ(c.getCLASize(), 3u * 4u * 4u + 2u * 1u * 61u);
    EXPECT_EQ(c.getTotalPatterns(), 5u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c.getCLA()) % 64u, 0u);
    for (std::size_t i = 0; i < c.getCLASize(); ++i)
        ASSERT_EQ(c.getCLA()[i], 0.0);
    for (unsigned g = 0; g < 5; ++g)
        EXPECT_EQ(c.getUF()[g], 0);
    EXPECT_EQ(c.getUFNumEdges(), -1);
    c.getUF()[2] = 7;
    c.zeroUF();
    EXPECT_EQ(c.getUF()[2], 0);
}

TEST(CondLikelihoodStorage, HandsOutAndTakesBackWithoutReallocating)
{
    CondLikelihoodStorage pool;
    pool.setDimensions(UV{10}, UV{4}, UV{4});
    EXPECT_EQ(pool.calcBytesPerCLA(), 1280u);
    CondLikelihoodShPtr a = pool.getCondLikelihood();
    EXPECT_EQ(pool.getNumCreated(), 1u);
    EXPECT_EQ(pool.getNumStored(), 0u);
    const double* block = a->getCLA();
    pool.returnCondLikelihood(a);
    EXPECT_EQ(pool.getNumStored(), 1u);
    a.reset();
    // The same array comes back, last in first out.
    CondLikelihoodShPtr b = pool.getCondLikelihood();
    EXPECT_EQ(b->getCLA(), block);
    EXPECT_EQ(pool.getNumCreated(), 1u);
    CondLikelihoodShPtr c = pool.getCondLikelihood();
    EXPECT_EQ(pool.getNumCreated(), 2u);
    pool.returnCondLikelihood(c);
    pool.returnCondLikelihood(b);
    EXPECT_EQ(pool.getCondLikelihood()->getCLA(), block);
    // Two made so far, one of them still in the queue.
    EXPECT_EQ(pool.getNumStored(), 1u);
    pool.fillTo(5);
    EXPECT_EQ(pool.getNumStored(), 5u);
    EXPECT_EQ(pool.getNumCreated(), 6u);
    pool.fillTo(2);
    EXPECT_EQ(pool.getNumStored(), 5u);
}

TEST(CondLikelihoodStorage, SetDimensionsKeepsArraysThatAreLargeEnough)
{
    CondLikelihoodStorage pool;
    pool.setDimensions(UV{10}, UV{4}, UV{4});
    pool.fillTo(3);
    // Smaller or equal: kept, stored dimensions unchanged.
    pool.setDimensions(UV{5, 5}, UV{2, 2}, UV{4, 4});
    EXPECT_EQ(pool.getNumStored(), 3u);
    EXPECT_EQ(pool.getNumCreated(), 3u);
    EXPECT_EQ(pool.calcBytesPerCLA(), 1280u);
    // Empty patterns: nothing changes.
    pool.setDimensions(UV{}, UV{}, UV{});
    EXPECT_EQ(pool.getNumStored(), 3u);
    // Fewer doubles but more patterns: cleared (every pattern needs an exponent).
    pool.setDimensions(UV{20}, UV{1}, UV{2});
    EXPECT_EQ(pool.getNumStored(), 0u);
    EXPECT_EQ(pool.getNumCreated(), 0u);
    EXPECT_EQ(pool.calcBytesPerCLA(), 320u);
    pool.fillTo(1);
    // Larger: cleared.
    pool.setDimensions(UV{20}, UV{4}, UV{4});
    EXPECT_EQ(pool.getNumStored(), 0u);
    EXPECT_EQ(pool.getNumCreated(), 0u);
    EXPECT_EQ(pool.calcBytesPerCLA(), 2560u);
}

TEST(CondLikelihoodStorage, AdoptDimensionsTakesNewDataExactly)
{
    CondLikelihoodStorage pool;
    pool.setDimensions(UV{10}, UV{4}, UV{4});
    pool.fillTo(3);
    // The same dimensions: the arrays stay.
    pool.adoptDimensions(UV{10}, UV{4}, UV{4});
    EXPECT_EQ(pool.getNumStored(), 3u);
    // Smaller data in more subsets: the old arrays would be long enough, but
    // the pool takes the new dimensions.
    pool.adoptDimensions(UV{5, 5}, UV{2, 2}, UV{4, 4});
    EXPECT_EQ(pool.getNumStored(), 0u);
    EXPECT_EQ(pool.getNumPatterns(), (UV{5, 5}));
    EXPECT_EQ(pool.calcBytesPerCLA(), 640u);
}

TEST(CondLikelihoodStorage, RefusesArraysOfOtherDimensions)
{
    CondLikelihoodStorage pool;
    pool.setDimensions(UV{10}, UV{4}, UV{4});
    CondLikelihoodShPtr alien(new CondLikelihood(UV{3}, UV{1}, UV{4}));
    pool.returnCondLikelihood(alien);
    pool.returnCondLikelihood(CondLikelihoodShPtr());
    EXPECT_EQ(pool.getNumStored(), 0u);
}

namespace {

// One subset of two patterns, two rates, four states.
struct CorrectorFixture : ::testing::Test {
    UV p{2}, r{2}, s{4};
    UnderflowCorrector uf;
    CondLikelihood D{p, r, s}, A{p, r, s}, B{p, r, s};
    std::vector<double> counts{1.0, 1.0};
    void fill(CondLikelihood& c, double v0, double v1)
    {
        for (unsigned rate = 0; rate < 2; ++rate)
            for (unsigned q = 0; q < 2; ++q)
                for (unsigned x = 0; x < 4; ++x)
                    c.getCLA()[(rate * 2 + q) * 4 + x] = (q == 0 ? v0 : v1) * (1.0 + 0.1 * x + 0.01 * rate);
    }
};

} // namespace

TEST_F(CorrectorFixture, OffDoesNothing)
{
    fill(D, 1e-300, 1e-8);
    uf.setTriggerEdges(1);
    uf.correct(D, A, A, counts, false);
    uf.resetCLA(D);
    EXPECT_EQ(D.getUFNumEdges(), -1);
    EXPECT_EQ(D.getUF()[0], 0);
    EXPECT_EQ(uf.getCorrection(0, D), 0.0);
    EXPECT_EQ(D.getCLA()[0], 1e-300);
}

TEST_F(CorrectorFixture, CountsEdgesAndSumsExponentsBelowTheTrigger)
{
    uf.setDimensions(p, r, s);
    A.setUFNumEdges(3);
    A.getUF()[0] = 5;
    A.getUF()[1] = -2;
    B.setUFNumEdges(4);
    B.getUF()[0] = 1;
    B.getUF()[1] = 1;
    fill(D, 0.5, 0.5);
    uf.correct(D, A, A, counts, false); // one internal child and a tip
    EXPECT_EQ(D.getUFNumEdges(), 5);
    EXPECT_EQ(D.getUF()[0], 5);
    uf.correct(D, A, B, counts, false); // two internal children
    EXPECT_EQ(D.getUFNumEdges(), 9);
    EXPECT_EQ(D.getUF()[0], 6);
    EXPECT_EQ(D.getUF()[1], -1);
    uf.correct(D, D, D, counts, true); // a further tip
    EXPECT_EQ(D.getUFNumEdges(), 10);
    EXPECT_EQ(D.getUF()[0], 6);
    uf.correct(D, D, B, counts, true); // a further internal child
    EXPECT_EQ(D.getUFNumEdges(), 15);
    EXPECT_EQ(D.getUF()[0], 7);
    EXPECT_EQ(uf.getCorrection(1, D), 0.0);
    EXPECT_EQ(D.getCLA()[0], 0.5); // never rescaled
    uf.resetCLA(D);
    EXPECT_EQ(D.getUFNumEdges(), 2);
    EXPECT_EQ(D.getUF()[0], 0);
}

TEST_F(CorrectorFixture, RescalesEachPatternTowardsTheTarget)
{
    uf.setDimensions(p, r, s);
    uf.setTriggerEdges(1);
    fill(D, 1e-8, 1e-310);
    const double before0 = D.getCLA()[3], before1 = D.getCLA()[4 + 3];
    const double max0 = 1e-8 * (1.0 + 0.3 + 0.01); // the largest entry of pattern 0
    const int t0 = static_cast<int>(std::floor(std::log(1e4 / max0)));
    EXPECT_EQ(t0, 27); // floor(ln(1e12)) for a maximum near 1e-8
    A.setUFNumEdges(0);
    A.getUF()[0] = 3;
    uf.correct(D, A, A, counts, false);
    EXPECT_EQ(D.getUFNumEdges(), 0);
    EXPECT_EQ(D.getUF()[0], 3 + t0);
    EXPECT_DOUBLE_EQ(D.getCLA()[3], before0 * std::exp(27.0));
    // 1e-310 needs a factor beyond e^709: still exact in two halves, and finite.
    const int t1 = D.getUF()[1];
    EXPECT_GT(t1, 700);
    EXPECT_TRUE(std::isfinite(D.getCLA()[4 + 3]));
    EXPECT_NEAR(std::log(D.getCLA()[4 + 3]) - std::log(before1), t1, 1e-9);
    EXPECT_LE(D.getCLA()[4 + 3], 1e4 * 1.0000001);
}

TEST_F(CorrectorFixture, AllZeroPatternKeepsExponentZero)
{
    uf.setDimensions(p, r, s);
    uf.setTriggerEdges(1);
    fill(D, 0.0, 1e-8);
    uf.correct(D, A, A, counts, false);
    EXPECT_EQ(D.getUF()[0], 0);
    EXPECT_EQ(D.getCLA()[0], 0.0);
    EXPECT_EQ(D.getUF()[1], 27);
}

TEST_F(CorrectorFixture, RefusesArraysSmallerThanTheData)
{
    // Arrays made for one pattern, meeting data of two (a tree prepared before new data were copied).
    CondLikelihood small{UV{1}, r, s};
    uf.setDimensions(p, r, s);
    EXPECT_THROW(uf.correct(small, A, A, counts, false), XLikelihood);
    EXPECT_THROW(uf.correct(D, small, small, counts, false), XLikelihood);
    EXPECT_THROW(uf.correct(D, D, small, counts, true), XLikelihood);
    EXPECT_EQ(D.getUFNumEdges(), -1); // nothing was written
}
