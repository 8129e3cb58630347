// Incomplete beta ratio (Didonato and Morris, ACM TOMS 18, Algorithm 708, 1992)
// with its series, continued fraction and asymptotic expansions, and the driver
// that inverts it with the bracketing zero finder. Published coefficients,
// thresholds and series lengths throughout.
#include "probdist/DistributionRoutines.hpp"
#include "probdist/ZeroFinder.hpp"

#include <cmath>

namespace velmora {
namespace specfun {


namespace {

// delta(b) - delta(a + b) of the Stirling series' remainder delta, given
// ratio = a / (a + b) and x = b / (a + b); s_n = (1 - x^n) / (1 - x).
double stirlingDifference(double b, double ratio, double x)
{
    // Term n of delta(b) - delta(a + b) is c[n] / b^(2n+1) * (1 - x^(2n+1)), because b / (a + b) =
    // x. As 1 - x = ratio, that bracket is ratio times the matching s, so ratio is multiplied in
    // once at the end and two nearly equal deltas are never subtracted.
    const double* c = kStirling;
    double s11, s3, s5, s7, s9, t, w, x2;
    x2 = x * x;
    // For x = 0.5: s3 = 1 + 0.5 + 0.25 = 1.75, which is (1 - 0.125) / 0.5; s5 = 1 + 0.5 + 0.25 *
    // 1.75 = 1.9375.
    s3 = 1.0e0 + (x + x2);
    s5 = 1.0e0 + (x + x2 * s3);
    s7 = 1.0e0 + (x + x2 * s5);
    s9 = 1.0e0 + (x + x2 * s7);
    s11 = 1.0e0 + (x + x2 * s9);
    t = std::pow(1.0e0 / b, 2.0);
    w = ((((c[5] * s11 * t + c[4] * s9) * t + c[3] * s7) * t + c[2] * s5) * t + c[1] * s3) * t +
        c[0];
    w *= ratio / b;
    return w;
}

} // namespace

// Returns ln(Gamma(b) / Gamma(a + b)) from the Stirling series. The arguments are not
// interchangeable: the second must be the large one, and the callers here pass at least 8 for it.
// With the logarithms combined, the value is w - (a + b - 0.5) * ln(1 + a / b) - a * (ln b - 1).
double lnGammaRatioLarge(double a, double b)
{
    double c, d, h, u, v, w, x;
    // Both branches give c = a / (a + b) and x = b / (a + b); dividing the smaller by the larger
    // keeps h at most 1.
    if (a > b) {
        h = b / a;
        c = 1.0e0 / (1.0e0 + h);
        x = h / (1.0e0 + h);
        d = a + (b - 0.5e0);
    } else {
        h = a / b;
        c = h / (1.0e0 + h);
        x = 1.0e0 / (1.0e0 + h);
        d = b + (a - 0.5e0);
    }
    w = stirlingDifference(b, c, x);
    u = d * lnOnePlus(a / b);
    v = a * (std::log(b) - 1.0e0);
    // Takes off the smaller of u and v first, which limits the rounding error in the small
    // correction w.
    if (u > v)
        return w - v - u;
    return w - u - v;
}

// Returns delta(a0) + delta(b0) - delta(a0 + b0), the Stirling remainder of ln B(a0, b0). The
// argument order does not matter. The larger argument is paired with the sum in
// stirlingDifference, where cancellation would be worst, and the smaller one's series is summed
// directly. The callers here use it with both arguments at least 8.
double stirlingCorrectionSum(double a0, double b0)
{
    double a, b, h, t, w;
    a = std::fmin(a0, b0);
    b = std::fmax(a0, b0);
    h = a / b;
    w = stirlingDifference(b, h / (1.0e0 + h), 1.0e0 / (1.0e0 + h));
    const double* c = kStirling;
    t = std::pow(1.0e0 / a, 2.0);
    return (((((c[5] * t + c[4]) * t + c[3]) * t + c[2]) * t + c[1]) * t + c[0]) / a + w;
}

// ln Gamma(a + b) for a and b both between 1 and 2. The branches shift the argument so that
// lnGammaOnePlus is called between 0.25 and 1.25. For a = b = 2, x = 2 and the last branch gives
// ln Gamma(2) + ln(2 * 3) = ln 6 = ln Gamma(4).
double lnGammaSum(double a, double b)
{
    const double x = a + b - 2.e0;
    if (x <= 0.25e0)
        return lnGammaOnePlus(1.0e0 + x);
    if (x <= 1.25e0)
        return lnGammaOnePlus(x) + lnOnePlus(x);
    return lnGammaOnePlus(x - 1.0e0) + std::log(x * (1.0e0 + x));
}

// ln B(a0, b0), symmetric in its arguments, which are sorted so that a <= b. The smaller shape
// picks the path: Stirling from 8 up, stepwise reduction from 1 to 8, and direct log gammas below
// 1.
double lnBeta(double a0, double b0)
{
    static const double e = .918938533204673e0; // ln sqrt(2 pi)
    double a, b, c, h, u, v, w, z;
    int i, n;
    a = std::fmin(a0, b0);
    b = std::fmax(a0, b0);
    if (a >= 8.0e0) {
        w = stirlingCorrectionSum(a, b);
        h = a / b;
        c = h / (1.0e0 + h);
        u = -((a - 0.5e0) * std::log(c));
        v = b * lnOnePlus(h);
        if (u > v)
            return -(0.5e0 * std::log(b)) + e + w - v - u;
        return -(0.5e0 * std::log(b)) + e + w - u - v;
    }
    if (a >= 1.0e0) {
        if (a > 2.0e0) {
            if (b > 1000.0e0) {
                // Reduce a to (1, 2] against a large b.
                n = int(a - 1.0e0);
                // Each factor a / (a + b) is split into a / (1 + a / b) and 1 / b. The n divisions
                // by b are taken as n * log(b) afterwards, so a huge b cannot make the product
                // underflow.
                w = 1.0e0;
                for (i = 1; i <= n; i++) {
                    a -= 1.0e0;
                    w *= a / (1.0e0 + a / b);
                }
                return std::log(w) - double(n) * std::log(b) + (lnGammaCore(a) + lnGammaRatioLarge(a, b));
            }
            // Reduce a to (1, 2].
            n = int(a - 1.0e0);
            // Uses B(a, b) = B(a - 1, b) * (a - 1) / (a + b - 1). For a = 3.5, n = 2: the factors
            // use a = 2.5 and then 1.5, and 1.5 is left.
            w = 1.0e0;
            for (i = 1; i <= n; i++) {
                a -= 1.0e0;
                h = a / b;
                w *= h / (1.0e0 + h);
            }
            w = std::log(w);
            if (b >= 8.0e0)
                return w + lnGammaCore(a) + lnGammaRatioLarge(a, b);
        } else {
            if (b <= 2.0e0)
                return lnGammaCore(a) + lnGammaCore(b) - lnGammaSum(a, b);
            // No reduction of a was needed, so its log factor is 0 and the shared code below still
            // applies.
            w = 0.0e0;
            if (!(b < 8.0e0))
                return lnGammaCore(a) + lnGammaRatioLarge(a, b);
        }
        // Reduce b to (1, 2] when b < 8.
        n = int(b - 1.0e0);
        // a must be reduced before this point: the factors use its final value, and lnGammaSum
        // needs both shapes between 1 and 2.
        z = 1.0e0;
        for (i = 1; i <= n; i++) {
            b -= 1.0e0;
            z *= b / (a + b);
        }
        return w + std::log(z) + (lnGammaCore(a) + (lnGammaCore(b) - lnGammaSum(a, b)));
    }
    // a < 1
    if (b >= 8.0e0)
        return lnGammaCore(a) + lnGammaRatioLarge(a, b);
    return lnGammaCore(a) + (lnGammaCore(b) - lnGammaCore(a + b));
}

namespace {

// 1 / Gamma(1 + a + b) for a + b <= 2.
double reciprocalGammaOnePlusSum(double a, double b)
{
    // reciprocalGammaMinusOne(u) is 1 / Gamma(1 + u) - 1. For a sum above 1 one step of the gamma
    // recurrence comes first: a sum of 1.5 gives u = 0.5 and 1 / (1.5 * Gamma(1.5)) = 1 /
    // Gamma(2.5).
    const double apb = a + b;
    if (apb > 1.0e0) {
        const double u = a + b - 1.e0;
        return (1.0e0 + reciprocalGammaMinusOne(u)) / apb;
    }
    return 1.0e0 + reciprocalGammaMinusOne(apb);
}

// ln Gamma(1 + a0) plus the log of the product that reduces b0 by whole steps
// to (1, 2]; b0 comes back reduced. For a0 < 1 < b0 < 8.
double lnGammaOnePlusReducing(double a0, double& b0)
{
    double u = lnGammaOnePlus(a0);
    // For b0 = 4.5, n = 3 and b0 passes through 3.5 and 2.5 to 1.5. The caller must go on with
    // this reduced b0, since the returned log already holds the factors taken out.
    const int n = int(b0 - 1.0e0);
    if (n >= 1) {
        double c = 1.0e0;
        for (int i = 1; i <= n; i++) {
            b0 -= 1.0e0;
            c *= b0 / (a0 + b0);
        }
        u = std::log(c) + u;
    }
    return u;
}

// x^a y^b / B(a, b) or, scaled, e^mu times it. The two published routines
// differ only in how the exponential is taken.
double powerTerm(bool scaled, int mu, double a, double b, double x, double y)
{
    static const double const_ = .398942280401433e0; // 1 / sqrt(2 pi)
    auto ex = [&](double z) { return scaled ? expOfSum(mu, z) : std::exp(z); };
    double a0, b0, c, e, h, lambda, lnx, lny, u, v, x0, y0, z, result;

    // Only the unscaled form tests for zero here; incompleteBetaRatio has dealt with x = 0 and y =
    // 0 before the scaled form is reached.
    if (!scaled && (x == 0.0e0 || y == 0.0e0))
        return 0.0e0;
    a0 = std::fmin(a, b);
    if (a0 >= 8.0e0) {
        // Both shapes large: expand about the mode.
        if (a > b) {
            // x0 = a / (a + b) and y0 = b / (a + b). With x + y = 1 both lambda formulas equal (a
            // + b) * (x0 - x); each branch uses the variable whose expected value is the smaller,
            // to lose fewer digits.
            h = b / a;
            x0 = 1.0e0 / (1.0e0 + h);
            y0 = h / (1.0e0 + h);
            lambda = (a + b) * y - b;
        } else {
            h = a / b;
            x0 = h / (1.0e0 + h);
            y0 = 1.0e0 / (1.0e0 + h);
            lambda = a - (a + b) * x;
        }
        // Here x / x0 = 1 + e, so u = e - ln(1 + e). Near e = 0 that difference cancels almost
        // wholly, hence the special function for |e| up to 0.6; v does the same for y.
        e = -(lambda / a);
        if (std::fabs(e) > 0.6e0)
            u = e - std::log(x / x0);
        else
            u = xMinusLnOnePlusX(e);
        e = lambda / b;
        if (std::fabs(e) > 0.6e0)
            v = e - std::log(y / y0);
        else
            v = xMinusLnOnePlusX(e);
        z = ex(-(a * u + b * v));
        return const_ * std::sqrt(b * x0) * z * std::exp(-stirlingCorrectionSum(a, b));
    }
    // The log of a value near 1 is taken from its small complement, which still holds the digits
    // that the value itself has rounded away.
    if (x <= 0.375e0) {
        lnx = std::log(x);
        lny = lnOnePlus(-x);
    } else if (y <= 0.375e0) {
        lnx = lnOnePlus(-y);
        lny = std::log(y);
    } else {
        lnx = std::log(x);
        lny = std::log(y);
    }
    z = a * lnx + b * lny;
    if (a0 >= 1.0e0) {
        z -= lnBeta(a, b);
        return ex(z);
    }
    // a < 1 or b < 1
    b0 = std::fmax(a, b);
    if (b0 >= 8.0e0) {
        u = lnGammaOnePlus(a0) + lnGammaRatioLarge(a0, b0);
        return a0 * ex(z - u);
    }
    if (b0 > 1.0e0) {
        u = lnGammaOnePlusReducing(a0, b0);
        z -= u;
        // b0 was between 1 and 2. One less turns Gamma(b0) into Gamma(1 + b0) and Gamma(a0 + b0)
        // into Gamma(1 + a0 + b0), the forms the two helpers take, and keeps a0 + b0 within their
        // limit of 2.
        b0 -= 1.0e0;
        return a0 * ex(z) * (1.0e0 + reciprocalGammaMinusOne(b0)) / reciprocalGammaOnePlusSum(a0, b0);
    }
    // b0 <= 1
    result = ex(z);
    if (result == 0.0e0)
        return result;
    z = reciprocalGammaOnePlusSum(a, b);
    c = (1.0e0 + reciprocalGammaMinusOne(a)) * (1.0e0 + reciprocalGammaMinusOne(b)) / z;
    // 1 / B(a, b) is c * a * b / (a + b), and a0 / (1 + a0 / b0) is that last quotient. For a = b
    // = 1, c = 2 and the factor is 2 / 2 = 1, as B(1, 1) = 1.
    return result * (a0 * c) / (1.0e0 + a0 / b0);
}

} // namespace

double betaPowerTerm(double a, double b, double x, double y)
{
    return powerTerm(false, 0, a, b, x, y);
}

double scaledBetaPowerTerm(int mu, double a, double b, double x, double y)
{
    return powerTerm(true, mu, a, b, x, y);
}

// The upper part 1 - I_x(a, b) for an a so tiny that only the term linear in a matters. It is
// chosen when a < min(eps, eps * b) and b * x <= 1, with x at most 0.5.
double betaSeriesTinyA(double a, double b, double x, double eps)
{
    static const double g = .577215664901533e0;
    double aj, bx, c, j, s, t, tol;
    bx = b * x;
    t = x - bx;
    // For a very large b, digamma(b) equals ln b to working accuracy, so it is merged into
    // log(bx).
    if (b * eps <= 2.e-2)
        c = std::log(x) + digamma(b) + g + t;
    else
        c = std::log(bx) + g + t;
    // The result is proportional to c + s, so terms are measured against the leading part c.
    tol = 5.0e0 * eps * std::fabs(c);
    j = 1.0e0;
    s = 0.0e0;
    int terms = 0;
    do {
        j += 1.0e0;
        t *= x - bx / j;
        aj = t / j;
        s += aj;
    } while (std::fabs(aj) > tol && ++terms < kMaxTerms);
    return -(a * (c + s));
}

// I_x(a, b) for b < min(eps, eps * a) and x at most 0.5, as b / a * x^a * (1 + a * sum of x^n / (a
// + n)). For a = 1, x = 0.5 the bracket is 1 + 0.25 + 0.0833 + ... = 1.386, giving 0.693 * b,
// which is -b * ln(1 - x).
double betaSeriesTinyB(double a, double b, double x, double eps)
{
    double an, c, s, t, tol, result;
    result = 1.0e0;
    // For a smaller a, x^a is 1 to working accuracy and stays at the initial value.
    if (a > 1.e-3 * eps) {
        result = 0.0e0;
        t = a * std::log(x);
        // Below this limit exp would underflow, so the answer is 0 at once.
        if (t < largestExpArgument(1))
            return result;
        result = std::exp(t);
    }
    // 1/B(a, b) = b here.
    result = b / a * result;
    tol = eps / a;
    an = a + 1.0e0;
    t = x;
    s = t / an;
    int terms = 0;
    do {
        an += 1.0e0;
        t = x * t;
        c = t / an;
        s += c;
    } while (std::fabs(c) > tol && ++terms < kMaxTerms);
    result *= 1.0e0 + a * s;
    return result;
}

// I_x(a, b) as x^a / (a * B(a, b)) times 1 + a * sum. The leading factor is formed in four ways by
// the size of the shapes, because B(a, b) needs different helpers for each; the series after it is
// common to them.
double betaPowerSeries(double a, double b, double x, double eps)
{
    double a0, apb, b0, c, n, sum, tol, u, w, z, result;
    result = 0.0e0;
    if (x == 0.0e0)
        return result;
    // The factor x^a / (a B(a, b)).
    a0 = std::fmin(a, b);
    if (a0 >= 1.0e0) {
        z = a * std::log(x) - lnBeta(a, b);
        result = std::exp(z) / a;
    } else {
        b0 = std::fmax(a, b);
        if (b0 >= 8.0e0) {
            // a0 < 1, b0 >= 8
            u = lnGammaOnePlus(a0) + lnGammaRatioLarge(a0, b0);
            z = a * std::log(x) - u;
            result = a0 / a * std::exp(z);
        } else if (b0 > 1.0e0) {
            // a0 < 1, 1 < b0 < 8
            u = lnGammaOnePlusReducing(a0, b0);
            z = a * std::log(x) - u;
            b0 -= 1.0e0;
            result = std::exp(z) * (a0 / a) * (1.0e0 + reciprocalGammaMinusOne(b0)) /
                     reciprocalGammaOnePlusSum(a0, b0);
        } else {
            // a0 < 1, b0 <= 1
            result = std::pow(x, a);
            if (result == 0.0e0)
                return result;
            apb = a + b;
            z = reciprocalGammaOnePlusSum(a, b);
            c = (1.0e0 + reciprocalGammaMinusOne(a)) * (1.0e0 + reciprocalGammaMinusOne(b)) / z;
            result *= c * (b / apb);
        }
    }
    // With a this small, a * sum cannot change the factor 1 + a * sum.
    if (result == 0.0e0 || a <= 0.1e0 * eps)
        return result;
    // The series.
    sum = n = 0.0e0;
    c = 1.0e0;
    // The sum is multiplied by a and added to 1, so an error of eps / a in it costs eps in the
    // result.
    tol = eps / a;
    int terms = 0;
    do {
        n += 1.0e0;
        // The bracket is 1 - b / n, split to protect its last digits. A whole-number b makes c
        // zero at n = b and ends the series exactly: for b = 1 the first term is 0 and the result
        // is x^a.
        c *= (0.5e0 + (0.5e0 - b / n)) * x;
        w = c / (a + n);
        sum += w;
    } while (std::fabs(w) > tol && ++terms < kMaxTerms);
    result *= 1.0e0 + a * sum;
    return result;
}

// I_x(a, b) - I_x(a + n, b) for a whole n of at least 1, as a sum of n positive terms, each found
// from the one before. incompleteBetaRatio uses it to move a shape by whole steps into the range
// of another method.
double betaRatioDifference(double a, double b, double x, double y, int n, double eps)
{
    double ap1, apb, d, l, r, t, w, result;
    int i, k, kp1, mu, nm1;
    apb = a + b;
    ap1 = a + 1.0e0;
    mu = 0;
    d = 1.0e0;
    // In this case the first term may underflow though later ones grow. The sum therefore starts
    // at d = e^-mu and scaledBetaPowerTerm supplies the matching e^mu; the two must use the same
    // mu.
    if (n != 1 && a >= 1.0e0 && apb >= 1.1e0 * ap1) {
        mu = int(std::fabs(largestExpArgument(1)));
        k = int(largestExpArgument(0));
        if (k < mu)
            mu = k;
        t = mu;
        d = std::exp(-t);
    }
    result = scaledBetaPowerTerm(mu, a, b, x, y) / a;
    if (n == 1 || result == 0.0e0)
        return result;
    nm1 = n - 1;
    w = d;
    // The terms grow up to index k, then shrink; only the shrinking ones may stop early.
    k = 0;
    if (b > 1.0e0) {
        if (y > 1.e-4) {
            // The ratio of term i to the one before, (apb + i - 1) / (ap1 + i - 1) * x, exceeds 1
            // while i < r. For a = 2, b = 10, x = y = 0.5, r = 9 - 2 = 7: at i = 7 the ratio is 18
            // / 9 * 0.5 = 1. A test for small terms before that index could stop too soon.
            r = (b - 1.0e0) * x / y - a;
            if (!(r < 1.0e0)) {
                k = nm1;
                t = nm1;
                if (r < t)
                    k = int(r);
            }
        } else {
            // For a y near 0 the quotient x / y is avoided and no term may end the sum early.
            k = nm1;
        }
        for (i = 1; i <= k; i++) {
            l = i - 1;
            d = (apb + l) / (ap1 + l) * x * d;
            w += d;
        }
    }
    kp1 = k + 1;
    for (i = kp1; i <= nm1; i++) {
        l = i - 1;
        d = (apb + l) / (ap1 + l) * x * d;
        w += d;
        if (d <= eps * w)
            break;
    }
    result *= w;
    return result;
}

// I_x(a, b) as the power term times a continued fraction, for a and b above 1. lambda must be (a +
// b) * y - b and not negative, meaning x is at or below a / (a + b); incompleteBetaRatio swaps the
// tails to arrange this.
double betaContinuedFraction(double a, double b, double x, double y, double lambda, double eps)
{
    double alpha, an, anp1, beta, bn, bnp1, c, c0, c1, e, n, p, r, r0, s, t, w, yp1, result;
    result = betaPowerTerm(a, b, x, y);
    if (result == 0.0e0)
        return result;
    c = 1.0e0 + lambda;
    c0 = b / a;
    c1 = 1.0e0 + 1.0e0 / a;
    yp1 = y + 1.0e0;
    n = 0.0e0;
    p = 1.0e0;
    s = a + 1.0e0;
    an = 0.0e0;
    bn = anp1 = 1.0e0;
    bnp1 = c / c1;
    r = c1 / c;
    for (int terms = 0; terms < kMaxTerms; ++terms) {
        n += 1.0e0;
        t = n / a;
        w = n * (b - n) * x;
        e = a / s;
        alpha = p * (p + c0) * e * e * (w * x);
        e = (1.0e0 + t) / (c1 + t + t);
        beta = n + w / s + e * (c + n * yp1);
        p = 1.0e0 + t;
        s += 2.0e0;
        // Update an, bn, anp1 and bnp1.
        t = alpha * an + beta * anp1;
        an = anp1;
        anp1 = t;
        t = alpha * bn + beta * bnp1;
        bn = bnp1;
        bnp1 = t;
        r0 = r;
        r = anp1 / bnp1;
        if (!(std::fabs(r - r0) > eps * r)) // also ends on NaN
            break;
        // Rescale.
        an /= bnp1;
        bn /= bnp1;
        anp1 = r;
        bnp1 = 1.0e0;
    }
    result *= r;
    return result;
}

// Adds I_x(a, b) to w, for a large a (above 15 at the calls here) and b at most 1. w is input as
// well as output: it must hold a partial result or 0 on entry. When ierr becomes 1, w is left as
// it was.
void betaAsymptoticLargeA(double a, double b, double x, double y, double& w, double eps, int& ierr)
{
    double bm1, bp2n, cn, coef, dj, j, l, lnx, n2, nu, p, q, r, s, sum, t, t2, u, v, z;
    double c[30], d[30];
    int i, n, nm1;
    bm1 = b - 0.5e0 - 0.5e0;
    nu = a + 0.5e0 * bm1;
    if (y > 0.375e0)
        lnx = std::log(x);
    else
        lnx = lnOnePlus(-y);
    z = -(nu * lnx);
    if (b * z == 0.0e0) {
        ierr = 1;
        return;
    }
    // r = e^-z z^b / Gamma(b)
    r = b * (1.0e0 + reciprocalGammaMinusOne(b)) * std::exp(b * std::log(z));
    r *= std::exp(a * lnx) * std::exp(0.5e0 * bm1 * lnx);
    u = lnGammaRatioLarge(b, a) + b * std::log(nu);
    u = r * std::exp(-u);
    if (u == 0.0e0) {
        ierr = 1;
        return;
    }
    incompleteGammaSmallA(b, z, r, p, q, eps);
    v = 0.25e0 * std::pow(1.0e0 / nu, 2.0);
    t2 = 0.25e0 * lnx * lnx;
    // l is the w passed in, measured in units of u, so the stopping test below compares a term
    // with the whole total and not just with this expansion.
    l = w / u;
    j = q / r;
    sum = j;
    t = cn = 1.0e0;
    n2 = 0.0e0;
    for (n = 1; n <= 30; n++) {
        bp2n = b + n2;
        j = (bp2n * (bp2n + 1.0e0) * j + (z + bp2n + 1.0e0) * t) * v;
        n2 += 2.0e0;
        t *= t2;
        cn /= n2 * (n2 + 1.0e0);
        c[n - 1] = cn;
        s = 0.0e0;
        if (n != 1) {
            nm1 = n - 1;
            coef = b - double(n);
            // d[n - 1] is built from the c and d values before it, so they are kept in arrays;
            // their 30 entries match the loop limit.
            for (i = 1; i <= nm1; i++) {
                s += coef * c[i - 1] * d[n - i - 1];
                coef += b;
            }
        }
        d[n - 1] = bm1 * cn + s / double(n);
        dj = d[n - 1] * j;
        sum += dj;
        // The sum stands for a positive quantity, so a value of 0 or less means the expansion has
        // failed.
        if (sum <= 0.0e0) {
            ierr = 1;
            return;
        }
        if (std::fabs(dj) <= eps * (sum + l))
            break;
    }
    ierr = 0;
    w += u * sum;
}

// I_x(a, b) for two large shapes with x close to a / (a + b). The method choice sends it shapes
// above 100 and a lambda from 0 to 3 percent of the smaller one.
double betaAsymptoticLargeAB(double a, double b, double lambda, double eps)
{
    static const double e0 = 1.12837916709551e0;
    static const double e1 = .353553390593274e0;
    // Must stay even. The loop takes two terms per pass and fills entry n + 1, so the arrays need
    // num + 1 = 21 places.
    static const int num = 20;
    double bsum, dsum, f, h, h2, hn, j0, j1, r, r0, r1, s, sum, t, t0, t1, u, w, w0, z, z0, z2, zn,
        znm1;
    double a0[21], b0[21], c[21], d[21];
    int i, im1, imj, j, m, mm1, mmj, n, np1;

    // Keeps h, the smaller shape over the larger, at most 1, so its powers below do not grow.
    if (a < b) {
        h = a / b;
        r0 = 1.0e0 / (1.0e0 + h);
        r1 = (b - a) / b;
        w0 = 1.0e0 / std::sqrt(a * (1.0e0 + h));
    } else {
        h = b / a;
        r0 = 1.0e0 / (1.0e0 + h);
        r1 = (b - a) / a;
        w0 = 1.0e0 / std::sqrt(b * (1.0e0 + h));
    }
    // f is 0 at x = a / (a + b) and grows away from it. Once e^-f underflows the result is 0 and
    // the expansion is skipped.
    f = a * xMinusLnOnePlusX(-(lambda / a)) + b * xMinusLnOnePlusX(lambda / b);
    t = std::exp(-f);
    if (t == 0.0e0)
        return 0.0e0;
    z0 = std::sqrt(f);
    z = 0.5e0 * (z0 / e1);
    z2 = f + f;
    a0[0] = 2.0e0 / 3.0e0 * r1;
    c[0] = -(0.5e0 * a0[0]);
    d[0] = -c[0];
    j0 = 0.5e0 / e0 * complementaryErrorFunction(1, z0);
    j1 = e1;
    sum = j0 + d[0] * w0 * j1;
    s = 1.0e0;
    h2 = h * h;
    hn = 1.0e0;
    w = w0;
    znm1 = z;
    zn = z2;
    for (n = 2; n <= num; n += 2) {
        hn = h2 * hn;
        a0[n - 1] = 2.0e0 * r0 * (1.0e0 + h * hn) / (double(n) + 2.0e0);
        np1 = n + 1;
        s += hn;
        a0[np1 - 1] = 2.0e0 * r1 * s / (double(n) + 3.0e0);
        for (i = n; i <= np1; i++) {
            // r depends on i, so b0 is rebuilt from its first entry for each i, while a0, c and d
            // keep their earlier entries.
            r = -(0.5e0 * (double(i) + 1.0e0));
            b0[0] = r * a0[0];
            for (m = 2; m <= i; m++) {
                bsum = 0.0e0;
                mm1 = m - 1;
                for (j = 1; j <= mm1; j++) {
                    mmj = m - j;
                    bsum += (double(j) * r - double(mmj)) * a0[j - 1] * b0[mmj - 1];
                }
                b0[m - 1] = r * a0[m - 1] + bsum / double(m);
            }
            c[i - 1] = b0[i - 1] / (double(i) + 1.0e0);
            dsum = 0.0e0;
            im1 = i - 1;
            for (j = 1; j <= im1; j++) {
                imj = i - j;
                dsum += d[imj - 1] * c[j - 1];
            }
            d[i - 1] = -(dsum + c[i - 1]);
        }
        // j0 and j1 advance by two orders per pass, using znm1 and zn before those are raised;
        // changing this order would mix powers.
        j0 = e1 * znm1 + (double(n) - 1.0e0) * j0;
        j1 = e1 * zn + double(n) * j1;
        znm1 = z2 * znm1;
        zn = z2 * zn;
        w = w0 * w;
        t0 = d[n - 1] * w * j0;
        w = w0 * w;
        t1 = d[np1 - 1] * w * j1;
        sum += t0 + t1;
        if (std::fabs(t0) + std::fabs(t1) <= eps * sum)
            break;
    }
    u = std::exp(-stirlingCorrectionSum(a, b));
    return e0 * t * u * sum;
}

namespace {

// The evaluation methods of the incomplete beta ratio.
enum class BetaMethod {
    TinyB,            // betaSeriesTinyB on (a0, b0, x0)
    TinyA,            // betaSeriesTinyA, giving 1 - w
    PowerSeries,      // betaPowerSeries on (a0, b0, x0)
    PowerSeriesUpper, // betaPowerSeries on (b0, a0, y0), giving 1 - w
    ShiftLargeA,      // betaRatioDifference by 20 steps, then betaAsymptoticLargeA, giving 1 - w
    LargeA,           // betaAsymptoticLargeA alone, giving 1 - w
    ReduceB,          // betaRatioDifference on the integer part of b0, then a series or expansion
    ContinuedFraction,
    LargeAB           // betaAsymptoticLargeAB
};

// The published choice of method, for a0 <= 1 or b0 <= 1.
BetaMethod methodForSmallShape(double a0, double b0, double x0, double eps)
{
    // Expects x0 <= 0.5, which the caller gets by swapping. The tests run in order, each relying
    // on the earlier ones having failed. For a0 = 0.5, b0 = 3, x0 = 0.2: a shape exceeds 1, b0 >
    // 1, x0 lies between 0.1 and 0.3 and b0 <= 15, so ShiftLargeA is chosen.
    if (b0 < std::fmin(eps, eps * a0))
        return BetaMethod::TinyB;
    if (a0 < std::fmin(eps, eps * b0) && b0 * x0 <= 1.0e0)
        return BetaMethod::TinyA;
    if (std::fmax(a0, b0) > 1.0e0) {
        if (b0 <= 1.0e0)
            return BetaMethod::PowerSeries;
        if (x0 >= 0.3e0)
            return BetaMethod::PowerSeriesUpper;
        // With x0 = 0.05, b0 = 3, a0 = 0.5 this is 0.15^0.5 = 0.39, so the power series is used.
        if (x0 < 0.1e0 && std::pow(x0 * b0, a0) <= 0.7e0)
            return BetaMethod::PowerSeries;
        if (b0 > 15.0e0)
            return BetaMethod::LargeA;
        return BetaMethod::ShiftLargeA;
    }
    if (a0 >= std::fmin(0.2e0, b0))
        return BetaMethod::PowerSeries;
    if (std::pow(x0, a0) <= 0.9e0)
        return BetaMethod::PowerSeries;
    if (x0 >= 0.3e0)
        return BetaMethod::PowerSeriesUpper;
    return BetaMethod::ShiftLargeA;
}

// The published choice of method, for a0 > 1 and b0 > 1 (lambda >= 0).
BetaMethod methodForLargeShapes(double a0, double b0, double x0, double lambda)
{
    if (b0 < 40.0e0 && b0 * x0 <= 0.7e0)
        return BetaMethod::PowerSeries;
    if (b0 < 40.0e0)
        return BetaMethod::ReduceB;
    // From here b0 is at least 40. The expansion for two large shapes needs the smaller one above
    // 100 and lambda within 3 percent of it; otherwise the continued fraction serves.
    if (a0 > b0) {
        if (b0 <= 100.0e0)
            return BetaMethod::ContinuedFraction;
        if (lambda > 0.03e0 * b0)
            return BetaMethod::ContinuedFraction;
        return BetaMethod::LargeAB;
    }
    if (a0 <= 100.0e0)
        return BetaMethod::ContinuedFraction;
    if (lambda > 0.03e0 * a0)
        return BetaMethod::ContinuedFraction;
    return BetaMethod::LargeAB;
}

} // namespace

// Sets w to I_x(a, b) and w1 to 1 - w. The caller passes both x and y = 1 - x, so that the one
// near 0 keeps its digits. A refused argument leaves w and w1 at 0 and a code from 1 to 7 in ierr.
void incompleteBetaRatio(double a, double b, double x, double y, double& w, double& w1, int& ierr)
{
    double a0, b0, eps, lambda = 0.0, t, x0, y0, z;
    int ierr1, n;

    eps = machineParameter(1);
    w = w1 = 0.0e0;
    if (a < 0.0e0 || b < 0.0e0) {
        ierr = 1;
        return;
    }
    if (a == 0.0e0 && b == 0.0e0) {
        ierr = 2;
        return;
    }
    if (x < 0.0e0 || x > 1.0e0) {
        ierr = 3;
        return;
    }
    if (y < 0.0e0 || y > 1.0e0) {
        ierr = 4;
        return;
    }
    // Checks x + y = 1 within a few rounding errors; subtracting 0.5 twice avoids a rounding of
    // the constant 1.
    z = x + y - 0.5e0 - 0.5e0;
    if (std::fabs(z) > 3.0e0 * eps) {
        ierr = 5;
        return;
    }
    ierr = 0;
    // A method finds one of the two parts directly and the other follows by subtraction, so a
    // small part keeps its relative accuracy when it is the one computed.
    auto setLower = [&](double v) {
        w = v;
        w1 = 0.5e0 + (0.5e0 - w);
    };
    auto setUpper = [&](double v) {
        w1 = v;
        w = 0.5e0 + (0.5e0 - w1);
    };
    if (x == 0.0e0) {
        if (a == 0.0e0) {
            ierr = 6;
            return;
        }
        w1 = 1.0e0;
        return;
    }
    if (y == 0.0e0) {
        if (b == 0.0e0) {
            ierr = 7;
            return;
        }
        w = 1.0e0;
        return;
    }
    // Here x lies strictly between 0 and 1 and the other shape is positive. A zero a puts the
    // whole mass at 0, so w = 1; a zero b puts it at 1, so w = 0.
    if (a == 0.0e0) {
        w = 1.0e0;
        return;
    }
    if (b == 0.0e0) {
        w1 = 1.0e0;
        return;
    }
    eps = std::fmax(eps, 1.e-15);
    // The mass then sits almost wholly at the two ends, in the ratio b to a: with a to b as 1 to
    // 3, w = 0.75.
    if (std::fmax(a, b) < 1.e-3 * eps) {
        // a and b both negligible.
        w = b / (a + b);
        w1 = a / (a + b);
        return;
    }
    // The methods work on (a0, b0, x0, y0), which is (b, a, y, x) when swapped.
    bool swapped = false;
    a0 = a;
    b0 = b;
    x0 = x;
    y0 = y;
    BetaMethod method;
    if (std::fmin(a0, b0) > 1.0e0) {
        // A negative lambda means x is above a / (a + b). Swapping then makes lambda positive, as
        // the continued fraction and the large-shape expansion require.
        if (a > b)
            lambda = (a + b) * y - b;
        else
            lambda = a - (a + b) * x;
        if (lambda < 0.0e0) {
            swapped = true;
            a0 = b;
            b0 = a;
            x0 = y;
            y0 = x;
            lambda = std::fabs(lambda);
        }
        method = methodForLargeShapes(a0, b0, x0, lambda);
    } else {
        if (x > 0.5e0) {
            swapped = true;
            a0 = b;
            b0 = a;
            x0 = y;
            y0 = x;
        }
        method = methodForSmallShape(a0, b0, x0, eps);
    }

    switch (method) {
    case BetaMethod::TinyB:
        setLower(betaSeriesTinyB(a0, b0, x0, eps));
        break;
    case BetaMethod::TinyA:
        setUpper(betaSeriesTinyA(a0, b0, x0, eps));
        break;
    case BetaMethod::PowerSeries:
        setLower(betaPowerSeries(a0, b0, x0, eps));
        break;
    case BetaMethod::PowerSeriesUpper:
        setUpper(betaPowerSeries(b0, a0, y0, eps));
        break;
    case BetaMethod::ContinuedFraction:
        setLower(betaContinuedFraction(a0, b0, x0, y0, lambda, 15.0e0 * eps));
        break;
    case BetaMethod::ShiftLargeA:
        n = 20;
        // w1 becomes I_y0(b0, a0) - I_y0(b0 + 20, a0), and the next case adds I_y0(b0 + 20, a0).
        // The fall-through and the raised b0 are both needed for the sum to be right.
        w1 = betaRatioDifference(b0, a0, y0, x0, n, eps);
        b0 += double(n);
        [[fallthrough]];
    case BetaMethod::LargeA:
        // Adds to w1. When LargeA is entered directly, this relies on w1 still being 0 from the
        // start of the routine.
        betaAsymptoticLargeA(b0, a0, y0, x0, w1, 15.0e0 * eps, ierr1);
        w = 0.5e0 + (0.5e0 - w1);
        break;
    case BetaMethod::ReduceB:
        // Leaves b0 in (0, 1], with 1 and not 0 for a whole number. For a0 = 5, b0 = 3, x0 = 0.4:
        // n = 2 and b0 = 1, the difference is 0.086016, the power series adds 0.4^5 = 0.01024, and
        // w = 0.096256.
        n = int(b0);
        b0 -= double(n);
        if (b0 == 0.0e0) {
            n -= 1;
            b0 = 1.0e0;
        }
        w = betaRatioDifference(b0, a0, y0, x0, n, eps);
        if (x0 <= 0.7e0) {
            setLower(w + betaPowerSeries(a0, b0, x0, eps));
            break;
        }
        // The expansion needs a0 above 15, so a smaller one is raised by 20 and the difference is
        // added to w first.
        if (a0 <= 15.0e0) {
            n = 20;
            w += betaRatioDifference(a0, b0, x0, y0, n, eps);
            a0 += double(n);
        }
        betaAsymptoticLargeA(a0, b0, x0, y0, w, 15.0e0 * eps, ierr1);
        w1 = 0.5e0 + (0.5e0 - w);
        break;
    case BetaMethod::LargeAB:
        setLower(betaAsymptoticLargeAB(a0, b0, lambda, 100.0e0 * eps));
        break;
    }
    // I_x(a, b) = 1 - I_y(b, a), so undoing the swap only exchanges the two results.
    if (swapped) {
        t = w;
        w = w1;
        w1 = t;
    }
}

// Lower and upper tail of the Beta distribution at x, with y = 1 - x. Points at or beyond either
// end are answered here, before the ratio routine could refuse them.
void cumBeta(double x, double y, double a, double b, double& cum, double& ccum)
{
    if (x <= 0.0e0) {
        cum = 0.0e0;
        ccum = 1.0e0;
        return;
    }
    if (y <= 0.0e0) {
        cum = 1.0e0;
        ccum = 0.0e0;
        return;
    }
    int ierr = 0;
    incompleteBetaRatio(a, b, x, y, cum, ccum, ierr);
}

// which = 1 finds p and q from x, y and the shapes; which = 2 finds x and y from p, q and the
// shapes. Inputs come in complementary pairs and both members must be filled in. The value being
// solved for is not checked, since it is output. The negative codes handed to the checks give the
// argument's position, such as -2 for p.
void cdfBeta(int which, double& p, double& q, double& x, double& y, double& a, double& b,
             int& status, double& bound)
{
    static const double atol = 1.0e-50;
    static const double tol = 1.0e-8;
    status = 0;
    if (refuseMode(which, status, bound))
        return;
    if (which != 1 && (refuseProbability(p, true, -2, status, bound) ||
                       refuseProbability(q, true, -3, status, bound)))
        return;
    if (which != 2 && (refuseProbability(x, true, -4, status, bound) ||
                       refuseProbability(y, true, -5, status, bound)))
        return;
    if (which != 3 && refuseNonPositive(a, -6, status, bound))
        return;
    if (which != 4 && refuseNonPositive(b, -7, status, bound))
        return;
    if (which != 1 && refuseSumNotOne(p, q, 3, status, bound))
        return;
    if (which != 2 && refuseSumNotOne(x, y, 4, status, bound))
        return;
    if (which == 1) {
        cumBeta(x, y, a, b, p, q);
        status = 0;
        return;
    }
    if (which != 2) {
        // Solving for a or b is not needed here.
        status = -1;
        bound = 4.0e0;
        return;
    }
    // Mode 2: x from p and q, by the zero finder on [0, 1].
    const bool qporq = p <= q;
    ZeroFinder finder;
    double xlo = 0.0, xhi = 0.0, fx = 0.0, cum, ccum;
    bool qleft = false, qhi = false;
    finder.start(0.0e0, 1.0e0, atol, tol);
    status = 0;
    // Algorithm R needs far fewer evaluations than this; the cap only guards
    // against a function that is not monotone through rounding.
    int evaluations = 0;
    const int maxEvaluations = 100000;
    // Search the variable of the smaller tail, so that a tail near 0 keeps its
    // relative accuracy; the other one follows as its complement.
    double& z = qporq ? x : y;
    double& zc = qporq ? y : x;
    // The first step, with status 0, sets the first trial point. After that status 1 asks for fx
    // at z, so zc must be refreshed after every step, before cumBeta reads the pair.
    finder.step(status, z, fx, xlo, xhi, qleft, qhi);
    zc = 1.0e0 - z;
    while (status == 1 && ++evaluations <= maxEvaluations) {
        cumBeta(x, y, a, b, cum, ccum);
        // Both residuals rise with the searched variable: cum grows with x, and ccum grows with y.
        fx = qporq ? cum - p : ccum - q;
        finder.step(status, z, fx, xlo, xhi, qleft, qhi);
        zc = 1.0e0 - z;
    }
    // The finder found no sign change on [0, 1]. qleft tells which end the search stopped at,
    // reported as status 1 with bound 0 or status 2 with bound 1.
    if (status == -1) {
        if (qleft) {
            status = 1;
            bound = 0.0e0;
        } else {
            status = 2;
            bound = 1.0e0;
        }
    }
}

} // namespace specfun
} // namespace velmora
