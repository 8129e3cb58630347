// Worked values, refused arguments and edge cases of the special functions, and
// the reverse-communication zero finder on its own.
#include "probdist/DistributionFunctions.hpp"
#include "probdist/DistributionRoutines.hpp"
#include "probdist/ZeroFinder.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

using namespace velmora;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

double rel(double got, double want)
{
    return std::fabs(got - want) / std::fabs(want);
}
} // namespace

TEST(SpecialFunctions, LnGammaWorkedValues)
{
    EXPECT_EQ(lnGamma(1.0), 0.0);
    EXPECT_EQ(lnGamma(2.0), 0.0);
    EXPECT_LT(rel(lnGamma(0.5), 0.5 * std::log(M_PI)), 1e-15);
    EXPECT_LT(rel(lnGamma(10.0), std::log(362880.0)), 1e-15);
    EXPECT_EQ(lnGamma(0.0), kInf);
    EXPECT_TRUE(std::isnan(lnGamma(-1.5)));
}

TEST(SpecialFunctions, GammaCDFWorkedValuesAndRefusals)
{
    EXPECT_EQ(gammaCDF(0.0, 2.0, 3.0), 0.0);
    EXPECT_EQ(gammaCDF(-1.0, 2.0, 3.0), 0.0);
    for (double x : {1e-8, 0.3, 1.0, 4.0, 30.0})
        EXPECT_LT(rel(gammaCDF(x, 1.0, 1.0), -std::expm1(-x)), 1e-14) << x;
    // Refused: shape <= 0, scale <= 0 (rate <= 0), NaN anywhere.
    EXPECT_EQ(gammaCDF(1.0, 0.0, 1.0), 0.0);
    EXPECT_EQ(gammaCDF(1.0, -2.0, 1.0), 0.0);
    EXPECT_EQ(gammaCDF(1.0, 2.0, -1.0), 0.0);
    EXPECT_EQ(gammaCDF(kNaN, 2.3, 1.0), 0.0);
    EXPECT_EQ(gammaCDF(1.0, kNaN, 1.0), 0.0);
    EXPECT_EQ(gammaCDF(1.0, 2.0, kNaN), 0.0);
    // Infinite x is certain; a tiny scale drives x / scale to infinity too.
    EXPECT_EQ(gammaCDF(kInf, 2.3, 1.0), 1.0);
    EXPECT_EQ(gammaCDF(1.0, 2.3, 1e-320), 1.0);
}

TEST(SpecialFunctions, GammaQuantileWorkedValuesAndRefusals)
{
    EXPECT_LT(rel(gammaQuantile(0.5, 1.0, 2.0), 2.0 * std::log(2.0)), 1e-15);
    EXPECT_EQ(gammaQuantile(0.0, 3.0, 2.0), 0.0);
    EXPECT_EQ(gammaQuantile(1.0, 3.0, 2.0), 0.0); // q = 0 is refused
    EXPECT_EQ(gammaQuantile(0.3, 0.0, 2.0), 0.0);
    EXPECT_EQ(gammaQuantile(-0.1, 3.0, 2.0), 0.0);
    EXPECT_EQ(gammaQuantile(1.1, 3.0, 2.0), 0.0);
    EXPECT_EQ(gammaQuantile(0.3, 3.0, -2.0), 0.0);
    EXPECT_EQ(gammaQuantile(kNaN, 3.0, 2.0), 0.0);
    EXPECT_EQ(gammaQuantile(0.3, kInf, 2.0), 0.0);
    // The published inverse gives up below 1e10 times the smallest normal
    // double for large shapes; the failure reads as 0.
    EXPECT_EQ(gammaQuantile(1e-300, 1000.0, 1.0), 0.0);
}

TEST(SpecialFunctions, GammaQuantileInvertsCDF)
{
    for (double a : {0.05, 0.7, 1.0, 3.5, 40.0, 800.0})
        for (double s : {0.1, 1.0, 7.0})
            for (double m : {0.02, 0.5, 1.0, 3.0}) {
                const double x = a * s * m;
                const double p = gammaCDF(x, a, s);
                if (p <= 1e-300 || p >= 1.0 - 1e-12)
                    continue; // the round trip loses x where P is flat
                EXPECT_LT(rel(gammaQuantile(p, a, s), x), 1e-10) << a << " " << s << " " << m;
            }
}

TEST(SpecialFunctions, GammaQuantileJustAboveShapeOne)
{
    // The start for the lower half of a shape above 1 takes one Newton step on
    // a ln x - x = t, whose derivative in ln x is a - x: with a - 1 in its place
    // the step overshot to x <= 0 for shapes up to 1.0035 and the quantile read 0
    // (gamma draws of 0, wrong discrete-gamma rates).
    for (double d : {1e-9, 1e-6, 1e-4, 5e-4, 1e-3, 2e-3, 3e-3, 3.5e-3, 1e-2})
        for (int i = 1; i <= 100; ++i) {
            const double a = 1.0 + d, p = i / 200.0;
            const double x = gammaQuantile(p, a, 2.0);
            ASSERT_GT(x, 0.0) << a << " " << p;
            EXPECT_LT(rel(gammaCDF(x, a, 2.0), p), 1e-10) << a << " " << p;
        }
}

TEST(SpecialFunctions, BetaCDFWorkedValues)
{
    for (double x : {0.0, 0.1, 0.37, 0.9, 1.0})
        EXPECT_LT(std::fabs(betaCDF(x, 1.0, 1.0) - x), 1e-15) << x;
    for (double a : {0.01, 0.5, 3.0, 250.0})
        for (double b : {0.2, 1.0, 40.0}) {
            EXPECT_EQ(betaCDF(0.0, a, b), 0.0);
            EXPECT_EQ(betaCDF(1.0, a, b), 1.0);
            EXPECT_EQ(betaCDF(-0.5, a, b), 0.0);
            EXPECT_EQ(betaCDF(1.5, a, b), 1.0);
        }
    for (double a : {0.001, 0.3, 1.0, 7.5, 60.0, 5000.0})
        EXPECT_LT(std::fabs(betaCDF(0.5, a, a) - 0.5), 1e-14) << a;
    for (double x : {0.01, 0.2, 0.5, 0.77, 0.99}) {
        // 1 - (1 - x)^3 (1 + 3x), expanded so that it does not cancel near 0
        const double want = x * x * (6.0 - 8.0 * x + 3.0 * x * x);
        EXPECT_LT(rel(betaCDF(x, 2.0, 3.0), want), 1e-14) << x;
    }
}

TEST(SpecialFunctions, BetaRefusals)
{
    // Inside (0, 1) an error of the ratio leaves 0; NaN and infinite shapes are refused.
    EXPECT_EQ(betaCDF(0.4, -1.0, 2.0), 0.0);
    EXPECT_EQ(betaCDF(0.4, 0.0, 0.0), 0.0);
    EXPECT_EQ(betaCDF(kNaN, 1.0, 2.0), 0.0);
    EXPECT_EQ(betaCDF(0.4, kNaN, 2.0), 0.0);
    EXPECT_EQ(betaCDF(0.4, 2.0, kInf), 0.0);
    EXPECT_EQ(betaQuantile(0.3, 0.0, 2.0), 0.0);
    EXPECT_EQ(betaQuantile(0.3, 2.0, -1.0), 0.0);
    EXPECT_EQ(betaQuantile(-0.1, 2.0, 2.0), 0.0);
    EXPECT_EQ(betaQuantile(1.1, 2.0, 2.0), 0.0);
    EXPECT_EQ(betaQuantile(kNaN, 2.0, 2.0), 0.0);
    EXPECT_EQ(betaQuantile(0.3, kInf, 2.0), 0.0);
}

TEST(SpecialFunctions, ExtremeArgumentsStayInRange)
{
    // Arguments near the ends of the double range: no NaN, no endless series.
    EXPECT_EQ(gammaCDF(0.0, 1e-300, 1e-320), 0.0);          // 1 / scale overflows
    EXPECT_EQ(normalCDF(8.0, 10.55, 2.2e-308), 0.0);         // z near -1e308
    EXPECT_EQ(normalCDF(-1.0, 1.7e308, 4.9), 0.0);
    EXPECT_EQ(normalQuantile(0.7, -kInf, kInf), 0.0);
    for (double b : {1e300, 1.7e308}) {
        const double v = betaCDF(2.2e-308, 6.6, b);
        EXPECT_TRUE(v >= 0.0 && v <= 1.0) << b;
    }
    EXPECT_EQ(betaCDF(0.5, 1.7e308, 1.7e308), 0.0);          // the shapes' sum overflows
    const double q = betaQuantile(0.2357, 1.7e308, 1.0);
    EXPECT_TRUE(q >= 0.0 && q <= 1.0);
    const double g = gammaQuantile(0.3, 1e300, 1.0);
    EXPECT_LT(rel(g, 1e300), 1e-10);
}

TEST(SpecialFunctions, BetaQuantileWorkedValues)
{
    EXPECT_NEAR(betaQuantile(0.5, 2.0, 2.0), 0.5, 1e-8);
    EXPECT_NEAR(betaQuantile(0.0, 2.0, 3.0), 0.0, 1e-50);
    EXPECT_NEAR(betaQuantile(1.0, 2.0, 3.0), 1.0, 1e-8);
    for (double a : {0.4, 1.0, 2.5, 12.0})
        for (double b : {0.7, 3.0, 25.0})
            for (double x : {0.05, 0.3, 0.6, 0.9}) {
                const double p = betaCDF(x, a, b);
                // p holds 1 - p only to 1e-16 absolute; keep 1 - p well above that.
                if (p < 1e-12 || p > 1.0 - 1e-6)
                    continue;
                const double got = betaQuantile(p, a, b);
                // The zero finder works on x when p <= 1/2, else on 1 - x.
                if (p <= 0.5)
                    EXPECT_LT(rel(got, x), 1e-8) << a << " " << b << " " << x;
                else
                    EXPECT_LT(rel(1.0 - got, 1.0 - x), 1e-8) << a << " " << b << " " << x;
            }
}

TEST(SpecialFunctions, NormalWorkedValues)
{
    EXPECT_EQ(normalCDF(0.0, 0.0, 1.0), 0.5);
    EXPECT_NEAR(normalCDF(1.96, 0.0, 1.0), 0.9750021, 5e-8);
    EXPECT_DOUBLE_EQ(normalCDF(12.0, 10.0, 2.0), normalCDF(1.0, 0.0, 1.0));
    EXPECT_NEAR(normalCDF(1.0, 0.0, 1.0), 0.8413447, 5e-8);
    EXPECT_EQ(normalCDF(0.3, 0.0, 0.0), 0.0);
    EXPECT_EQ(normalCDF(0.3, 0.0, -1.0), 0.0);
    EXPECT_EQ(normalCDF(-40.0, 0.0, 1.0), 0.0);
    EXPECT_EQ(normalCDF(40.0, 0.0, 1.0), 1.0);
    EXPECT_EQ(normalCDF(kInf, 0.0, 1.0), 1.0);
    EXPECT_EQ(normalCDF(-kInf, 0.0, 1.0), 0.0);
    EXPECT_EQ(normalCDF(kNaN, 0.0, 1.0), 0.0);

    EXPECT_LT(rel(normalQuantile(0.975, 0.0, 1.0), 1.959963984540), 1e-12);
    EXPECT_EQ(normalQuantile(0.5, 3.0, 2.0), 3.0);
    EXPECT_EQ(normalQuantile(0.0, 3.0, 2.0), 0.0);
    EXPECT_EQ(normalQuantile(1.0, 3.0, 2.0), 0.0);
    EXPECT_EQ(normalQuantile(0.3, 3.0, 0.0), 0.0);
    EXPECT_EQ(normalQuantile(kNaN, 3.0, 2.0), 0.0);
    for (double m : {-4.0, 0.0, 2.5})
        for (double s : {0.3, 1.0, 8.0})
            for (double k : {-6.0, -2.5, -0.7, 0.0, 0.4, 3.0, 6.0}) {
                const double x = m + k * s;
                // Above the mean p is held only to 1e-16 absolute, which costs
                // eps / density in the round trip.
                const double density = std::exp(-0.5 * k * k) / std::sqrt(2.0 * M_PI);
                const double tol = 1e-12 * (std::fabs(x) + s) + 2.0 * DBL_EPSILON * s / density;
                EXPECT_NEAR(normalQuantile(normalCDF(x, m, s), m, s), x, tol) << m << " " << s << " " << k;
            }
}

TEST(SpecialFunctions, NormalTailsAreSymmetric)
{
    // Each tail is computed directly, so both hold their relative accuracy.
    for (double z : {0.5, 2.0, 6.0, 15.0, 37.0}) {
        double p, q;
        specfun::cumNormal(z, p, q);
        EXPECT_EQ(normalCDF(-z, 0.0, 1.0), q) << z;
        EXPECT_LT(rel(normalQuantile(q, 0.0, 1.0), -z), 1e-13) << z;
    }
}

namespace {
// Drives a finder over f on [lo, hi]; returns the number of evaluations.
int runFinder(ZeroFinder& zf, const std::function<double(double)>& f, double lo, double hi, int& status,
              double& x, double& xlo, double& xhi, bool& qleft, bool& qhi)
{
    zf.start(lo, hi, 1e-50, 1e-8);
    status = 0;
    double fx = 0.0;
    int n = 0;
    zf.step(status, x, fx, xlo, xhi, qleft, qhi);
    while (status == 1 && n < 10000) {
        fx = f(x);
        ++n;
        zf.step(status, x, fx, xlo, xhi, qleft, qhi);
    }
    return n;
}
} // namespace

TEST(ZeroFinder, FindsBracketedZero)
{
    ZeroFinder zf;
    int status;
    double x, xlo, xhi;
    bool qleft, qhi;
    const int n = runFinder(zf, [](double t) { return t * t * t - 0.2; }, 0.0, 1.0, status, x, xlo, xhi, qleft, qhi);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(x, std::cbrt(0.2), 1e-8 * std::cbrt(0.2));
    EXPECT_LE(std::fabs(xhi - xlo), 1e-8);
    EXPECT_LT(n, 60);
    // A decreasing function and a zero at an end point.
    runFinder(zf, [](double t) { return std::exp(-t) - 0.5; }, 0.0, 3.0, status, x, xlo, xhi, qleft, qhi);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(x, std::log(2.0), 1e-8);
    runFinder(zf, [](double t) { return t; }, 0.0, 1.0, status, x, xlo, xhi, qleft, qhi);
    EXPECT_EQ(status, 0);
    EXPECT_LE(x, 1e-50); // the absolute tolerance
}

TEST(ZeroFinder, NoSignChangeEndsAfterTwoEvaluations)
{
    ZeroFinder zf;
    int status;
    double x, xlo, xhi;
    bool qleft, qhi;
    // Both negative, rising: the zero lies to the right.
    int n = runFinder(zf, [](double t) { return t - 5.0; }, 0.0, 1.0, status, x, xlo, xhi, qleft, qhi);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(status, -1);
    EXPECT_FALSE(qhi);
    EXPECT_FALSE(qleft);
    // Both positive, rising: the zero lies to the left.
    n = runFinder(zf, [](double t) { return t + 5.0; }, 0.0, 1.0, status, x, xlo, xhi, qleft, qhi);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(qhi);
    EXPECT_TRUE(qleft);
}

TEST(ZeroFinder, IndependentSearchesDoNotInterfere)
{
    // Two finders interleaved step by step give the same answers as alone.
    ZeroFinder a, b;
    a.start(0.0, 2.0, 1e-50, 1e-10);
    b.start(0.0, 2.0, 1e-50, 1e-10);
    int sa = 0, sb = 0;
    double xa = 0, xb = 0, loa, hia, lob, hib;
    bool la, ha, lb, hb;
    a.step(sa, xa, 0.0, loa, hia, la, ha);
    b.step(sb, xb, 0.0, lob, hib, lb, hb);
    int guard = 0;
    while ((sa == 1 || sb == 1) && ++guard < 1000) {
        if (sa == 1)
            a.step(sa, xa, xa * xa - 2.0, loa, hia, la, ha);
        if (sb == 1)
            b.step(sb, xb, std::cos(xb) - xb, lob, hib, lb, hb);
    }
    EXPECT_EQ(sa, 0);
    EXPECT_EQ(sb, 0);
    EXPECT_NEAR(xa, std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(xb, 0.7390851332151607, 1e-9);
}
