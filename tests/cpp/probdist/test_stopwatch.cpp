/*
 * Checks a stopwatch that measures processor time, and the arithmetic that turns subset sizes into
 * proportions. The stopwatch tests burn real processor time with spin() and compare readings with
 * bounds or with each other, since exact durations vary from run to run. The proportion tests use
 * exact shares, and cover empty, all-zero and very large counts.
 */
#include "probdist/StopWatch.hpp"
#include "probdist/SubsetProportions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <vector>

using velmora::StopWatch;
using velmora::SubsetProportions;

namespace {

// Burns processor time until the processor clock has moved on by at least `seconds`.
void spin(double seconds)
{
    const std::clock_t start = std::clock();
    // Being volatile, sink must really be read and written on each pass, so the loop does actual
    // work.
    volatile double sink = 0.0;
    while (static_cast<double>(std::clock() - start) < seconds * CLOCKS_PER_SEC)
        sink = sink + 1.0;
}

} // namespace

TEST(StopWatch, NeverStartedReadsZero)
{
    StopWatch w;
    EXPECT_EQ(w.elapsedSeconds(), 0.0);
    EXPECT_EQ(w.split(), 0.0);
    EXPECT_EQ(w.stopTicks(), 0);
}

// The processor clock ticks CLOCKS_PER_SEC (10^6 here) times a second, not 1000.
TEST(StopWatch, MeasuresProcessorSecondsAtTheClocksOwnRate)
{
    StopWatch w;
    w.start();
    spin(0.15);
    double t = w.elapsedSeconds();
    // spin ran wholly between start and this reading, so 0.15 is a firm lower bound. The upper
    // bound catches a wrong tick rate: 150000 ticks taken at 1000 a second would read 150.
    EXPECT_GE(t, 0.15);
    EXPECT_LT(t, 1.0);

    w.stop();
    double stopped = w.elapsedSeconds();
    spin(0.02);
    // Time spent after stop() must not count.
    EXPECT_EQ(w.elapsedSeconds(), stopped);
    EXPECT_GT(w.stopTicks(), 0);

    w.start(); // begins again from 0
    EXPECT_LT(w.elapsedSeconds(), stopped);
}

TEST(StopWatch, SplitsAddUpToTheElapsedTime)
{
    StopWatch w;
    w.start();
    spin(0.03);
    double a = w.split();
    spin(0.03);
    double b = w.split();
    w.stop();
    EXPECT_GT(a, 0.0);
    EXPECT_GT(b, 0.0);
    // Each split covers the time since the previous one, so this third split supplies the stretch
    // from b up to stop(). The watch is stopped, so it does not matter which argument is evaluated
    // first.
    EXPECT_NEAR(a + b + w.split(), w.elapsedSeconds(), 1e-12);
}

TEST(StopWatch, ResetReturnsToTheNewState)
{
    StopWatch w;
    w.start();
    spin(0.01);
    // Called while the watch is still running, so reset must also clear the running state.
    w.reset();
    EXPECT_EQ(w.elapsedSeconds(), 0.0);
    EXPECT_EQ(w.stopTicks(), 0);
    w.normalize(); // not running: nothing happens
    EXPECT_EQ(w.elapsedSeconds(), 0.0);
}

TEST(SubsetProportions, LogProductOfAllButTheLast)
{
    SubsetProportions s;
    EXPECT_EQ(s.getLogProdProportions(), 0.0);
    s.setSubsetProportions({0.2, 0.3, 0.5});
    // The last proportion, 0.5, is left out of the product.
    EXPECT_DOUBLE_EQ(s.getLogProdProportions(), std::log(0.2) + std::log(0.3));
    s.setSubsetProportions({1.0});
    // A single subset leaves an empty product, which is 1, and its log is 0.
    EXPECT_EQ(s.getLogProdProportions(), 0.0);

    s.setSubsetProportionsFromNumSites({100, 300});
    EXPECT_EQ(s.getSubsetProportions(), (std::vector<double>{0.25, 0.75}));
    EXPECT_DOUBLE_EQ(s.getLogProdProportions(), std::log(0.25));
}

TEST(SubsetProportions, EmptyInputKeepsTheOldLogProduct)
{
    SubsetProportions s;
    s.setSubsetProportions({0.5, 0.5});
    s.setSubsetProportions({});
    EXPECT_TRUE(s.getSubsetProportions().empty());
    // Empty input clears the proportions but not the log product, so the two no longer describe
    // the same set.
    EXPECT_DOUBLE_EQ(s.getLogProdProportions(), std::log(0.5));

    s.setSubsetProportions({0.5, 0.5});
    // A total of 0 is treated like empty input, which avoids dividing 0 by 0.
    s.setSubsetProportionsFromNumSites({0, 0});
    EXPECT_TRUE(s.getSubsetProportions().empty());
    EXPECT_DOUBLE_EQ(s.getLogProdProportions(), std::log(0.5));
    s.setSubsetProportionsFromNumSites({});
    EXPECT_TRUE(s.getSubsetProportions().empty());
}

// Counts whose 32-bit sum would wrap (to 0 here) still give their true shares.
TEST(SubsetProportions, CountSumDoesNotWrap)
{
    SubsetProportions s;
    // 2^31 + 2^31 = 2^32, which needs a sum wider than 32 bits.
    s.setSubsetProportionsFromNumSites({0x80000000u, 0x80000000u});
    EXPECT_EQ(s.getSubsetProportions(), (std::vector<double>{0.5, 0.5}));

    std::vector<double> out(3, -1.0);
    // Writes through the iterator with the given total of 4 and returns the position after the
    // last value written. The third element keeps its -1 to show that nothing further was touched.
    auto end = SubsetProportions::countsToProportions({1, 3}, out.begin(), 4);
    EXPECT_EQ(end - out.begin(), 2);
    EXPECT_EQ(out, (std::vector<double>{0.25, 0.75, -1.0}));
}
