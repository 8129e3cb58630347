/*
 * Checks an accumulator that takes natural logs of terms and returns the log of their sum and of
 * the sum of their squares. Tests feed a fresh object through addValueToSum and then read the
 * getters, so no state passes from one test to another.
 */
#include "mcmc/NumSum.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

using velmora::NumSum;

TEST(NumSum, EmptyAndClearedGiveLnZero)
{
    NumSum s;
    EXPECT_EQ(s.getLogSum(), -DBL_MAX);
    EXPECT_EQ(s.getLogSumOfSquares(), -DBL_MAX);
    EXPECT_EQ(s.getNSummed(), 0u);
    EXPECT_EQ(s.getMaxLogValue(), 0.0);
    s.addValueToSum(3.0);
    s.clear();
    EXPECT_EQ(s.getLogSum(), -DBL_MAX);
    EXPECT_EQ(s.getNSummed(), 0u);
    EXPECT_EQ(s.getMaxLogValue(), 0.0);
}

TEST(NumSum, OneValueIsExact)
{
    NumSum s;
    s.addValueToSum(-12.375);
    EXPECT_EQ(s.getLogSum(), -12.375);
    EXPECT_EQ(s.getLogSumOfSquares(), -24.75);
}

TEST(NumSum, OrderDoesNotMatter)
{
    const double orders[3][3] = {{1, 2, 3}, {3, 1, 2}, {2, 3, 1}};
    for (const auto& o : orders) {
        NumSum s;
        for (double v : o)
            s.addValueToSum(std::log(v));
        EXPECT_NEAR(s.getLogSum(), std::log(6.0), 1e-14);
        // The squares add up to 1 + 4 + 9 = 14, while the plain sum is 6.
        EXPECT_NEAR(s.getLogSumOfSquares(), std::log(14.0), 1e-14);
        EXPECT_DOUBLE_EQ(s.getMaxLogValue(), std::log(3.0));
        EXPECT_EQ(s.getNSummed(), 3u);
    }
}

TEST(NumSum, VerySmallValuesDoNotUnderflow)
{
    NumSum s;
    s.addValueToSum(-1000.0);
    s.addValueToSum(-1001.0);
    // exp(-1000) is 0 in a double, so the larger term is factored out: ln(e^-1000 + e^-1001) =
    // -1000 + ln(1 + e^-1).
    EXPECT_NEAR(s.getLogSum(), -1000.0 + std::log1p(std::exp(-1.0)), 1e-12);
    EXPECT_NEAR(s.getLogSumOfSquares(), -2000.0 + std::log1p(std::exp(-2.0)), 1e-12);
}

TEST(NumSum, ZeroTermsGiveNoNaN)
{
    const double ninf = -std::numeric_limits<double>::infinity();
    NumSum s;
    s.addValueToSum(ninf);
    s.addValueToSum(ninf);
    // With no finite term yet, a difference between two minus infinities would be NaN.
    EXPECT_EQ(s.getLogSum(), ninf);
    s.addValueToSum(2.0);
    s.addValueToSum(ninf);
    EXPECT_EQ(s.getLogSum(), 2.0);
    EXPECT_EQ(s.getLogSumOfSquares(), 4.0);
    EXPECT_EQ(s.getNSummed(), 4u);
}
