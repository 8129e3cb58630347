#ifndef VELMORA_PROBDIST_DISTRIBUTIONROUTINES_HPP
#define VELMORA_PROBDIST_DISTRIBUTIONROUTINES_HPP

// Internal routines behind DistributionFunctions.hpp: Didonato and Morris's incomplete
// gamma (TOMS 654) and incomplete beta (TOMS 708) ratios, Cody's error functions
// and normal distribution function, and their helpers. Inputs by value, results
// through references. No routine raises, prints or keeps state between calls.
#include <cmath>

namespace velmora {
namespace specfun {

// The series and continued fractions converge long before this wherever the
// published selections send them; the cap only guarantees an end for arguments
// whose terms never shrink (overflowed intermediate values).
constexpr int kMaxTerms = 100000;

// Coefficients of the Stirling series of ln Gamma beyond its leading terms
// (Didonato and Morris), shared by lnGammaCore and the beta routines.
constexpr double kStirling[6] = {.833333333333333e-01, -.277777777760991e-02, .793650666825390e-03,
                                 -.595202931351870e-03, .837308034031215e-03, -.165322962780713e-02};

// Machine constants of IEEE double.
int integerMachineParameter(int i);
double machineParameter(int i);           // 1: 2^-52, 2: 2^-1022, 3: largest double
double largestExpArgument(int l);         // l == 0: largest w with e^w finite; else most negative

// Elementary helpers.
double lnOnePlus(double a);               // ln(1 + a)
double expMinusOne(double x);             // e^x - 1
double xMinusOneMinusLnX(double x);       // x - 1 - ln x
double xMinusLnOnePlusX(double x);        // x - ln(1 + x)
double expOfSum(int mu, double x);        // e^(mu + x)
double errorFunction(double x);
double complementaryErrorFunction(int ind, double x); // ind != 0: e^(x^2) erfc(x)

// Gamma family.
double lnGammaCore(double a);
double lnGammaOnePlus(double a);
double reciprocalGammaMinusOne(double a);
double gammaFunction(double a);
double expPowerOverGamma(double a, double x);
double digamma(double x);
void incompleteGammaRatio(double a, double x, double& ans, double& qans, int ind);
void incompleteGammaSmallA(double a, double x, double r, double& p, double& q, double eps);
void inverseIncompleteGamma(double a, double& x, double x0, double p, double q, int& ierr);
void cumGamma(double x, double a, double& cum, double& ccum);
void cdfGamma(int which, double& p, double& q, double& x, double& shape, double& rate,
              int& status, double& bound);

// Beta family.
double lnBeta(double a0, double b0);
double lnGammaRatioLarge(double a, double b);
double stirlingCorrectionSum(double a0, double b0);
double lnGammaSum(double a, double b);
double betaPowerTerm(double a, double b, double x, double y);
double scaledBetaPowerTerm(int mu, double a, double b, double x, double y);
double betaSeriesTinyA(double a, double b, double x, double eps);
double betaSeriesTinyB(double a, double b, double x, double eps);
double betaPowerSeries(double a, double b, double x, double eps);
double betaRatioDifference(double a, double b, double x, double y, int n, double eps);
double betaContinuedFraction(double a, double b, double x, double y, double lambda, double eps);
void betaAsymptoticLargeA(double a, double b, double x, double y, double& w, double eps, int& ierr);
double betaAsymptoticLargeAB(double a, double b, double lambda, double eps);
void incompleteBetaRatio(double a, double b, double x, double y, double& w, double& w1, int& ierr);
void cumBeta(double x, double y, double a, double b, double& cum, double& ccum);
void cdfBeta(int which, double& p, double& q, double& x, double& y, double& a, double& b,
             int& status, double& bound);

// Normal family.
void cumNormal(double arg, double& result, double& ccum);
double normalStartValue(double p);
double inverseNormal(double p, double q);
void cdfNormal(int which, double& p, double& q, double& x, double& mean, double& sd,
               int& status, double& bound);

// Argument checks shared by the cdf drivers: each one that refuses sets status
// to code and bound to the end of the range that was passed, and returns true.
// Inline: normalCDF passes through them on every call.
inline bool refuseMode(int which, int& status, double& bound)
{
    if (which >= 1 && which <= 4)
        return false;
    bound = which < 1 ? 1.0e0 : 4.0e0;
    status = -1;
    return true;
}

inline bool refuseProbability(double v, bool zeroAllowed, int code, int& status, double& bound)
{
    const bool low = zeroAllowed ? v < 0.0e0 : v <= 0.0e0;
    if (!low && !(v > 1.0e0))
        return false;
    bound = low ? 0.0e0 : 1.0e0;
    status = code;
    return true;
}

inline bool refuseNonPositive(double v, int code, int& status, double& bound)
{
    if (!(v <= 0.0e0))
        return false;
    bound = 0.0e0;
    status = code;
    return true;
}

inline bool refuseSumNotOne(double u, double v, int code, int& status, double& bound)
{
    const double sum = u + v;
    if (!(std::fabs(sum - 0.5e0 - 0.5e0) > 3.0e0 * machineParameter(1)))
        return false;
    bound = sum < 0.0e0 ? 0.0e0 : 1.0e0;
    status = code;
    return true;
}

} // namespace specfun
} // namespace velmora

#endif
