/*
 * Pins the random stream of Lot to exact values, so that a change in the generator or its seeding
 * shows at once. The state advances by multiplication modulo 2^31 - 1, and the integer draws are
 * tested on top of that same stream.
 */
#include "probdist/Lot.hpp"
#include "probdist/ProbabilityDistribution.hpp"

#include <gtest/gtest.h>

using velmora::Lot;

TEST(Lot, StreamFromSeedOne)
{
    Lot r(1);
    // Draw and new state are tied by u = (state - 1) / (2^31 - 2): here 397204093 / 2147483646 =
    // 0.18496.
    EXPECT_DOUBLE_EQ(r.uniform(), 0.1849625694425428);
    EXPECT_EQ(r.getSeed(), 397204094u);
    EXPECT_DOUBLE_EQ(r.uniform(), 0.9700887156371854);
    EXPECT_EQ(r.getSeed(), 2083249653u);
    r.uniform();
    EXPECT_EQ(r.getSeed(), 858616159u);
    EXPECT_EQ(r.getInitSeed(), 1u);
}

TEST(Lot, CongruentSeedsGiveOneStream)
{
    // 0xFFFFFFFF (setSeed only) and 0x80000000 are both congruent to 1.
    Lot a(1), b(0x80000000u), c(7);
    c.setSeed(0xFFFFFFFFu);
    EXPECT_EQ(c.getInitSeed(), 0xFFFFFFFFu);
    for (int i = 0; i < 20; ++i) {
        double u = a.uniform();
        EXPECT_EQ(u, b.uniform());
        EXPECT_EQ(u, c.uniform());
    }
}

TEST(Lot, SetSeedRestartsStream)
{
    Lot a(12345), b(999);
    for (int i = 0; i < 17; ++i)
        b.uniform();
    b.setSeed(12345);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(a.uniform(), b.uniform());
}

TEST(Lot, DegenerateSeedsAreReplaced)
{
    // All three are multiples of 2^31 - 1, hence congruent to 0, a state that multiplication could
    // never leave.
    for (unsigned s : {0u, 0x7FFFFFFFu, 0xFFFFFFFEu}) {
        Lot r(s);
        EXPECT_NE(r.getInitSeed() % 0x7FFFFFFFu, 0u) << s;
        r.setSeed(s);
        EXPECT_NE(r.getInitSeed() % 0x7FFFFFFFu, 0u) << s;
        for (int i = 0; i < 100; ++i)
            EXPECT_LT(r.uniform(), 1.0);
    }
    Lot clock(0xFFFFFFFFu);
    EXPECT_NE(clock.getInitSeed(), 0xFFFFFFFFu);
}

TEST(Lot, IntegerDraws)
{
    Lot r(1);
    // The first uniform from seed 1 is 0.18496, and 10 times that truncates to 1.
    EXPECT_EQ(r.sampleUInt(10), 1u);
    unsigned before = r.getSeed();
    // A range of one has a single answer but still uses up a draw, which keeps later draws in
    // step.
    EXPECT_EQ(r.sampleUInt(1), 0u);
    EXPECT_NE(r.getSeed(), before);
    EXPECT_EQ(r.getrandbits(0), 0u);
    EXPECT_THROW(r.sampleUInt(0), XProbDist);
    EXPECT_THROW(r.getrandbits(33), XProbDist);

    Lot big(4242);
    unsigned hi = 0;
    for (int i = 0; i < 2000; ++i)
        hi = std::max(hi, big.getrandbits(32));
    EXPECT_GT(hi, 0xF0000000u);
}

TEST(Lot, GetrandbitsOfZeroUniform)
{
    // 58743242 * 397204094 = 1 (mod 2^31 - 1): the next state is 1, so u == 0.
    Lot r(58743242u);
    EXPECT_EQ(r.getrandbits(32), 0u);
    EXPECT_EQ(r.getSeed(), 1u);
}

TEST(XProbDist, EmptyMessage)
{
    EXPECT_STREQ(XProbDist().what(), "probdist module");
    EXPECT_STREQ(XProbDist("boom").what(), "boom");
}
