// Gamma-family routines: log-gamma, the incomplete gamma ratio and its inverse
// (Didonato and Morris, ACM TOMS 12, Algorithm 654, 1986), the error functions
// and the machine helpers shared with the beta and normal routines. Coefficients
// and thresholds are the published ones, and so is every floating-point operation
// and its order (structured loops stand in for the published jumps), so the
// results match the published routines to the last bit.
#include "probdist/DistributionRoutines.hpp"

#include <cmath>

namespace velmora {
namespace specfun {

// Entry 0 is padding so that i can count from 1, and an index outside 1 to 10 gives 0 instead of
// reading past the table. The helpers below take the base from entry 4, the double digits from
// entry 8 and the exponent limits from entries 9 and 10, so the order of the entries matters.
int integerMachineParameter(int i)
{
    // IEEE: integer base 2 with 31 digits; single 24 digits, exponents -125..128;
    // double 53 digits, exponents -1021..1024.
    static const int imach[11] = {0, 2, 31, 2147483647, 2, 24, -125, 128, 53, -1021, 1024};
    return (i >= 1 && i <= 10) ? imach[i] : 0;
}

// Builds a double-precision limit from the base, digits and exponents: i <= 1 gives 2^-52, the
// spacing of doubles at 1; i = 2 gives the smallest normal value, 2^-1022; a larger i gives the
// largest finite value. The routines below use the first as their rounding unit and return the
// last where a quantile is unbounded.
double machineParameter(int i)
{
    const int ibeta = integerMachineParameter(4);
    const int m = integerMachineParameter(8);
    if (i <= 1) {
        const double b = ibeta;
        return std::pow(b, double(1 - m));
    }
    if (i == 2) {
        const double b = ibeta;
        const int emin = integerMachineParameter(9);
        const double binv = 1.0 / b;
        // The power stops at 2^-1019, and three divisions by 2 bring it down to 2^-1022.
        const double w = std::pow(b, double(emin + 2));
        return w * binv * binv * binv;
    }
    // Largest double, assembled without overflow.
    const int emax = integerMachineParameter(10);
    const double b = ibeta;
    const double bm1 = ibeta - 1;
    const double z = std::pow(b, double(m - 1));
    // With b = 2 and m = 53 this is (2^53 - 1) / 2^53, a full mantissa just below 1. Because zz is
    // 2^1022 and the last two factors of 2 are applied after w, no intermediate value reaches
    // 2^1024.
    const double w = ((z - 1.0) * b + bm1) / (b * z);
    const double zz = std::pow(b, double(emax - 2));
    return w * zz * b * b;
}

// Bounds the argument of exp, pulled in by the factor 0.99999 to keep clear of the edge. l = 0
// gives about 709.78, beyond which exp overflows; a nonzero l gives about -708.39, below which the
// result leaves the normal range. The second value is negative, so complementaryErrorFunction
// negates it before comparing it with x^2.
double largestExpArgument(int l)
{
    const int b = integerMachineParameter(4);
    double lnb;
    if (b == 2)
        lnb = .69314718055995e0;
    else if (b == 8)
        lnb = 2.0794415416798e0;
    else if (b == 16)
        lnb = 2.7725887222398e0;
    else
        lnb = std::log(double(b));
    if (l != 0) {
        const int m = integerMachineParameter(9) - 1;
        return 0.99999e0 * (m * lnb);
    }
    const int m = integerMachineParameter(10);
    return 0.99999e0 * (m * lnb);
}

double lnOnePlus(double a)
{
    static const double p1 = -.129418923021993e+01;
    static const double p2 = .405303492862024e+00;
    static const double p3 = -.178874546012214e-01;
    static const double q1 = -.162752256355323e+01;
    static const double q2 = .747811014037616e+00;
    static const double q3 = -.845104217945565e-01;
    if (std::fabs(a) <= 0.375e0) {
        // Uses ln(1 + a) = 2 atanh(t) with t = a / (a + 2). The rational w needs only t^2 and
        // tends to 1, so a tiny a keeps its digits: a = 1e-18 returns 1e-18, where 1 + a would
        // round to 1 and its log to 0.
        const double t = a / (a + 2.0e0);
        const double t2 = t * t;
        const double w = (((p3 * t2 + p2) * t2 + p1) * t2 + 1.0e0) /
                         (((q3 * t2 + q2) * t2 + q1) * t2 + 1.0e0);
        return 2.0e0 * t * w;
    }
    const double x = 1.e0 + a;
    return std::log(x);
}

// Computes e^x - 1. For |x| <= 0.15 the factor x stands outside a ratio that tends to 1, which
// keeps relative accuracy where exp(x) is too close to 1 to subtract from.
double expMinusOne(double x)
{
    static const double p1 = .914041914819518e-09;
    static const double p2 = .238082361044469e-01;
    static const double q1 = -.499999999085958e+00;
    static const double q2 = .107141568980644e+00;
    static const double q3 = -.119041179760821e-01;
    static const double q4 = .595130811860248e-03;
    if (std::fabs(x) <= 0.15e0)
        return x * (((p2 * x + p1) * x + 1.0e0) / ((((q4 * x + q3) * x + q2) * x + q1) * x + 1.0e0));
    const double w = std::exp(x);
    if (x <= 0.0e0)
        return w - 0.5e0 - 0.5e0;
    // Here e^x - 1 is formed as w * (1 - 1 / w). The grouping 0.5 + (0.5 - v) for 1 - v recurs
    // through the file; simplifying it would change the order of operations that the results
    // depend on for their last bit.
    return w * (0.5e0 + (0.5e0 - 1.0e0 / w));
}

namespace {
// kRlogA is 0.7 - 1 - ln 0.7 and kRlogB is 4/3 - 1 - ln(4/3), the values of x - 1 - ln x at the
// two points that the next two functions shift to. The remaining six belong to one rational
// function that both of them evaluate.
const double kRlogA = .566749439387324e-01;
const double kRlogB = .456512608815524e-01;
const double kRlogP0 = .333333333333333e+00;
const double kRlogP1 = -.224696413112536e+00;
const double kRlogP2 = .620886815375787e-02;
const double kRlogQ1 = -.127408923933623e+01;
const double kRlogQ2 = .354508718369557e+00;
} // namespace

// Computes x - 1 - ln x for x > 0. The function is zero and flat at x = 1, so the plain formula
// loses its digits there and is used only below 0.61 and above 1.57. Between those the argument is
// moved close to a centre and the rest is found by a series form.
double xMinusOneMinusLnX(double x)
{
    double r, t, u, w, w1;
    if (x < 0.61e0 || x > 1.57e0) {
        r = x - 0.5e0 - 0.5e0;
        return r - std::log(x);
    }
    if (x < 0.82e0) {
        // Writes x as 0.7 (1 + u), which turns the result into u - ln(1 + u) plus kRlogA - 0.3 u.
        // For example, x = 0.77 gives u = 0.1.
        u = x - 0.7e0;
        u /= 0.7e0;
        w1 = kRlogA - u * 0.3e0;
    } else if (x > 1.18e0) {
        // Writes x as (4/3)(1 + u), leaving kRlogB + u / 3 to be added: x = 1.4 gives u = 0.05.
        u = 0.75e0 * x - 1.e0;
        w1 = kRlogB + u / 3.0e0;
    } else {
        u = x - 0.5e0 - 0.5e0;
        w1 = 0.0e0;
    }
    // With r = u / (u + 2), u equals 2r / (1 - r) and ln(1 + u) equals 2 atanh(r). The common term
    // 2r cancels on paper, not in floating point, leaving 2 r^2 (1 / (1 - r) - r w) with w close
    // to 1/3 for small r.
    r = u / (u + 2.0e0);
    t = r * r;
    w = ((kRlogP2 * t + kRlogP1) * t + kRlogP0) / ((kRlogQ2 * t + kRlogQ1) * t + 1.0e0);
    return 2.0e0 * t * (1.0e0 / (1.0e0 - r) - r * w) + w1;
}

// Computes x - ln(1 + x) for x > -1 by the same shifts as xMinusOneMinusLnX, with h in the place
// of u. Taking x itself keeps the digits of a tiny value that forming 1 + x would drop. The break
// points are those of the other function less 1, and both use the same constants, so they have to
// be changed together.
double xMinusLnOnePlusX(double x)
{
    double h, r, t, w, w1;
    if (x < -0.39e0 || x > 0.57e0) {
        w = x + 0.5e0 + 0.5e0;
        return x - std::log(w);
    }
    if (x < -0.18e0) {
        h = x + 0.3e0;
        h /= 0.7e0;
        w1 = kRlogA - h * 0.3e0;
    } else if (x > 0.18e0) {
        h = 0.75e0 * x - 0.25e0;
        w1 = kRlogB + h / 3.0e0;
    } else {
        h = x;
        w1 = 0.0e0;
    }
    r = h / (h + 2.0e0);
    t = r * r;
    w = ((kRlogP2 * t + kRlogP1) * t + kRlogP0) / ((kRlogQ2 * t + kRlogQ1) * t + 1.0e0);
    return 2.0e0 * t * (1.0e0 / (1.0e0 - r) - r * w) + w1;
}

double expOfSum(int mu, double x)
{
    // One exponential when mu and x have opposite signs and the sum keeps the
    // sign of x, so it cannot overflow; otherwise a product of two.
    if (x > 0.0e0) {
        // Adding first matters when one part alone is out of range: mu = -700 and x = 750 give
        // exp(50), although exp(750) overflows.
        if (mu <= 0) {
            const double w = double(mu) + x;
            if (!(w < 0.0e0))
                return std::exp(w);
        }
    } else if (mu >= 0) {
        const double w = double(mu) + x;
        if (!(w > 0.0e0))
            return std::exp(w);
    }
    const double w = mu;
    return std::exp(w) * std::exp(x);
}

namespace {
// The rational approximations of erf and erfc published with Algorithm 654.
const double kErfC = .564189583547756e0;
// These tables run from the highest power down, in the order that the nested products below
// consume them. The constant 1 that ends the denominators for the inner and outer ranges is
// written in the code, not stored.
const double kErfA[5] = {.771058495001320e-04, -.133733772997339e-02, .323076579225834e-01,
                         .479137145607681e-01, .128379167095513e+00};
const double kErfB[3] = {.301048631703895e-02, .538971687740286e-01, .375795757275549e+00};
const double kErfP[8] = {-1.36864857382717e-07, 5.64195517478974e-01, 7.21175825088309e+00,
                         4.31622272220567e+01, 1.52989285046940e+02, 3.39320816734344e+02,
                         4.51918953711873e+02, 3.00459261020162e+02};
const double kErfQ[8] = {1.00000000000000e+00, 1.27827273196294e+01, 7.70001529352295e+01,
                         2.77585444743988e+02, 6.38980264465631e+02, 9.31354094850610e+02,
                         7.90950925327898e+02, 3.00459260956983e+02};
const double kErfR[5] = {2.10144126479064e+00, 2.62370141675169e+01, 2.13688200555087e+01,
                         4.65807828718470e+00, 2.82094791773523e-01};
const double kErfS[4] = {9.41537750555460e+01, 1.87114811799590e+02, 9.90191814623914e+01,
                         1.80124575948747e+01};

// Numerator and denominator of the rational approximation on each range.
struct Rational {
    double top, bot;
};

// |x| <= 0.5, in t = x^2.
Rational erfInner(double t)
{
    const double *a = kErfA, *b = kErfB;
    return {(((a[0] * t + a[1]) * t + a[2]) * t + a[3]) * t + a[4] + 1.0e0,
            ((b[0] * t + b[1]) * t + b[2]) * t + 1.0e0};
}

// 0.5 < |x| <= 4, in ax = |x|.
Rational erfMiddle(double ax)
{
    const double *p = kErfP, *q = kErfQ;
    return {((((((p[0] * ax + p[1]) * ax + p[2]) * ax + p[3]) * ax + p[4]) * ax + p[5]) * ax + p[6]) * ax + p[7],
            ((((((q[0] * ax + q[1]) * ax + q[2]) * ax + q[3]) * ax + q[4]) * ax + q[5]) * ax + q[6]) * ax + q[7]};
}

// |x| > 4, in t = 1/x^2.
Rational erfOuter(double t)
{
    const double *r = kErfR, *s = kErfS;
    return {(((r[0] * t + r[1]) * t + r[2]) * t + r[3]) * t + r[4],
            (((s[0] * t + s[1]) * t + s[2]) * t + s[3]) * t + 1.0e0};
}
} // namespace

// Computes erf(x) from an approximation chosen by |x|. Up to 0.5 it multiplies a ratio by x, so
// small results keep their relative accuracy and their sign. Further out it approximates
// erfc(|x|), subtracts that from 1 and restores the sign. From 5.8 on erfc is below 3e-16 and the
// result is set to 1 or -1.
double errorFunction(double x)
{
    double ax, t, x2, erf1;
    Rational f;
    ax = std::fabs(x);
    if (ax <= 0.5e0) {
        t = x * x;
        f = erfInner(t);
        return x * (f.top / f.bot);
    }
    if (ax <= 4.0e0) {
        f = erfMiddle(ax);
        erf1 = 0.5e0 + (0.5e0 - std::exp(-(x * x)) * f.top / f.bot);
        if (x < 0.0e0)
            erf1 = -erf1;
        return erf1;
    }
    if (ax < 5.8e0) {
        x2 = x * x;
        t = 1.0e0 / x2;
        f = erfOuter(t);
        erf1 = (kErfC - f.top / (x2 * f.bot)) / ax;
        erf1 = 0.5e0 + (0.5e0 - std::exp(-x2) * erf1);
        if (x < 0.0e0)
            erf1 = -erf1;
        return erf1;
    }
    return x >= 0.0 ? 1.0e0 : -1.0e0;
}

// Computes erfc(x) when ind is 0 and e^(x^2) erfc(x) otherwise. The scaled form stays moderate for
// large positive x, where erfc underflows; temmeExpansion asks for it and applies the exponential
// factor itself.
double complementaryErrorFunction(int ind, double x)
{
    double ax, e, t, w, erfc1;
    Rational f;
    ax = std::fabs(x);
    if (ax <= 0.5e0) {
        t = x * x;
        f = erfInner(t);
        erfc1 = 0.5e0 + (0.5e0 - x * (f.top / f.bot));
        if (ind != 0)
            erfc1 = std::exp(t) * erfc1;
        return erfc1;
    }
    if (ax <= 4.0e0) {
        f = erfMiddle(ax);
        erfc1 = f.top / f.bot;
    } else {
        // At this distance erfc differs from 2 by less than 3e-15, so no approximation is
        // evaluated.
        if (x <= -5.6e0) {
            erfc1 = 2.0e0;
            if (ind != 0)
                erfc1 = 2.0e0 * std::exp(x * x);
            return erfc1;
        }
        // Past x of about 26.6 the unscaled value drops out of the normal range and 0 is returned.
        // The scaled form has no such cutoff and goes on to the expansion.
        if (ind == 0) {
            if (x > 100.0e0)
                return 0.0e0;
            if (x * x > -largestExpArgument(1))
                return 0.0e0;
        }
        t = std::pow(1.0e0 / x, 2.0);
        f = erfOuter(t);
        erfc1 = (kErfC - t * f.top / f.bot) / ax;
    }
    if (ind != 0) {
        // Both ranges above worked with |x|, so a negative x is mirrored with erfc(x) = 2 -
        // erfc(|x|), here with each term scaled by e^(x^2).
        if (x < 0.0e0)
            erfc1 = 2.0e0 * std::exp(x * x) - erfc1;
        return erfc1;
    }
    w = x * x;
    t = w;
    e = w - t;
    erfc1 = (0.5e0 + (0.5e0 - e)) * std::exp(-t) * erfc1;
    if (x < 0.0e0)
        erfc1 = 2.0e0 - erfc1;
    return erfc1;
}

// Computes 1 / Gamma(a + 1) - 1 for a between -0.5 and 1.5. Returning the difference keeps its
// digits near a = 0 and a = 1, where 1 / Gamma(a + 1) is close to 1; callers that need the
// reciprocal itself add the 1 back.
double reciprocalGammaMinusOne(double a)
{
    static const double s1 = .273076135303957e+00;
    static const double s2 = .559398236957378e-01;
    static const double p[7] = {.577215664901533e+00, -.409078193005776e+00, -.230975380857675e+00,
                                .597275330452234e-01, .766968181649490e-02, -.514889771323592e-02,
                                .589597428611429e-03};
    static const double q[5] = {.100000000000000e+01, .427569613095214e+00, .158451672430138e+00,
                                .261132021441447e-01, .423244297896961e-02};
    static const double r[9] = {-.422784335098468e+00, -.771330383816272e+00, -.244757765222226e+00,
                                .118378989872749e+00, .930357293360349e-03, -.118290993445146e-01,
                                .223047661158249e-02, .266505979058923e-03, -.132674909766242e-03};
    double bot, d, t, top, w;
    t = a;
    d = a - 0.5e0;
    // For a above 0.5 the fit is made at t = a - 1, so t stays within -0.5 to 0.5. Since Gamma(a +
    // 1) = a Gamma(a), the value at a is (g - t) / a, where g is the same function at t; that is
    // why those branches divide by a.
    if (d > 0.0e0)
        t = d - 0.5e0;
    if (t < 0.0e0) {
        top = (((((((r[8] * t + r[7]) * t + r[6]) * t + r[5]) * t + r[4]) * t + r[3]) * t + r[2]) * t + r[1]) * t + r[0];
        bot = (s2 * t + s1) * t + 1.0e0;
        w = top / bot;
        if (d > 0.0e0)
            return t * w / a;
        return a * (w + 0.5e0 + 0.5e0);
    }
    // Reached for a = 0 and a = 1, where Gamma(a + 1) is exactly 1.
    if (t == 0.0e0)
        return 0.0e0;
    top = (((((p[6] * t + p[5]) * t + p[4]) * t + p[3]) * t + p[2]) * t + p[1]) * t + p[0];
    bot = (((q[4] * t + q[3]) * t + q[2]) * t + q[1]) * t + 1.0e0;
    w = top / bot;
    if (d > 0.0e0)
        return t / a * (w - 0.5e0 - 0.5e0);
    return a * w;
}

// Computes ln Gamma(1 + a), which is zero at a = 0 and at a = 1. The two branches take out the
// factor a and the factor a - 1, so the result keeps relative accuracy near either zero.
// lnGammaCore reduces its argument before calling this.
double lnGammaOnePlus(double a)
{
    static const double p0 = .577215664901533e+00;
    static const double p1 = .844203922187225e+00;
    static const double p2 = -.168860593646662e+00;
    static const double p3 = -.780427615533591e+00;
    static const double p4 = -.402055799310489e+00;
    static const double p5 = -.673562214325671e-01;
    static const double p6 = -.271935708322958e-02;
    static const double q1 = .288743195473681e+01;
    static const double q2 = .312755088914843e+01;
    static const double q3 = .156875193295039e+01;
    static const double q4 = .361951990101499e+00;
    static const double q5 = .325038868253937e-01;
    static const double q6 = .667465618796164e-03;
    static const double r0 = .422784335098467e+00;
    static const double r1 = .848044614534529e+00;
    static const double r2 = .565221050691933e+00;
    static const double r3 = .156513060486551e+00;
    static const double r4 = .170502484022650e-01;
    static const double r5 = .497958207639485e-03;
    static const double s1 = .124313399877507e+01;
    static const double s2 = .548042109832463e+00;
    static const double s3 = .101552187439830e+00;
    static const double s4 = .713309612391000e-02;
    static const double s5 = .116165475989616e-03;
    double w, x;
    if (a < 0.6e0) {
        w = ((((((p6 * a + p5) * a + p4) * a + p3) * a + p2) * a + p1) * a + p0) /
            ((((((q6 * a + q5) * a + q4) * a + q3) * a + q2) * a + q1) * a + 1.0e0);
        return -(a * w);
    }
    x = a - 0.5e0 - 0.5e0;
    w = (((((r5 * x + r4) * x + r3) * x + r2) * x + r1) * x + r0) /
        (((((s5 * x + s4) * x + s3) * x + s2) * x + s1) * x + 1.0e0);
    return x * w;
}

// Computes ln Gamma(a) for a > 0. Small arguments use Gamma(a) = Gamma(1 + a) / a, middle ones are
// stepped down to the range of lnGammaOnePlus, and from 10 on Stirling's series applies.
double lnGammaCore(double a)
{
    const double *c = kStirling;
    static const double d = .418938533204673e0; // ln sqrt(2 pi) - 1/2
    double t, w;
    if (a <= 0.8e0)
        return lnGammaOnePlus(a) - std::log(a);
    if (a <= 2.25e0) {
        t = a - 0.5e0 - 0.5e0;
        return lnGammaOnePlus(t);
    }
    if (a < 10.0e0) {
        // Steps down with Gamma(t + 1) = t Gamma(t), gathering the factors in w. For a = 5.5, n is
        // 4, w = 4.5 * 3.5 * 2.5 * 1.5 = 59.0625 and t ends at 1.5, so the result is ln Gamma(1.5)
        // + ln 59.0625. One log of the product replaces four.
        const int n = int(a - 1.25e0);
        t = a;
        w = 1.0e0;
        for (int i = 1; i <= n; i++) {
            t -= 1.0e0;
            w = t * w;
        }
        return lnGammaOnePlus(t - 1.0e0) + std::log(w);
    }
    t = std::pow(1.0e0 / a, 2.0);
    w = (((((c[5] * t + c[4]) * t + c[3]) * t + c[2]) * t + c[1]) * t + c[0]) / a;
    return d + w + (a - 0.5e0) * (std::log(a) - 1.0e0);
}

// Computes Gamma(a) for either sign of a. It returns 0, a value Gamma never takes, at the poles 0,
// -1, -2 and so on, where the result would overflow, and for |a| >= 1000. A caller that divides by
// the result has to stay clear of those arguments.
double gammaFunction(double a)
{
    static const double d = .41893853320467274178e0;
    static const double pi = 3.1415926535898e0;
    static const double r1 = .820756370353826e-03;
    static const double r2 = -.595156336428591e-03;
    static const double r3 = .793650663183693e-03;
    static const double r4 = -.277777777770481e-02;
    static const double r5 = .833333333333333e-01;
    static const double p[7] = {.539637273585445e-03, .261939260042690e-02, .204493667594920e-01,
                                .730981088720487e-01, .279648642639792e+00, .553413866010467e+00,
                                1.0e0};
    static const double q[7] = {-.832979206704073e-03, .470059485860584e-02, .225211131035340e-01,
                                -.170458969313360e+00, -.567902761974940e-01, .113062953091122e+01,
                                1.0e0};
    double bot, g, lnx, s = 0.0, t, top, w, x, z, result;
    int j, m, n;

    result = 0.0e0;
    x = a;
    if (std::fabs(a) < 15.0e0) {
        // Gamma(a) for |a| < 15: reduce to Gamma(1 + x), 0 <= x < 1.
        t = 1.0e0;
        // Moves x into [0, 1) while t collects the factors. For a = 4.5, m is 3, t = 3.5 * 2.5 *
        // 1.5 = 13.125 and x ends at 0.5, so Gamma(4.5) = 13.125 * Gamma(1.5). Below 1 the steps
        // go upwards and t becomes a divisor instead.
        m = int(a) - 1;
        if (m >= 0) {
            for (j = 1; j <= m; j++) {
                x -= 1.0e0;
                t = x * t;
            }
            x -= 1.0e0;
        } else {
            t = a;
            if (a <= 0.0e0) {
                // For a = -2.5, m becomes 2 and t = (-2.5)(-1.5)(-0.5)(0.5) = -0.9375, with x
                // ending at 0.5. A pole puts a zero factor into t, which the test below catches
                // before the division.
                m = -m - 1;
                for (j = 1; j <= m; j++) {
                    x += 1.0e0;
                    t = x * t;
                }
                x += 0.5e0 + 0.5e0;
                t = x * t;
                if (t == 0.0e0)
                    return result;
            }
            // Guard against 1/t overflowing.
            if (std::fabs(t) < 1.e-30) {
                // With t this small Gamma(1 + x) is 1 to working precision, so 1 / t is the answer
                // unless it exceeds the largest double.
                if (std::fabs(t) * machineParameter(3) <= 1.0001e0)
                    return result;
                return 1.0e0 / t;
            }
        }
        top = p[0];
        bot = q[0];
        for (int i = 2; i <= 7; i++) {
            top = p[i - 1] + x * top;
            bot = q[i - 1] + x * bot;
        }
        result = top / bot;
        if (a >= 1.0e0)
            return result * t;
        return result / t;
    }
    // Gamma(a) for |a| >= 15.
    if (std::fabs(a) >= 1.e3)
        return result;
    // A negative a uses the reflection formula: Gamma is evaluated at x = -a and combined with
    // sin(pi x) / pi. Only the fraction t enters the sine, and the parity of n supplies the sign.
    // A whole number gives s = 0, which is a pole.
    if (a <= 0.0e0) {
        x = -a;
        n = int(x);
        t = x - double(n);
        // sin(pi t) equals sin(pi (1 - t)), so a fraction near 1 is swapped for a small one and
        // the sine keeps its accuracy close to a pole.
        if (t > 0.9e0)
            t = 1.0e0 - t;
        s = std::sin(pi * t) / pi;
        if (n % 2 == 0)
            s = -s;
        if (s == 0.0e0)
            return result;
    }
    t = 1.0e0 / (x * x);
    g = ((((r1 * t + r2) * t + r3) * t + r4) * t + r5) / x;
    lnx = std::log(x);
    z = x;
    g = d + g + (z - 0.5e0) * (lnx - 1.e0);
    w = g;
    t = g - w;
    // Tested before exp is called, so an overflowing Gamma(x) is reported as 0. This holds for a
    // negative a too, where the true value would be tiny.
    if (w > 0.99999e0 * largestExpArgument(0))
        return result;
    result = std::exp(w) * (1.0e0 + t);
    if (a < 0.0e0)
        result = 1.0e0 / (result * s) / x;
    return result;
}

// Computes e^-x x^a / Gamma(a), which is x times the density of a unit-scale gamma. Below a = 1
// the reciprocal is built from reciprocalGammaMinusOne. schroderIteration divides by the result,
// so it checks for 0 first.
double expPowerOverGamma(double a, double x)
{
    static const double rt2pin = .398942280401433e0;
    double t, t1, u;
    if (a < 20.0e0) {
        t = a * std::log(x) - x;
        if (a < 1.0e0)
            return a * std::exp(t) * (1.0e0 + reciprocalGammaMinusOne(a));
        return std::exp(t) / gammaFunction(a);
    }
    // For large a the power, the exponential and Gamma(a) are each huge or tiny while their
    // quotient is moderate. Stirling's formula merges them into one exponent: a correction in 1 /
    // a minus a (u - 1 - ln u), which is 0 at x = a.
    u = x / a;
    if (u == 0.0e0)
        return 0.0e0;
    t = std::pow(1.0e0 / a, 2.0);
    t1 = (((0.75e0 * t - 1.0e0) * t + 3.5e0) * t - 105.0e0) / (a * 1260.0e0);
    t1 -= a * xMinusOneMinusLnX(u);
    return rt2pin * std::sqrt(a) * std::exp(t1);
}

// Computes the logarithmic derivative of Gamma. Arguments below 0.5 are reflected to 1 - x and the
// trigonometric part is kept in aug, which the later branches add. A return of 0 marks a pole or a
// negative argument too large to reduce.
double digamma(double xx)
{
    static const double dx0 = 1.461632144968362341262659542325721325e0;
    static const double piov4 = .785398163397448e0;
    static const double p1[7] = {.895385022981970e-02, .477762828042627e+01, .142441585084029e+03,
                                 .118645200713425e+04, .363351846806499e+04, .413810161269013e+04,
                                 .130560269827897e+04};
    static const double p2[4] = {-.212940445131011e+01, -.701677227766759e+01, -.448616543918019e+01,
                                 -.648157123766197e+00};
    static const double q1[6] = {.448452573429826e+02, .520752771467162e+03, .221000799247830e+04,
                                 .364127349079381e+04, .190831076596300e+04, .691091682714533e-05};
    static const double q2[4] = {.322703493791143e+02, .892920700481861e+02, .546117738103215e+02,
                                 .777788548522962e+01};
    double aug, den, sgn, upper, w, x, xmax1, xmx0, xsmall, z;
    int i, m, n, nq;

    // The smaller limit here is 2147483647, so the conversion of w to int below cannot overflow.
    // Above the same limit the correction terms are dropped and ln x is used alone.
    xmax1 = integerMachineParameter(3);
    xmax1 = std::fmin(xmax1, 1.0e0 / machineParameter(1));
    xsmall = 1.e-9;
    x = xx;
    aug = 0.0e0;
    if (x < 0.5e0) {
        if (std::fabs(x) <= xsmall) {
            if (x == 0.0e0)
                return 0.0e0;
            // 0 < |x| <= xsmall: use 1/x for psi(1 - x) + pi cot(pi x).
            aug = -(1.0e0 / x);
        } else {
            // Reflection: psi(1 - x) + pi cot(pi x), with the reduction of pi x
            // done exactly so the result is accurate near the poles.
            w = -x;
            sgn = piov4;
            if (w <= 0.0e0) {
                w = -w;
                sgn = -sgn;
            }
            if (w >= xmax1)
                return 0.0e0;
            nq = int(w);
            w -= double(nq);
            // Splits the fraction of w into quarters so that the angle z stays between 0 and pi/4.
            // For x = -0.3, nq is 1, w becomes 0.2 and then 0.8, and z is 0.2 pi; the tangent
            // branch gives pi tan(0.2 pi), which equals pi cot(0.3 pi).
            nq = int(w * 4.0e0);
            w = 4.0e0 * (w - double(nq) * .25e0);
            n = nq / 2;
            if (n + n != nq)
                w = 1.0e0 - w;
            z = piov4 * w;
            m = n / 2;
            if (m + m != n)
                sgn = -sgn;
            n = (nq + 1) / 2;
            m = n / 2;
            m += m;
            if (m == n) {
                if (z == 0.0e0)
                    return 0.0e0;
                aug = sgn * (std::cos(z) / std::sin(z) * 4.0e0);
            } else {
                aug = sgn * (std::sin(z) / std::cos(z) * 4.0e0);
            }
        }
        x = 1.0e0 - x;
    }
    if (x <= 3.0e0) {
        den = x;
        upper = p1[0] * x;
        for (i = 1; i <= 5; i++) {
            den = (den + q1[i - 1]) * x;
            upper = (upper + p1[i]) * x;
        }
        den = (upper + p1[6]) / (den + q1[5]);
        // dx0 is the positive zero of the function. Multiplying by x - dx0 makes the result vanish
        // there with good relative accuracy, which a plain rational fit would not.
        xmx0 = x - dx0;
        return den * xmx0 + aug;
    }
    // Above 3 the result is ln x - 1 / (2x) plus a ratio in 1 / x^2 that fades as x grows.
    if (x < xmax1) {
        w = 1.0e0 / (x * x);
        den = w;
        upper = p2[0] * w;
        for (i = 1; i <= 3; i++) {
            den = (den + q2[i - 1]) * w;
            upper = (upper + p2[i]) * w;
        }
        aug = upper / (den + q2[3]) - 0.5e0 / x + aug;
    }
    return aug + std::log(x);
}

namespace {

// P(a, x) and Q(a, x) for a = 1/2, through the error functions.
void halfShapeRatio(double x, double& p, double& q)
{
    // P(1/2, x) is erf(sqrt(x)) and Q is erfc(sqrt(x)). For small x, P is computed and Q is its
    // complement; further out Q is computed, so a very small tail does not come from a
    // subtraction.
    if (x < 0.25e0) {
        p = errorFunction(std::sqrt(x));
        q = 0.5e0 + (0.5e0 - p);
        return;
    }
    q = complementaryErrorFunction(0, std::sqrt(x));
    p = 0.5e0 + (0.5e0 - q);
}

// P and Q for a < 1, x < 1.1 from the Taylor series of P(a, x) / x^a; the
// series stops at tolScale / (a + 1). The smaller of P and Q is formed directly.
void smallXSeries(double a, double x, double tolScale, double& p, double& q)
{
    double an, c, g, h, j, l, sum, t, tol, w, z;
    an = 3.0e0;
    c = x;
    // The sum starts at the third-order term of the series; the first and second orders are added
    // in closed form when j is built. c carries the alternating power of x over the factorial,
    // scaled so that the first term is x / (a + 3).
    sum = x / (a + 3.0e0);
    tol = tolScale / (a + 1.0e0);
    int terms = 0;
    do {
        an += 1.0e0;
        c = -(c * (x / an));
        t = c / (a + an);
        sum += t;
    } while (std::fabs(t) > tol && ++terms < kMaxTerms);
    // P equals x^a (1 - j) / Gamma(a + 1), so j is the relative effect of every term after the
    // first. The factor g below is 1 / Gamma(a + 1).
    j = a * x * ((sum / 6.0e0 - 0.5e0 / (a + 2.0e0)) * x + 1.0e0 / (a + 1.0e0));
    z = a * std::log(x);
    h = reciprocalGammaMinusOne(a);
    g = 1.0e0 + h;
    bool useQ;
    // Chooses the tail to form directly. For a = 0.01 and x = 0.1, z is about -0.023, so Q is
    // formed: P is near 0.98, and 1 - P would cost digits of Q.
    if (x < 0.25e0)
        useQ = z > -.13394e0;
    else
        useQ = a < x / 2.59e0;
    if (!useQ) {
        w = std::exp(z);
        p = w * g * (0.5e0 + (0.5e0 - j));
        q = 0.5e0 + (0.5e0 - p);
        return;
    }
    l = expMinusOne(z);
    w = 0.5e0 + (0.5e0 + l);
    // Expands 1 - w g (1 - j) with w = 1 + l and g = 1 + h, so the ones cancel on paper and only
    // small quantities are left. Rounding may still push a vanishing Q below zero, and the test
    // that follows sets it to 0.
    q = (w * j - l) * g - h;
    if (q < 0.0e0) {
        p = 1.0e0;
        q = 0.0e0;
        return;
    }
    p = 0.5e0 + (0.5e0 - q);
}

// Q(a, x) = r times Legendre's continued fraction, r = e^-x x^a / Gamma(a).
void continuedFractionQ(double a, double x, double r, double tol, double& p, double& q)
{
    double a2n, a2nm1, am0, an0, b2n, b2nm1, c, cma;
    a2nm1 = a2n = 1.0e0;
    b2nm1 = x;
    // Two successive convergents are advanced together, a2nm1 / b2nm1 and a2n / b2n, and the loop
    // stops when they agree to the relative tolerance or kMaxTerms is reached. With a = 1 the
    // first pass makes both equal to 1 / x, so q = r / x = e^-x, which is exact.
    b2n = x + (1.0e0 - a);
    c = 1.0e0;
    int terms = 0;
    do {
        a2nm1 = x * a2n + c * a2nm1;
        b2nm1 = x * b2n + c * b2nm1;
        am0 = a2nm1 / b2nm1;
        c += 1.0e0;
        cma = c - a;
        a2n = a2nm1 + cma * a2n;
        b2n = b2nm1 + cma * b2n;
        an0 = a2n / b2n;
    } while (std::fabs(an0 - am0) >= tol * an0 && ++terms < kMaxTerms);
    q = r * an0;
    p = 0.5e0 + (0.5e0 - q);
}

// Temme's uniform expansion for large a with x near a (Didonato and Morris's
// coefficient tables d0..d6). l = x/a, s = 1 - l, y = a (l - 1 - ln l), z the
// value of xMinusOneMinusLnX(l), rta = sqrt(a); atCentre selects the form used
// for |s| small against 1/sqrt(a). Refused (P = 2) where the expansion cannot
// reach the accuracy asked for.
void temmeExpansion(bool atCentre, int iop, double a, double l, double s, double y, double z,
                    double rta, double& ans, double& qans)
{
    static const double d10 = -.185185185185185e-02;
    static const double d20 = .413359788359788e-02;
    static const double d30 = .649434156378601e-03;
    static const double d40 = -.861888290916712e-03;
    static const double d50 = -.336798553366358e-03;
    static const double d60 = .531307936463992e-03;
    static const double d70 = .344367606892378e-03;
    static const double rt2pin = .398942280401433e0;
    static const double rtpi = 1.77245385090552e0;
    static const double third = .333333333333333e0;
    static const double d0[13] = {.833333333333333e-01, -.148148148148148e-01, .115740740740741e-02,
                                  .352733686067019e-03, -.178755144032922e-03, .391926317852244e-04,
                                  -.218544851067999e-05, -.185406221071516e-05, .829671134095309e-06,
                                  -.176659527368261e-06, .670785354340150e-08, .102618097842403e-07,
                                  -.438203601845335e-08};
    static const double d1[12] = {-.347222222222222e-02, .264550264550265e-02, -.990226337448560e-03,
                                  .205761316872428e-03, -.401877572016461e-06, -.180985503344900e-04,
                                  .764916091608111e-05, -.161209008945634e-05, .464712780280743e-08,
                                  .137863344691572e-06, -.575254560351770e-07, .119516285997781e-07};
    static const double d2[10] = {-.268132716049383e-02, .771604938271605e-03, .200938786008230e-05,
                                  -.107366532263652e-03, .529234488291201e-04, -.127606351886187e-04,
                                  .342357873409614e-07, .137219573090629e-05, -.629899213838006e-06,
                                  .142806142060642e-06};
    static const double d3[8] = {.229472093621399e-03, -.469189494395256e-03, .267720632062839e-03,
                                 -.756180167188398e-04, -.239650511386730e-06, .110826541153473e-04,
                                 -.567495282699160e-05, .142309007324359e-05};
    static const double d4[6] = {.784039221720067e-03, -.299072480303190e-03, -.146384525788434e-05,
                                 .664149821546512e-04, -.396836504717943e-04, .113757269706784e-04};
    static const double d5[4] = {-.697281375836586e-04, .277275324495939e-03, -.199325705161888e-03,
                                 .679778047793721e-04};
    static const double d6[2] = {-.592166437353694e-03, .270878209671804e-03};

    // The result is an exponential factor c times the sum of w, the normal-tail part, and t, a
    // correction built from polynomials in the signed distance z and then in 1 / a. The caller
    // sends only shapes at or above its big limit, so 1 / a is at most 0.1.
    const double e = machineParameter(1);
    double c, c0, c1, c2, c3, c4, c5, c6, t, u, w;
    if (atCentre) {
        // With e = 2^-52 this holds for a above about 6.7e28. ans = 2 is outside the range of a
        // probability and tells the caller of the refusal; qans is not written.
        if (a * e * e > 3.28e-3) {
            ans = 2.0e0;
            return;
        }
        // At the centre y is tiny, at most about 3e-8 at the highest accuracy, so 1 - y serves as
        // e^-y and w is the short expansion of half e^y erfc(sqrt(y)).
        c = 0.5e0 + (0.5e0 - y);
        w = (0.5e0 - std::sqrt(y) * (0.5e0 + (0.5e0 - y / 3.0e0)) / rtpi) / c;
    } else {
        if (std::fabs(s) <= 2.0e0 * e && a * e * e > 3.28e-3) {
            ans = 2.0e0;
            return;
        }
        c = std::exp(-y);
        // The scaled erfc is used because c already carries e^-y.
        w = 0.5e0 * complementaryErrorFunction(1, std::sqrt(y));
    }
    u = 1.0e0 / a;
    // z turns into sqrt(2 (l - 1 - ln l)) and takes the sign of l - 1, close to l - 1 itself near
    // the centre. The polynomials contain odd powers, so a lost sign would give wrong values on
    // the side x < a.
    z = std::sqrt(z + z);
    if (l < 1.0e0)
        z = -z;
    // The number of terms follows the accuracy asked for and the distance from the centre: near it
    // high powers of z no longer count, so shorter polynomials do.
    if (iop == 1) {
        if (atCentre || std::fabs(s) <= 1.e-3) {
            c0 = ((((((d0[6] * z + d0[5]) * z + d0[4]) * z + d0[3]) * z + d0[2]) * z + d0[1]) * z + d0[0]) * z - third;
            c1 = (((((d1[5] * z + d1[4]) * z + d1[3]) * z + d1[2]) * z + d1[1]) * z + d1[0]) * z + d10;
            c2 = ((((d2[4] * z + d2[3]) * z + d2[2]) * z + d2[1]) * z + d2[0]) * z + d20;
            c3 = (((d3[3] * z + d3[2]) * z + d3[1]) * z + d3[0]) * z + d30;
            c4 = (d4[1] * z + d4[0]) * z + d40;
            c5 = (d5[1] * z + d5[0]) * z + d50;
            c6 = d6[0] * z + d60;
            t = ((((((d70 * u + c6) * u + c5) * u + c4) * u + c3) * u + c2) * u + c1) * u + c0;
        } else {
            c0 = ((((((((((((d0[12] * z + d0[11]) * z + d0[10]) * z + d0[9]) * z + d0[8]) * z + d0[7]) * z +
                        d0[6]) * z + d0[5]) * z + d0[4]) * z + d0[3]) * z + d0[2]) * z + d0[1]) * z + d0[0]) * z -
                 third;
            c1 = (((((((((((d1[11] * z + d1[10]) * z + d1[9]) * z + d1[8]) * z + d1[7]) * z + d1[6]) * z +
                       d1[5]) * z + d1[4]) * z + d1[3]) * z + d1[2]) * z + d1[1]) * z + d1[0]) * z + d10;
            c2 = (((((((((d2[9] * z + d2[8]) * z + d2[7]) * z + d2[6]) * z + d2[5]) * z + d2[4]) * z + d2[3]) *
                       z + d2[2]) * z + d2[1]) * z + d2[0]) * z + d20;
            c3 = (((((((d3[7] * z + d3[6]) * z + d3[5]) * z + d3[4]) * z + d3[3]) * z + d3[2]) * z + d3[1]) * z +
                  d3[0]) * z + d30;
            c4 = (((((d4[5] * z + d4[4]) * z + d4[3]) * z + d4[2]) * z + d4[1]) * z + d4[0]) * z + d40;
            c5 = (((d5[3] * z + d5[2]) * z + d5[1]) * z + d5[0]) * z + d50;
            c6 = (d6[1] * z + d6[0]) * z + d60;
            t = ((((((d70 * u + c6) * u + c5) * u + c4) * u + c3) * u + c2) * u + c1) * u + c0;
        }
    } else if (iop == 2) {
        if (atCentre) {
            c0 = (d0[1] * z + d0[0]) * z - third;
            c1 = d1[0] * z + d10;
            t = (d20 * u + c1) * u + c0;
        } else {
            c0 = (((((d0[5] * z + d0[4]) * z + d0[3]) * z + d0[2]) * z + d0[1]) * z + d0[0]) * z - third;
            c1 = (((d1[3] * z + d1[2]) * z + d1[1]) * z + d1[0]) * z + d10;
            c2 = d2[0] * z + d20;
            t = (c2 * u + c1) * u + c0;
        }
    } else {
        if (atCentre)
            t = d0[0] * z - third;
        else
            t = ((d0[2] * z + d0[1]) * z + d0[0]) * z - third;
    }
    // Forms the tail that lies on the side of x directly, Q for x >= a and P below, and the other
    // as its complement. The correction changes sign with the side.
    if (l >= 1.0e0) {
        qans = c * (w + rt2pin * t / rta);
        ans = 0.5e0 + (0.5e0 - qans);
        return;
    }
    ans = c * (w - rt2pin * t / rta);
    qans = 0.5e0 + (0.5e0 - ans);
}

// P = r/a (1 + sum) by the Taylor series, for x <= max(a, ln 10). The first
// terms are kept and added last, smallest first.
void taylorSeriesP(double a, double x, double r, double acc, double& ans, double& qans)
{
    double wk[20];
    double apn, sum, t, tol;
    int n, terms;
    // The nth term is x^n / ((a + 1) ... (a + n)). Terms above 1e-3 are stored in wk, and smaller
    // ones go straight into the sum.
    apn = a + 1.0e0;
    t = x / apn;
    wk[0] = t;
    for (n = 2; n <= 20; n++) {
        apn += 1.0e0;
        t *= x / apn;
        if (t <= 1.e-3)
            break;
        wk[n - 1] = t;
    }
    if (n > 20)
        n = 20;
    // t is the first term not yet in the sum. After an early break that is term n, which was not
    // stored; after a full loop it is term 20, the last one stored. In both cases the closing loop
    // has to begin at term n - 1.
    sum = t;
    tol = 0.5e0 * acc;
    terms = 0;
    do {
        apn += 1.0e0;
        t *= x / apn;
        sum += t;
    } while (t > tol && ++terms < kMaxTerms);
    const int max = n - 1;
    // Adding the stored terms from small to large loses less to rounding than adding them as they
    // were made.
    for (int m = 1; m <= max; m++) {
        n -= 1;
        sum += wk[n - 1];
    }
    ans = r / a * (1.0e0 + sum);
    qans = 0.5e0 + (0.5e0 - ans);
}

// Q = r/x (1 + sum) by the asymptotic expansion in 1/x, for x >= x0; the first
// terms are added last, as in the Taylor series.
void asymptoticSeriesQ(double a, double x, double r, double acc, double& ans, double& qans)
{
    double wk[20];
    double amn, sum, t;
    int n, terms;
    // The terms are (a - 1) / x, (a - 1)(a - 2) / x^2 and so on. They shrink only while |a - n| is
    // below x, which is why the caller keeps this for large x. The tests use absolute values
    // because terms turn negative once n passes a.
    amn = a - 1.0e0;
    t = amn / x;
    wk[0] = t;
    for (n = 2; n <= 20; n++) {
        amn -= 1.0e0;
        t *= amn / x;
        if (std::fabs(t) <= 1.e-3)
            break;
        wk[n - 1] = t;
    }
    // As in taylorSeriesP, n is brought back to 20 so that the term already held in t is not added
    // twice.
    if (n > 20)
        n = 20;
    sum = t;
    terms = 0;
    while (std::fabs(t) > acc && ++terms < kMaxTerms) {
        amn -= 1.0e0;
        t *= amn / x;
        sum += t;
    }
    const int max = n - 1;
    for (int m = 1; m <= max; m++) {
        n -= 1;
        sum += wk[n - 1];
    }
    qans = r / x * (1.0e0 + sum);
    ans = 0.5e0 + (0.5e0 - qans);
}

// Q as a finite sum when a >= 1 and 2a is an integer: i = floor(a) terms after
// e^-x (integer a) or after erfc(sqrt x) (half-integer a).
void finiteSumQ(bool integerShape, int i, double x, double& ans, double& qans)
{
    static const double rtpi = 1.77245385090552e0;
    double c, rtx, sum, t;
    int n;
    // For a = 3 the sum is e^-x (1 + x + x^2 / 2), built by two passes. For a = 2.5, i is 2 and
    // the divisors c are 0.5 and 1.5, following erfc(sqrt(x)). Starting n at 1 or 0 makes the pass
    // count right for both kinds.
    if (integerShape) {
        sum = std::exp(-x);
        t = sum;
        n = 1;
        c = 0.0e0;
    } else {
        rtx = std::sqrt(x);
        sum = complementaryErrorFunction(0, rtx);
        t = std::exp(-x) / (rtpi * rtx);
        n = 0;
        c = -0.5e0;
    }
    while (n != i) {
        n += 1;
        c += 1.0e0;
        t = x * t / c;
        sum += t;
    }
    qans = sum;
    ans = 0.5e0 + (0.5e0 - qans);
}

// The limits when a x = 0 or the ratio underflows: P = 0 for x <= a, else 1.
void endpointRatio(double a, double x, double& ans, double& qans)
{
    if (x <= a) {
        ans = 0.0e0;
        qans = 1.0e0;
    } else {
        ans = 1.0e0;
        qans = 0.0e0;
    }
}

} // namespace

// Computes P(a, x) into ans and Q(a, x) into qans by picking the method that suits the position of
// a and x. ind = 0 asks for the highest accuracy, 1 for less, and any other value for the least.
// Failure is reported as ans = 2 with qans untouched, so callers test ans before using either.
void incompleteGammaRatio(double a, double x, double& ans, double& qans, int ind)
{
    static const double alog10 = 2.30258509299405e0;
    static const double acc0[3] = {5.e-15, 5.e-7, 5.e-4};
    static const double big[3] = {20.0e0, 14.0e0, 10.0e0};
    static const double rt2pin = .398942280401433e0;
    static const double e00[3] = {.25e-3, .25e-1, .14e0};
    static const double x00[3] = {31.0e0, 17.0e0, 9.7e0};

    const double e = machineParameter(1);
    if (a < 0.0e0 || x < 0.0e0 || (a == 0.0e0 && x == 0.0e0)) {
        ans = 2.0e0;
        return;
    }
    // One argument is zero here, or the product underflows. With x = 0 this gives P = 0, and with
    // a = 0 and x > 0 it gives P = 1.
    if (a * x == 0.0e0) {
        endpointRatio(a, x, ans, qans);
        return;
    }
    int iop = ind + 1;
    if (iop != 1 && iop != 2)
        iop = 3;
    // The tolerance is never set below the rounding unit, which a series could not satisfy.
    const double acc = std::fmax(acc0[iop - 1], e);
    const double e0 = e00[iop - 1];
    const double x0 = x00[iop - 1];
    double r, t, t1;

    if (a >= 1.0e0) {
        // r = e^-x x^a / Gamma(a), unless a closed form or Temme's expansion serves.
        if (a >= big[iop - 1]) {
            const double l = x / a;
            if (l == 0.0e0) {
                ans = 0.0e0;
                qans = 1.0e0;
                return;
            }
            const double s = 0.5e0 + (0.5e0 - l);
            const double z = xMinusOneMinusLnX(l);
            // Here y = a z is at least 700 and e^-y at most about 1e-304, so P is 0 or 1 for
            // practical purposes. If x and a agree to rounding, the side cannot be told and the
            // call is refused.
            if (z >= 700.0e0 / a) {
                if (std::fabs(s) <= 2.0e0 * e)
                    ans = 2.0e0;
                else
                    endpointRatio(a, x, ans, qans);
                return;
            }
            const double y = a * z;
            const double rta = std::sqrt(a);
            if (std::fabs(s) <= e0 / rta) {
                temmeExpansion(true, iop, a, l, s, y, z, rta, ans, qans);
                return;
            }
            if (std::fabs(s) <= 0.4e0) {
                temmeExpansion(false, iop, a, l, s, y, z, rta, ans, qans);
                return;
            }
            // Repeats the Stirling form of expPowerOverGamma with the y already at hand. Calling
            // gammaFunction instead would fail once Gamma(a) overflows, a little above a = 171.
            t = std::pow(1.0e0 / a, 2.0);
            t1 = (((0.75e0 * t - 1.0e0) * t + 3.5e0) * t - 105.0e0) / (a * 1260.0e0);
            t1 -= y;
            r = rt2pin * rta * std::exp(t1);
        } else {
            // The finite sum needs a <= x < x0 and a shape that is a multiple of one half. For a =
            // 2.5 and x = 4, twoa is 5 and i is 2; since a differs from i, the half-integer form
            // is chosen.
            bool sums = !(a > x || x >= x0);
            int m = 0;
            if (sums) {
                const double twoa = a + a;
                m = int(twoa);
                sums = twoa == double(m);
            }
            if (sums) {
                const int i = m / 2;
                finiteSumQ(a == double(i), i, x, ans, qans);
                return;
            }
            t1 = a * std::log(x) - x;
            r = std::exp(t1) / gammaFunction(a);
        }
        // A prefactor that underflowed to 0 would make the chosen tail 0, so the limit for the
        // side of x is returned instead. Otherwise the Taylor series covers x up to the shape,
        // where P is the natural quantity, and the other two methods compute Q.
        if (r == 0.0e0)
            endpointRatio(a, x, ans, qans);
        else if (x <= std::fmax(a, alog10))
            taylorSeriesP(a, x, r, acc, ans, qans);
        else if (x < x0)
            continuedFractionQ(a, x, r, std::fmax(5.0e0 * e, acc), ans, qans);
        else
            asymptoticSeriesQ(a, x, r, acc, ans, qans);
        return;
    }
    if (a == 0.5e0) {
        halfShapeRatio(x, ans, qans);
        return;
    }
    if (x < 1.1e0) {
        smallXSeries(a, x, 3.0e0 * acc, ans, qans);
        return;
    }
    // Left here are 0 < a < 1 with x >= 1.1. u is a x^a e^-x, and multiplying by 1 / Gamma(a + 1)
    // turns it into the prefactor of the continued fraction. If u underflows, Q is taken as 0.
    t1 = a * std::log(x) - x;
    const double u = a * std::exp(t1);
    if (u == 0.0e0) {
        ans = 1.0e0;
        qans = 0.0e0;
        return;
    }
    r = u * (1.0e0 + reciprocalGammaMinusOne(a));
    continuedFractionQ(a, x, r, std::fmax(5.0e0 * e, acc), ans, qans);
}

// Computes P and Q for a shape of at most 1 to the tolerance eps. r must be e^-x x^a / Gamma(a)
// from the caller; only the continued fraction reads it. The series for small x is given a tenth
// of eps.
void incompleteGammaSmallA(double a, double x, double r, double& p, double& q, double eps)
{
    if (a * x == 0.0e0) {
        if (x <= a) {
            p = 0.0e0;
            q = 1.0e0;
        } else {
            p = 1.0e0;
            q = 0.0e0;
        }
        return;
    }
    if (a == 0.5e0)
        halfShapeRatio(x, p, q);
    else if (x < 1.1e0)
        smallXSeries(a, x, 0.1e0 * eps, p, q);
    else
        continuedFractionQ(a, x, r, eps, p, q);
}

namespace {

// Error codes of inverseIncompleteGamma.
const int kInvGammaBadShape = -2;
// The starting value underflowed to 0, and x stays 0.
const int kInvGammaQOverATooLarge = -3;
// p + q differs from 1 by more than the rounding unit.
const int kInvGammaBadSum = -4;
// Twenty steps were used up; x holds the last iterate.
const int kInvGammaTooManySteps = -6;
// A step led to x <= 0, so x is not a usable quantile.
const int kInvGammaStepFailed = -7;
// x holds an approximation that could not be confirmed. The code is negative like the others, so
// cdfGamma treats it as a failure.
const int kInvGammaUncertain = -8;

// Where the initial approximation leaves the inverse: finished, failed, or to be
// refined on the tail (P or Q) that the published algorithm picks.
enum class Refine { None, Lower, Upper, Either };

// Starting value for large y = -ln(...): the published fifth-order series in 1/y.
double largeYStart(double a, double s, double y, double z)
{
    double c1, c2, c3, c4, c5;
    // The callers pass s = 1 - a and z = ln y, so the leading terms are y + (a - 1) ln y. That
    // solves x^(a-1) e^-x = e^-y to first order, and c2 to c5 correct it with rising powers of 1 /
    // y, which must therefore be small.
    c1 = -(s * z);
    c2 = -(s * (1.0e0 + c1));
    c3 = s * ((0.5e0 * c1 + (2.0e0 - a)) * c1 + (2.5e0 - 1.5e0 * a));
    c4 = -(s * (((c1 / 3.0e0 + (2.5e0 - 1.5e0 * a)) * c1 + ((a - 6.0e0) * a + 7.0e0)) * c1 +
                ((11.0e0 * a - 46.0) * a + 47.0e0) / 6.0e0));
    c5 = -(s * ((((-(c1 / 4.0e0) + (11.0e0 * a - 17.0e0) / 6.0e0) * c1 + ((-(3.0e0 * a) + 13.0e0) * a - 13.0e0)) *
                     c1 +
                 0.5e0 * (((2.0e0 * a - 25.0e0) * a + 72.0e0) * a - 61.0e0)) *
                    c1 +
                (((25.0e0 * a - 195.0e0) * a + 477.0e0) * a - 379.0e0) / 12.0e0));
    return (((c5 / y + c4) / y + c3) / y + c2) / y + c1 + y;
}

// Higher-order Newton (Schroder) steps from xn on the lower tail P or the upper
// tail Q, whichever the start chose: both ends of the distribution keep full
// relative accuracy that way. ierr counts the steps taken.
void schroderIteration(bool lower, double a, double p, double q, double xn, double xmin, double amax,
                       double eps, double& x, int& ierr)
{
    static const double tol = 1.e-5;
    const double e2 = 2.0e0 * machineParameter(1);
    const double target = lower ? p : q;
    double d, h, pn, qn, r, t, w;
    // Stop with the value reached so far, of uncertain accuracy.
    auto uncertain = [&]() {
        x = xn;
        ierr = kInvGammaUncertain;
    };
    // The limit is about 2.2e-298. A tail this small cannot be matched reliably in relative terms,
    // so the start value is returned with the uncertain code.
    if (target <= 1.e10 * xmin) {
        uncertain();
        return;
    }
    const double am1 = a - 0.5e0 - 0.5e0;
    for (;;) {
        // Beyond amax a relative change in x near the rounding unit already moves P noticeably, so
        // once x / a is 1 to that precision further steps gain nothing.
        if (a > amax) {
            d = 0.5e0 + (0.5e0 - xn / a);
            if (std::fabs(d) <= e2) {
                uncertain();
                return;
            }
        }
        if (ierr >= 20) {
            ierr = kInvGammaTooManySteps;
            return;
        }
        ierr += 1;
        incompleteGammaRatio(a, xn, pn, qn, 0);
        // A tail or density that underflows gives no slope to follow, so the current value is kept
        // and flagged.
        if (pn == 0.0e0 || qn == 0.0e0) {
            uncertain();
            return;
        }
        r = expPowerOverGamma(a, xn);
        if (r == 0.0e0) {
            uncertain();
            return;
        }
        // The derivative of P with respect to ln x is r, so t is the relative Newton step. Both
        // forms have the same sign, because Q falls as P rises.
        t = lower ? (pn - p) / r : (q - qn) / r;
        w = 0.5e0 * (am1 - xn);
        // With t and w t both small, the second-order term t (1 + w t) is trusted, w being half of
        // a - 1 - x. Otherwise the plain Newton step is taken.
        if (std::fabs(t) <= 0.1e0 && std::fabs(w * t) <= 0.1e0) {
            h = t * (1.0e0 + w * t);
            x = xn * (1.0e0 - h);
            if (x <= 0.0e0) {
                ierr = kInvGammaStepFailed;
                return;
            }
            if (std::fabs(w) >= 1.0e0 && std::fabs(w) * t * t <= eps)
                return;
            d = std::fabs(h);
        } else {
            x = xn * (1.0e0 - t);
            if (x <= 0.0e0) {
                ierr = kInvGammaStepFailed;
                return;
            }
            d = std::fabs(t);
        }
        xn = x;
        // A relative change above 1e-5 calls for another pass, and one of at most eps ends the
        // search. In between, the step is accepted if the tail before it already matched its
        // target to 1e-5, since the step just taken has improved on that.
        if (d > tol)
            continue;
        if (d <= eps)
            return;
        if (lower ? std::fabs(p - pn) <= tol * p : std::fabs(q - qn) <= tol * q)
            return;
    }
}

// Initial approximation for a <= 1. x and ierr are set only when it ends the
// inverse by itself.
Refine smallShapeStart(double a, double p, double q, int iop, double& xn, double& x, int& ierr)
{
    static const double c = .577215664901533e0; // Euler's constant
    static const double bmin[2] = {1.e-28, 1.e-13};
    double b, g, qg, s, t, u, y, z;
    // g is Gamma(a + 1), so b below is q Gamma(a), the unnormalised upper tail. Its size decides
    // which approximation holds.
    g = gammaFunction(a + 1.0e0);
    qg = q * g;
    if (qg == 0.0e0) {
        x = machineParameter(3);
        ierr = kInvGammaUncertain;
        return Refine::None;
    }
    b = qg / a;
    // From the leading terms of P's series, for q not small against a.
    auto seriesStart = [&]() {
        // The leading term is P = x^a / Gamma(a + 1), solved for x. For p above 0.9, ln p is taken
        // from q to keep its digits. When b q is tiny, ln p is about -q and ln Gamma(a + 1) about
        // -c a, which gives exp(-(q / a + c)).
        if (b * q > 1.e-8) {
            if (p <= 0.9e0)
                xn = std::exp(std::log(p * g) / a);
            else
                xn = std::exp((lnOnePlus(-q) + lnGammaOnePlus(a)) / a);
        } else {
            xn = std::exp(-(q / a + c));
        }
        if (xn == 0.0e0) {
            ierr = kInvGammaQOverATooLarge;
            return Refine::None;
        }
        // Brings in the next term of the series as a correction factor: x is divided by 1 - x / (a
        // + 1).
        t = 0.5e0 + (0.5e0 - xn / (a + 1.0e0));
        xn /= t;
        return Refine::Either;
    };
    if (qg > 0.6e0 * a)
        return seriesStart();
    if (a >= 0.30e0 || b < 0.35e0) {
        if (b >= 0.45e0)
            return seriesStart();
        if (b == 0.0e0) {
            x = machineParameter(3);
            ierr = kInvGammaUncertain;
            return Refine::None;
        }
        // For a small upper tail, x + (1 - a) ln x is close to y = -ln b. The branches below solve
        // that with more terms as b shrinks, and at 1e-28 or less, with iop = 1, the series result
        // is final without refinement.
        y = -std::log(b);
        s = 0.5e0 + (0.5e0 - a);
        z = std::log(y);
        t = y - s * z;
        if (b < 0.15e0) {
            if (b <= 0.01e0) {
                xn = largeYStart(a, s, y, z);
                if (b > bmin[iop - 1])
                    return Refine::Upper;
                x = xn;
                return Refine::None;
            }
            u = ((t + 2.0e0 * (3.0e0 - a)) * t + (2.0e0 - a) * (3.0e0 - a)) / ((t + (5.0e0 - a)) * t + 2.0e0);
            xn = y - s * std::log(t) - std::log(u);
            return Refine::Upper;
        }
        xn = y - s * std::log(t) - std::log(1.0e0 + s / (t + 1.0e0));
        return Refine::Upper;
    }
    // For small a, b is near -c - ln x + x, so x solves x = t e^x with t = e^-(b + c). The two
    // lines after this one iterate that equation from x = t.
    t = std::exp(-(b + c));
    u = t * std::exp(t);
    xn = t * std::exp(u);
    return Refine::Either;
}

// Initial approximation for a > 1: a normal-quantile start expanded for the
// gamma, then refined by the published series for either tail. x may be set on
// the way and is read again, as published.
Refine largeShapeStart(double a, double p, double q, int iop, double& xn, double& x)
{
    static const double a0 = 3.31125922108741e0;
    static const double a1 = 11.6616720288968e0;
    static const double a2 = 4.28342155967104e0;
    static const double a3 = .213623493715853e0;
    static const double b1 = 6.61053765625462e0;
    static const double b2 = 6.40691597760039e0;
    static const double b3 = 1.27364489782223e0;
    static const double b4 = .036117081018842e0;
    static const double ln10 = 2.302585e0;
    static const double amin[2] = {500.0e0, 100.0e0};
    static const double dmin[2] = {1.e-06, 1.e-04};
    static const double emin[2] = {2.e-03, 6.e-03};
    double ap1, ap2, ap3, apn, d, rta, s, s2, sum, t, w, y;
    if (q <= 0.5e0)
        w = std::log(q);
    else
        w = std::log(p);
    // Rational approximation of the normal quantile for the tail whose log is w. It is found as a
    // positive distance and negated when q > 0.5, because the point then lies below the median.
    t = std::sqrt(-(2.0e0 * w));
    s = t - (((a3 * t + a2) * t + a1) * t + a0) / ((((b4 * t + b3) * t + b2) * t + b1) * t + 1.0e0);
    if (q > 0.5e0)
        s = -s;
    rta = std::sqrt(a);
    s2 = s * s;
    // Expands the quantile around a in powers of 1 / sqrt(a), starting from mean a and standard
    // deviation sqrt(a). Far in the lower tail the sum can turn negative, hence the clamp to 0.
    xn = a + s * rta + (s2 - 1.0e0) / 3.0e0 + s * (s2 - 7.0e0) / (36.0e0 * rta) -
         ((3.0e0 * s2 + 7.0e0) * s2 - 16.0e0) / (810.0e0 * a) +
         s * ((9.0e0 * s2 + 256.0e0) * s2 - 433.0e0) / (38880.0e0 * a * rta);
    xn = std::fmax(xn, 0.0e0);
    // For a of at least 500 with iop = 1, a start within 1e-6 of a in relative terms is already
    // final; x has been set for that return.
    if (a >= amin[iop - 1]) {
        x = xn;
        d = 0.5e0 + (0.5e0 - x / a);
        if (std::fabs(d) <= dmin[iop - 1])
            return Refine::None;
    }
    if (p <= 0.5e0) {
        ap1 = a + 1.0e0;
        if (xn > 0.70e0 * ap1)
            return Refine::Lower;
        // In this branch w was ln p, so it becomes ln(p Gamma(a + 1)). The quantile then satisfies
        // a ln x = w + x - ln(1 + x / (a + 1) + ...), and the four assignments to x below iterate
        // that with one more series term in the last. A very small result needs no refinement.
        w += lnGammaCore(ap1);
        bool series = xn > 0.15e0 * ap1;
        if (!series) {
            ap2 = a + 2.0e0;
            ap3 = a + 3.0e0;
            x = std::exp((w + x) / a);
            x = std::exp((w + x - std::log(1.0e0 + x / ap1 * (1.0e0 + x / ap2))) / a);
            x = std::exp((w + x - std::log(1.0e0 + x / ap1 * (1.0e0 + x / ap2))) / a);
            x = std::exp((w + x - std::log(1.0e0 + x / ap1 * (1.0e0 + x / ap2 * (1.0e0 + x / ap3)))) / a);
            xn = x;
            series = xn > 1.e-2 * ap1;
            if (!series)
                return xn <= emin[iop - 1] * ap1 ? Refine::None : Refine::Lower;
        }
        apn = ap1;
        t = xn / apn;
        sum = 1.0e0 + t;
        // Sums the same series to about 1e-4, which is enough for a starting value.
        for (int terms = 0; terms < kMaxTerms; ++terms) {
            apn += 1.0e0;
            t *= xn / apn;
            sum += t;
            if (!(t > 1.e-4))
                break;
        }
        t = w - std::log(sum);
        xn = std::exp((xn + t) / a);
        // One Newton step on a ln x - x = t; its derivative in ln x is a - x.
        xn *= 1.0e0 - (a * std::log(xn) - xn - t) / (a - xn);
        return Refine::Lower;
    }
    if (xn < 3.0e0 * a)
        return Refine::Upper;
    // Here w is ln q, so y is -ln(q Gamma(a)), the large quantity that x follows in the far upper
    // tail.
    y = -(w + lnGammaCore(a));
    d = std::fmax(2.0e0, a * (a - 1.0e0));
    if (y < ln10 * d) {
        t = a - 1.0e0;
        // Iterates x = y + (a - 1) ln x - ln(1 - (a - 1) / (x + 1)) twice from the normal start.
        // When y is large compared with a (a - 1), the direct series in 1 / y is used instead.
        xn = y + t * std::log(xn) - lnOnePlus(-(t / (xn + 1.0e0)));
        xn = y + t * std::log(xn) - lnOnePlus(-(t / (xn + 1.0e0)));
        return Refine::Upper;
    }
    xn = largeYStart(a, 1.0e0 - a, y, std::log(y));
    return Refine::Upper;
}

} // namespace

// Finds x with P(a, x) = p and Q(a, x) = q. Both tails are passed so that a tiny one keeps its
// digits. A positive x0 replaces the computed start. On return ierr is 0 or the number of
// refinement steps for success, and negative for failure.
void inverseIncompleteGamma(double a, double& x, double x0, double p, double q, int& ierr)
{
    static const double eps0[2] = {1.e-10, 1.e-08};
    const double e = machineParameter(1);
    const double xmin = machineParameter(2);
    const double xmax = machineParameter(3);
    x = 0.0e0;
    if (a <= 0.0e0) {
        ierr = kInvGammaBadShape;
        return;
    }
    // The tails must add to 1 within 2^-52, so a caller should derive one from the other and not
    // round them separately.
    const double t = p + q - 1.e0;
    if (std::fabs(t) > e) {
        ierr = kInvGammaBadSum;
        return;
    }
    ierr = 0;
    if (p == 0.0e0)
        return;
    if (q == 0.0e0) {
        x = xmax;
        return;
    }
    // Solves q = e^-x directly. For q near 1 the answer comes from p: p = 1e-20 gives x = 1e-20,
    // while q has rounded to 1 and -ln q would be 0.
    if (a == 1.0e0) {
        // The exponential distribution.
        if (q >= 0.9e0)
            x = -lnOnePlus(-p);
        else
            x = -std::log(q);
        return;
    }
    // Above amax the iteration stops once x/a is 1 to working precision.
    const double amax = 0.4e-10 / (e * e);
    const int iop = e > 1.e-10 ? 2 : 1;
    const double eps = eps0[iop - 1];
    double xn = x0;
    Refine next;
    if (x0 > 0.0e0)
        next = Refine::Either; // the caller's start value
    else if (a > 1.0e0)
        next = largeShapeStart(a, p, q, iop, xn, x);
    else
        next = smallShapeStart(a, p, q, iop, xn, x, ierr);
    if (next == Refine::None)
        return;
    // Where the start has no preference, the smaller tail is refined, because a relative match
    // there fixes x more sharply.
    if (next == Refine::Either)
        next = p > 0.5e0 ? Refine::Upper : Refine::Lower;
    schroderIteration(next == Refine::Lower, a, p, q, xn, xmin, amax, eps, x, ierr);
}

void cumGamma(double x, double a, double& cum, double& ccum)
{
    // Points at or below zero carry no probability, and answering here keeps a negative x from
    // reaching incompleteGammaRatio, which would refuse it.
    if (x <= 0.0e0) {
        cum = 0.0e0;
        ccum = 1.0e0;
        return;
    }
    incompleteGammaRatio(a, x, cum, ccum, 0);
}

void cdfGamma(int which, double& p, double& q, double& x, double& shape, double& rate,
              int& status, double& bound)
{
    // Mode 1 computes p and q from x, and mode 2 computes x from p and q. The value being solved
    // for is exempt from the checks; the first check that fails ends the call with its status,
    // such as -4 for a negative x, and leaves the results alone.
    if (refuseMode(which, status, bound))
        return;
    if (which != 1 && (refuseProbability(p, true, -2, status, bound) ||
                       refuseProbability(q, false, -3, status, bound)))
        return;
    if (which != 2 && x < 0.0e0) {
        bound = 0.0e0;
        status = -4;
        return;
    }
    if (which != 3 && refuseNonPositive(shape, -5, status, bound))
        return;
    if (which != 4 && refuseNonPositive(rate, -6, status, bound))
        return;
    if (which != 1 && refuseSumNotOne(p, q, 3, status, bound))
        return;
    status = 0;
    if (which == 1) {
        // rate multiplies x, so the incomplete gamma ratio sees a unit-scale variable.
        cumGamma(x * rate, shape, p, q);
        // A refused ratio arrives as P = 2. No probability exceeds 1, so 1.5 separates the two
        // cases without an exact comparison.
        if (p > 1.5e0)
            status = 10;
        return;
    }
    if (which == 2) {
        double xx = 0.0;
        int ierr = 0;
        // A start of -1 makes the inverse compute its own. The answer is for rate 1 and is then
        // divided by rate: shape 1, rate 2 and q = 0.5 give xx = 0.693 and x = 0.347. On failure x
        // keeps its old value.
        inverseIncompleteGamma(shape, xx, -1.0e0, p, q, ierr);
        if (ierr < 0) {
            status = 10;
            return;
        }
        x = xx / rate;
        return;
    }
    // Modes 3 (shape) and 4 (rate) are not needed here.
    status = -1;
    bound = 4.0e0;
}

} // namespace specfun
} // namespace velmora
