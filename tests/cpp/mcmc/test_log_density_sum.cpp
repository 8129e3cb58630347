#include "mcmc/JointPriorManager.hpp"
#include "mcmc/LogDensitySum.hpp"
#include "probdist/GammaDistribution.hpp"
#include "probdist/Lot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using velmora::JointPriorManager;
using velmora::LogDensitySum;
using velmora::Lot;

namespace {

double sumOf(const std::vector<double>& v)
{
    LogDensitySum s;
    for (double x : v)
        s.add(x);
    return s.value();
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

// Sums whose correctly rounded value is known, each beyond what a running
// double (plain, Kahan or Neumaier) gets right.
TEST(LogDensitySum, ExactSumsRoundOnce)
{
    const double tiny = std::ldexp(1.0, -1074);
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        std::vector<double> terms;
        double want;
    } cases[] = {
        {"empty", {}, 0.0},
        {"huge terms cancel", {1e308, -1.1137, -1e308}, -1.1137},
        {"many huge terms cancel", {-1e299, 3.0, -7e298, 1e299, -2.5, 7e298}, 0.5},
        {"half an ulp ties to even", {1.0, std::ldexp(1.0, -53)}, 1.0},
        {"a smallest subnormal breaks the tie", {1.0, std::ldexp(1.0, -53), tiny}, 1.0 + std::ldexp(1.0, -52)},
        {"the tie is broken far below", {std::ldexp(1.0, 900), std::ldexp(1.0, 847), tiny},
         std::ldexp(1.0, 900) + std::ldexp(1.0, 848)},
        {"subnormals add exactly", {tiny, tiny, 3 * tiny}, 5 * tiny},
        {"no cancellation error", {-0.1, -0.2, 0.3}, -std::ldexp(1.0, -55)},  // exactly -(0.1 + 0.2 - 0.3)
        {"log zero absorbs", {-DBL_MAX, 5.0, 1e300}, -DBL_MAX},
        {"two log zeros stay the log zero", {-DBL_MAX, -DBL_MAX}, -DBL_MAX},
        {"finite sum below the doubles", {-1e308, -1e308}, -DBL_MAX},
        {"finite sum above the doubles", {1e308, 1e308}, inf},
        {"-inf", {-inf, 1.0, -DBL_MAX}, -inf},
        {"+inf", {inf, 1.0, -DBL_MAX}, inf},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(sameBits(sumOf(c.terms), c.want)) << c.what << ": " << sumOf(c.terms) << " vs " << c.want;
        std::vector<double> reversed(c.terms.rbegin(), c.terms.rend());
        EXPECT_TRUE(sameBits(sumOf(reversed), c.want)) << c.what << " (reversed)";
    }
    EXPECT_TRUE(std::isnan(sumOf({1.0, std::nan("")})));
    EXPECT_TRUE(std::isnan(sumOf({inf, -inf})));
}

// Terms enter and leave through every special class; once they have left, the
// sum is exactly what it was, and never depends on the order of the changes.
TEST(LogDensitySum, LeavingRestoresTheSumExactly)
{
    const double specials[] = {-DBL_MAX, -HUGE_VAL, HUGE_VAL, std::nan(""), -1e300, 1e-300, -5e-324};
    LogDensitySum s;
    s.add(-1.1137);
    s.add(0.25);
    const double before = s.value();
    for (double x : specials) {
        s.add(x);
        s.remove(x);
        EXPECT_TRUE(sameBits(s.value(), before)) << x;
    }
    // A term moving to a special value and back, as a report does.
    s.remove(0.25);
    s.add(-DBL_MAX);
    EXPECT_EQ(s.value(), -DBL_MAX);
    s.remove(-DBL_MAX);
    s.add(0.25);
    EXPECT_TRUE(sameBits(s.value(), before));
}

// A long chain of reports, a fifth of them to values outside the support or
// wildly far out in it: the running total equals a fresh recomputation bit for
// bit, after two million reports.
TEST(LogDensitySum, JointPriorTotalDoesNotDriftOverMillionsOfReports)
{
    JointPriorManager j;
    Lot lot(2024);
    const int nTerms = 8;
    std::vector<std::string> keys;
    for (int i = 0; i < nTerms; ++i) {
        keys.push_back(std::to_string(i + 1) + "_kappa");
        boost::shared_ptr<velmora::ProbabilityDistribution> d(new velmora::GammaDistribution(1.0 + i, 0.5 + i));
        j.addUnivariateDistribution(keys.back(), d, 1.0);
    }
    for (int step = 0; step < 2000000; ++step) {
        const unsigned i = lot.sampleUInt(nTerms);
        const double u = lot.uniform();
        double x;
        if (u < 0.1)
            x = -1.0;  // outside the support: the log zero
        else if (u < 0.2)
            x = std::ldexp(1.0, static_cast<int>(lot.sampleUInt(1000)));  // log density near -x
        else
            x = 20.0 * lot.uniform();
        j.univariateModified(keys[i], x);
        if (step % 400000 == 0) {
            const double running = j.getLogJointPrior();
            j.recalcLogJointPrior();
            ASSERT_TRUE(sameBits(running, j.getLogJointPrior())) << step;
        }
    }
    for (int i = 0; i < nTerms; ++i)
        j.univariateModified(keys[i], 1.0 + i);
    const double running = j.getLogJointPrior();
    j.recalcLogJointPrior();
    EXPECT_TRUE(sameBits(running, j.getLogJointPrior()));
    double plain = 0.0;
    for (int i = 0; i < nTerms; ++i)
        plain += velmora::GammaDistribution(1.0 + i, 0.5 + i).GetLnPDF(1.0 + i);
    EXPECT_NEAR(running, plain, 1e-12 * std::fabs(plain));
}
