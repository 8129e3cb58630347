// Normal distribution function (Cody's rational Chebyshev approximations, ACM
// TOMS 19, Algorithm 715, 1993), its inverse by Newton steps from the Odeh-Evans
// starting value, and the driver that checks arguments. Published coefficients.
#include "probdist/DistributionRoutines.hpp"

#include <cmath>

namespace velmora {
namespace specfun {

// Puts the lower tail in result and the upper tail in ccum. One of three rational approximations
// is picked by |x|. Outside the central range the smaller tail is computed directly and the larger
// one as its complement, so a tiny tail does not lose its digits in a subtraction from 1.
void cumNormal(double arg, double& result, double& ccum)
{
    static const double a[5] = {2.2352520354606839287e00, 1.6102823106855587881e02,
                                1.0676894854603709582e03, 1.8154981253343561249e04,
                                6.5682337918207449113e-2};
    static const double b[4] = {4.7202581904688241870e01, 9.7609855173777669322e02,
                                1.0260932208618978205e04, 4.5507789335026729956e04};
    static const double c[9] = {3.9894151208813466764e-1, 8.8831497943883759412e00,
                                9.3506656132177855979e01, 5.9727027639480026226e02,
                                2.4945375852903726711e03, 6.8481904505362823326e03,
                                1.1602651437647350124e04, 9.8427148383839780218e03,
                                1.0765576773720192317e-8};
    static const double d[8] = {2.2266688044328115691e01, 2.3538790178262499861e02,
                                1.5193775994075548050e03, 6.4855582982667607550e03,
                                1.8615571640885098091e04, 3.4900952721145977266e04,
                                3.8912003286093271411e04, 1.9685429676859990727e04};
    static const double half = 0.5e0;
    static const double p[6] = {2.1589853405795699e-1, 1.274011611602473639e-1,
                                2.2235277870649807e-2, 1.421619193227893466e-3,
                                2.9112874951168792e-5, 2.307344176494017303e-2};
    static const double one = 1.0e0;
    static const double q[5] = {1.28426009614491121e00, 4.68238212480865118e-1,
                                6.59881378689285515e-2, 3.78239633202758244e-3,
                                7.29751555083966205e-5};
    // The tail factor exp(-x^2/2) is split at a multiple of 1/16 so that the
    // square of the leading part is exact.
    static const double sixten = 16.0e0;
    static const double sqrpi = 3.9894228040143267794e-1;
    static const double thrsh = 0.66291e0;
    static const double root32 = 5.656854248e0;
    static const double zero = 0.0e0;

    const double eps = machineParameter(1) * 0.5e0;
    const double min = machineParameter(2);
    double del, temp, xden, xnum, xsq;
    const double x = arg;
    const double y = std::fabs(x);
    if (y <= thrsh) {
        xsq = zero;
        // For |x| up to eps, xsq stays 0 and the ratio below reduces to a[3] / b[3], about
        // 0.39894, the density at 0.
        if (y > eps)
            xsq = x * x;
        // The numerator's leading coefficient is kept in a[4]; the denominator's is 1 and so is
        // not in b.
        xnum = a[4] * xsq;
        xden = xsq;
        for (int i = 0; i < 3; i++) {
            xnum = (xnum + a[i]) * xsq;
            xden = (xden + b[i]) * xsq;
        }
        result = x * (xnum + a[3]) / (xden + b[3]);
        temp = result;
        // temp is the signed area between 0 and x, so adding it to one half and taking it away
        // gives both tails; at x = 0 each is 0.5.
        result = half + temp;
        ccum = half - temp;
    } else {
        if (y <= root32) {
            xnum = c[8] * y;
            xden = y;
            for (int i = 0; i < 7; i++) {
                xnum = (xnum + c[i]) * y;
                xden = (xden + d[i]) * y;
            }
            result = (xnum + c[7]) / (xden + d[7]);
        } else {
            // For large |x| the approximation runs in 1 / x^2, and its quotient is a correction
            // taken from sqrpi, about 1 / sqrt(2 pi), before the division by |x|.
            xsq = one / (x * x);
            xnum = p[5] * xsq;
            xden = xsq;
            for (int i = 0; i < 4; i++) {
                xnum = (xnum + p[i]) * xsq;
                xden = (xden + q[i]) * xsq;
            }
            result = xsq * (xnum + p[4]) / (xden + q[4]);
            result = (sqrpi - result) / y;
        }
        // The tail beyond |x|: the split of the exponent depends on |x| only, so
        // both ranges share it (with x or |x| it gives the same bits).
        xsq = std::trunc(y * sixten) / sixten;
        // Equals y * y - xsq * xsq without subtracting two rounded squares: y = 1.03 gives xsq =
        // 1.0 and del = 0.03 * 2.03 = 0.0609, and 1.0 + 0.0609 is 1.03 squared.
        del = (y - xsq) * (y + xsq);
        result = std::exp(-(xsq * xsq * half)) * std::exp(-(del * half)) * result;
        ccum = one - result;
        // Up to here result is the tail beyond |x|, which is the lower tail for negative x; for
        // positive x the two have to change places.
        if (x > zero) {
            temp = result;
            result = ccum;
            ccum = temp;
        }
    }
    if (result < min)
        result = 0.0e0;
    if (ccum < min)
        ccum = 0.0e0;
}

// Gives a rough standard normal quantile for inverseNormal to refine. The work is done on the
// smaller tail z, and sign puts the answer back on the right side: p = 0.025 gives y of about
// 2.716 and a result near -1.96. z must be above 0 for the logarithm to be finite.
double normalStartValue(double p)
{
    static const double xden[5] = {0.993484626060e-1, 0.588581570495e0, 0.531103462366e0,
                                   0.103537752850e0, 0.38560700634e-2};
    static const double xnum[5] = {-0.322232431088e0, -1.000000000000e0, -0.342242088547e0,
                                   -0.204231210245e-1, -0.453642210148e-4};
    double sign, z;
    if (p <= 0.5e0) {
        sign = -1.0e0;
        z = p;
    } else {
        sign = 1.0e0;
        z = 1.0e0 - p;
    }
    const double y = std::sqrt(-(2.0e0 * std::log(z)));
    // Polynomials in y, lowest degree first.
    double num = 0.0, den = 0.0;
    for (int i = 4; i >= 0; --i) {
        num = num * y + xnum[i];
        den = den * y + xden[i];
    }
    return sign * (y + num / den);
}

// Solves cumNormal(x) = p by Newton's method, with q expected to be 1 - p. It works on the smaller
// of the two and mirrors the root if that was q: p = 0.975, q = 0.025 is solved for 0.025, reaches
// about -1.96 and returns 1.96.
double inverseNormal(double p, double q)
{
    static const int maxit = 100;
    static const double eps = 1.0e-13;
    static const double r2pi = 0.3989422804014326e0;
    static const double nhalf = -0.5e0;

    const bool qporq = p <= q;
    const double pp = qporq ? p : q;
    const double strtx = normalStartValue(pp);
    double xcur = strtx;
    for (int i = 1; i <= maxit; i++) {
        double cum, ccum;
        cumNormal(xcur, cum, ccum);
        // The Newton step is the error in the probability divided by the normal density at xcur.
        const double dx = (cum - pp) / (r2pi * std::exp(nhalf * xcur * xcur));
        xcur -= dx;
        if (std::fabs(dx / xcur) < eps)
            return qporq ? xcur : -xcur;
    }
    // No step met the tolerance within maxit rounds, so the starting approximation is returned and
    // not the last iterate.
    return qporq ? strtx : -strtx;
}

// With which = 1, p and q are computed from x; with which = 2, x is computed from p and q. A
// refused argument ends the call before either calculation.
void cdfNormal(int which, double& p, double& q, double& x, double& mean, double& sd,
               int& status, double& bound)
{
    status = 0;
    if (refuseMode(which, status, bound))
        return;
    // With which = 1, p and q are outputs, so their incoming values are not examined. The chain
    // stops at the first refusal.
    if (which != 1 && (refuseProbability(p, false, -2, status, bound) ||
                       refuseProbability(q, false, -3, status, bound) ||
                       refuseSumNotOne(p, q, 3, status, bound)))
        return;
    if (which != 4 && refuseNonPositive(sd, -6, status, bound))
        return;
    if (which == 1) {
        const double z = (x - mean) / sd;
        cumNormal(z, p, q);
    } else if (which == 2) {
        const double z = inverseNormal(p, q);
        x = sd * z + mean;
    } else {
        // Solving for the mean or the sd is not needed here.
        status = -1;
        bound = 4.0e0;
    }
}

} // namespace specfun
} // namespace velmora
