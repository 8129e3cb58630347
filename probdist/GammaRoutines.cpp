// Gamma-family routines: log-gamma, the incomplete gamma ratio and its inverse
// (Didonato and Morris, ACM TOMS 12, Algorithm 654, 1986), the error functions
// and the machine helpers shared with the beta and normal routines. Coefficients
// and thresholds are the published ones; the control flow follows the published
// routines step for step, so the results match them to the last bit.
#include "probdist/SpecialFunctionRoutines.hpp"

#include <cmath>

namespace velmora {
namespace specfun {

namespace {
// The series and continued fractions converge long before this wherever the
// published selection sends them; the cap only guarantees an end for
// arguments whose terms never shrink (overflowed intermediate values).
const int kMaxTerms = 100000;
} // namespace

int integerMachineParameter(int i)
{
    // IEEE: integer base 2 with 31 digits; single 24 digits, exponents -125..128;
    // double 53 digits, exponents -1021..1024.
    static const int imach[11] = {0, 2, 31, 2147483647, 2, 24, -125, 128, 53, -1021, 1024};
    return (i >= 1 && i <= 10) ? imach[i] : 0;
}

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
        const double w = std::pow(b, double(emin + 2));
        return w * binv * binv * binv;
    }
    // Largest double, assembled without overflow.
    const int emax = integerMachineParameter(10);
    const double b = ibeta;
    const double bm1 = ibeta - 1;
    const double z = std::pow(b, double(m - 1));
    const double w = ((z - 1.0) * b + bm1) / (b * z);
    const double zz = std::pow(b, double(emax - 2));
    return w * zz * b * b;
}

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
        const double t = a / (a + 2.0e0);
        const double t2 = t * t;
        const double w = (((p3 * t2 + p2) * t2 + p1) * t2 + 1.0e0) /
                         (((q3 * t2 + q2) * t2 + q1) * t2 + 1.0e0);
        return 2.0e0 * t * w;
    }
    const double x = 1.e0 + a;
    return std::log(x);
}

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
    return w * (0.5e0 + (0.5e0 - 1.0e0 / w));
}

namespace {
const double kRlogA = .566749439387324e-01;
const double kRlogB = .456512608815524e-01;
const double kRlogP0 = .333333333333333e+00;
const double kRlogP1 = -.224696413112536e+00;
const double kRlogP2 = .620886815375787e-02;
const double kRlogQ1 = -.127408923933623e+01;
const double kRlogQ2 = .354508718369557e+00;
} // namespace

double xMinusOneMinusLnX(double x)
{
    double r, t, u, w, w1;
    if (x < 0.61e0 || x > 1.57e0) {
        r = x - 0.5e0 - 0.5e0;
        return r - std::log(x);
    }
    if (x < 0.82e0) {
        u = x - 0.7e0;
        u /= 0.7e0;
        w1 = kRlogA - u * 0.3e0;
    } else if (x > 1.18e0) {
        u = 0.75e0 * x - 1.e0;
        w1 = kRlogB + u / 3.0e0;
    } else {
        u = x - 0.5e0 - 0.5e0;
        w1 = 0.0e0;
    }
    r = u / (u + 2.0e0);
    t = r * r;
    w = ((kRlogP2 * t + kRlogP1) * t + kRlogP0) / ((kRlogQ2 * t + kRlogQ1) * t + 1.0e0);
    return 2.0e0 * t * (1.0e0 / (1.0e0 - r) - r * w) + w1;
}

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
    double w;
    if (x > 0.0e0) {
        if (mu > 0)
            goto general;
        w = double(mu) + x;
        if (w < 0.0e0)
            goto general;
        return std::exp(w);
    }
    if (mu < 0)
        goto general;
    w = double(mu) + x;
    if (w > 0.0e0)
        goto general;
    return std::exp(w);
general:
    w = mu;
    return std::exp(w) * std::exp(x);
}

namespace {
// Shared by erf and erfc.
const double kErfC = .564189583547756e0;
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
} // namespace

double errorFunction(double x)
{
    const double *a = kErfA, *b = kErfB, *p = kErfP, *q = kErfQ, *r = kErfR, *s = kErfS;
    double ax, bot, t, top, x2, erf1;
    ax = std::fabs(x);
    if (ax <= 0.5e0) {
        t = x * x;
        top = (((a[0] * t + a[1]) * t + a[2]) * t + a[3]) * t + a[4] + 1.0e0;
        bot = ((b[0] * t + b[1]) * t + b[2]) * t + 1.0e0;
        return x * (top / bot);
    }
    if (ax <= 4.0e0) {
        top = ((((((p[0] * ax + p[1]) * ax + p[2]) * ax + p[3]) * ax + p[4]) * ax + p[5]) * ax + p[6]) * ax + p[7];
        bot = ((((((q[0] * ax + q[1]) * ax + q[2]) * ax + q[3]) * ax + q[4]) * ax + q[5]) * ax + q[6]) * ax + q[7];
        erf1 = 0.5e0 + (0.5e0 - std::exp(-(x * x)) * top / bot);
        if (x < 0.0e0)
            erf1 = -erf1;
        return erf1;
    }
    if (ax < 5.8e0) {
        x2 = x * x;
        t = 1.0e0 / x2;
        top = (((r[0] * t + r[1]) * t + r[2]) * t + r[3]) * t + r[4];
        bot = (((s[0] * t + s[1]) * t + s[2]) * t + s[3]) * t + 1.0e0;
        erf1 = (kErfC - top / (x2 * bot)) / ax;
        erf1 = 0.5e0 + (0.5e0 - std::exp(-x2) * erf1);
        if (x < 0.0e0)
            erf1 = -erf1;
        return erf1;
    }
    return x >= 0.0 ? 1.0e0 : -1.0e0;
}

double complementaryErrorFunction(int ind, double x)
{
    const double *a = kErfA, *b = kErfB, *p = kErfP, *q = kErfQ, *r = kErfR, *s = kErfS;
    double ax, bot, e, t, top, w, erfc1;
    ax = std::fabs(x);
    if (ax <= 0.5e0) {
        t = x * x;
        top = (((a[0] * t + a[1]) * t + a[2]) * t + a[3]) * t + a[4] + 1.0e0;
        bot = ((b[0] * t + b[1]) * t + b[2]) * t + 1.0e0;
        erfc1 = 0.5e0 + (0.5e0 - x * (top / bot));
        if (ind != 0)
            erfc1 = std::exp(t) * erfc1;
        return erfc1;
    }
    if (ax <= 4.0e0) {
        top = ((((((p[0] * ax + p[1]) * ax + p[2]) * ax + p[3]) * ax + p[4]) * ax + p[5]) * ax + p[6]) * ax + p[7];
        bot = ((((((q[0] * ax + q[1]) * ax + q[2]) * ax + q[3]) * ax + q[4]) * ax + q[5]) * ax + q[6]) * ax + q[7];
        erfc1 = top / bot;
    } else {
        if (x <= -5.6e0) {
            erfc1 = 2.0e0;
            if (ind != 0)
                erfc1 = 2.0e0 * std::exp(x * x);
            return erfc1;
        }
        if (ind == 0) {
            if (x > 100.0e0)
                return 0.0e0;
            if (x * x > -largestExpArgument(1))
                return 0.0e0;
        }
        t = std::pow(1.0e0 / x, 2.0);
        top = (((r[0] * t + r[1]) * t + r[2]) * t + r[3]) * t + r[4];
        bot = (((s[0] * t + s[1]) * t + s[2]) * t + s[3]) * t + 1.0e0;
        erfc1 = (kErfC - t * top / bot) / ax;
    }
    if (ind != 0) {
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
    if (t == 0.0e0)
        return 0.0e0;
    top = (((((p[6] * t + p[5]) * t + p[4]) * t + p[3]) * t + p[2]) * t + p[1]) * t + p[0];
    bot = (((q[4] * t + q[3]) * t + q[2]) * t + q[1]) * t + 1.0e0;
    w = top / bot;
    if (d > 0.0e0)
        return t / a * (w - 0.5e0 - 0.5e0);
    return a * w;
}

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

double lnGammaCore(double a)
{
    static const double c0 = .833333333333333e-01;
    static const double c1 = -.277777777760991e-02;
    static const double c2 = .793650666825390e-03;
    static const double c3 = -.595202931351870e-03;
    static const double c4 = .837308034031215e-03;
    static const double c5 = -.165322962780713e-02;
    static const double d = .418938533204673e0;
    double t, w;
    if (a <= 0.8e0)
        return lnGammaOnePlus(a) - std::log(a);
    if (a <= 2.25e0) {
        t = a - 0.5e0 - 0.5e0;
        return lnGammaOnePlus(t);
    }
    if (a < 10.0e0) {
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
    w = (((((c5 * t + c4) * t + c3) * t + c2) * t + c1) * t + c0) / a;
    return d + w + (a - 0.5e0) * (std::log(a) - 1.0e0);
}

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
    if (a <= 0.0e0) {
        x = -a;
        n = int(x);
        t = x - double(n);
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
    if (w > 0.99999e0 * largestExpArgument(0))
        return result;
    result = std::exp(w) * (1.0e0 + t);
    if (a < 0.0e0)
        result = 1.0e0 / (result * s) / x;
    return result;
}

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
    u = x / a;
    if (u == 0.0e0)
        return 0.0e0;
    t = std::pow(1.0e0 / a, 2.0);
    t1 = (((0.75e0 * t - 1.0e0) * t + 3.5e0) * t - 105.0e0) / (a * 1260.0e0);
    t1 -= a * xMinusOneMinusLnX(u);
    return rt2pin * std::sqrt(a) * std::exp(t1);
}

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
        xmx0 = x - dx0;
        return den * xmx0 + aug;
    }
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

void incompleteGammaRatio(double a, double x, double& ans, double& qans, int ind)
{
    static const double alog10 = 2.30258509299405e0;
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
    static const double acc0[3] = {5.e-15, 5.e-7, 5.e-4};
    static const double big[3] = {20.0e0, 14.0e0, 10.0e0};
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
    static const double e00[3] = {.25e-3, .25e-1, .14e0};
    static const double x00[3] = {31.0e0, 17.0e0, 9.7e0};

    double a2n, a2nm1, acc, am0, amn, an, an0, apn, b2n, b2nm1, c, c0, c1, c2, c3, c4, c5, c6,
        cma, e, e0, g, h, j, l = 0.0, r = 0.0, rta = 0.0, rtx, s = 0.0, sum, t, t1, tol, twoa, u, w,
        x0, y = 0.0, z = 0.0;
    int i = 0, iop, m, max, n, terms;
    double wk[20];

    e = machineParameter(1);
    if (a < 0.0e0 || x < 0.0e0)
        goto S430;
    if (a == 0.0e0 && x == 0.0e0)
        goto S430;
    if (a * x == 0.0e0)
        goto S420;
    iop = ind + 1;
    if (iop != 1 && iop != 2)
        iop = 3;
    acc = std::fmax(acc0[iop - 1], e);
    e0 = e00[iop - 1];
    x0 = x00[iop - 1];

    // Select the algorithm.
    if (a >= 1.0e0)
        goto S10;
    if (a == 0.5e0)
        goto S390;
    if (x < 1.1e0)
        goto S160;
    t1 = a * std::log(x) - x;
    u = a * std::exp(t1);
    if (u == 0.0e0)
        goto S380;
    r = u * (1.0e0 + reciprocalGammaMinusOne(a));
    goto S250;
S10:
    if (a >= big[iop - 1])
        goto S30;
    if (a > x || x >= x0)
        goto S20;
    twoa = a + a;
    m = int(twoa);
    if (twoa != double(m))
        goto S20;
    i = m / 2;
    if (a == double(i))
        goto S210;
    goto S220;
S20:
    t1 = a * std::log(x) - x;
    r = std::exp(t1) / gammaFunction(a);
    goto S40;
S30:
    l = x / a;
    if (l == 0.0e0)
        goto S370;
    s = 0.5e0 + (0.5e0 - l);
    z = xMinusOneMinusLnX(l);
    if (z >= 700.0e0 / a)
        goto S410;
    y = a * z;
    rta = std::sqrt(a);
    if (std::fabs(s) <= e0 / rta)
        goto S330;
    if (std::fabs(s) <= 0.4e0)
        goto S270;
    t = std::pow(1.0e0 / a, 2.0);
    t1 = (((0.75e0 * t - 1.0e0) * t + 3.5e0) * t - 105.0e0) / (a * 1260.0e0);
    t1 -= y;
    r = rt2pin * rta * std::exp(t1);
S40:
    if (r == 0.0e0)
        goto S420;
    if (x <= std::fmax(a, alog10))
        goto S50;
    if (x < x0)
        goto S250;
    goto S100;
S50:
    // Taylor series for P/R.
    apn = a + 1.0e0;
    t = x / apn;
    wk[0] = t;
    for (n = 2; n <= 20; n++) {
        apn += 1.0e0;
        t *= x / apn;
        if (t <= 1.e-3)
            goto S70;
        wk[n - 1] = t;
    }
    n = 20;
S70:
    sum = t;
    tol = 0.5e0 * acc;
    terms = 0;
    do {
        apn += 1.0e0;
        t *= x / apn;
        sum += t;
    } while (t > tol && ++terms < kMaxTerms);
    max = n - 1;
    for (m = 1; m <= max; m++) {
        n -= 1;
        sum += wk[n - 1];
    }
    ans = r / a * (1.0e0 + sum);
    qans = 0.5e0 + (0.5e0 - ans);
    return;
S100:
    // Asymptotic expansion.
    amn = a - 1.0e0;
    t = amn / x;
    wk[0] = t;
    for (n = 2; n <= 20; n++) {
        amn -= 1.0e0;
        t *= amn / x;
        if (std::fabs(t) <= 1.e-3)
            goto S120;
        wk[n - 1] = t;
    }
    n = 20;
S120:
    sum = t;
    terms = 0;
    while (std::fabs(t) > acc && ++terms < kMaxTerms) {
        amn -= 1.0e0;
        t *= amn / x;
        sum += t;
    }
    max = n - 1;
    for (m = 1; m <= max; m++) {
        n -= 1;
        sum += wk[n - 1];
    }
    qans = r / x * (1.0e0 + sum);
    ans = 0.5e0 + (0.5e0 - qans);
    return;
S160:
    // Taylor series for P(a, x) / x^a.
    an = 3.0e0;
    c = x;
    sum = x / (a + 3.0e0);
    tol = 3.0e0 * acc / (a + 1.0e0);
    terms = 0;
    do {
        an += 1.0e0;
        c = -(c * (x / an));
        t = c / (a + an);
        sum += t;
    } while (std::fabs(t) > tol && ++terms < kMaxTerms);
    j = a * x * ((sum / 6.0e0 - 0.5e0 / (a + 2.0e0)) * x + 1.0e0 / (a + 1.0e0));
    z = a * std::log(x);
    h = reciprocalGammaMinusOne(a);
    g = 1.0e0 + h;
    if (x < 0.25e0) {
        if (z > -.13394e0)
            goto S200;
    } else if (a < x / 2.59e0) {
        goto S200;
    }
    w = std::exp(z);
    ans = w * g * (0.5e0 + (0.5e0 - j));
    qans = 0.5e0 + (0.5e0 - ans);
    return;
S200:
    l = expMinusOne(z);
    w = 0.5e0 + (0.5e0 + l);
    qans = (w * j - l) * g - h;
    if (qans < 0.0e0)
        goto S380;
    ans = 0.5e0 + (0.5e0 - qans);
    return;
S210:
    // Finite sums for Q when a >= 1 and 2a is an integer.
    sum = std::exp(-x);
    t = sum;
    n = 1;
    c = 0.0e0;
    goto S230;
S220:
    rtx = std::sqrt(x);
    sum = complementaryErrorFunction(0, rtx);
    t = std::exp(-x) / (rtpi * rtx);
    n = 0;
    c = -0.5e0;
S230:
    while (n != i) {
        n += 1;
        c += 1.0e0;
        t = x * t / c;
        sum += t;
    }
    qans = sum;
    ans = 0.5e0 + (0.5e0 - qans);
    return;
S250:
    // Continued fraction.
    tol = std::fmax(5.0e0 * e, acc);
    a2nm1 = a2n = 1.0e0;
    b2nm1 = x;
    b2n = x + (1.0e0 - a);
    c = 1.0e0;
    terms = 0;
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
    qans = r * an0;
    ans = 0.5e0 + (0.5e0 - qans);
    return;
S270:
    // General Temme expansion.
    if (std::fabs(s) <= 2.0e0 * e && a * e * e > 3.28e-3)
        goto S430;
    c = std::exp(-y);
    w = 0.5e0 * complementaryErrorFunction(1, std::sqrt(y));
    u = 1.0e0 / a;
    z = std::sqrt(z + z);
    if (l < 1.0e0)
        z = -z;
    if (iop - 2 < 0) {
        if (std::fabs(s) <= 1.e-3)
            goto S340;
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
    } else if (iop - 2 == 0) {
        c0 = (((((d0[5] * z + d0[4]) * z + d0[3]) * z + d0[2]) * z + d0[1]) * z + d0[0]) * z - third;
        c1 = (((d1[3] * z + d1[2]) * z + d1[1]) * z + d1[0]) * z + d10;
        c2 = d2[0] * z + d20;
        t = (c2 * u + c1) * u + c0;
    } else {
        t = ((d0[2] * z + d0[1]) * z + d0[0]) * z - third;
    }
S310:
    if (l >= 1.0e0) {
        qans = c * (w + rt2pin * t / rta);
        ans = 0.5e0 + (0.5e0 - qans);
        return;
    }
    ans = c * (w - rt2pin * t / rta);
    qans = 0.5e0 + (0.5e0 - ans);
    return;
S330:
    // Temme expansion for l = 1.
    if (a * e * e > 3.28e-3)
        goto S430;
    c = 0.5e0 + (0.5e0 - y);
    w = (0.5e0 - std::sqrt(y) * (0.5e0 + (0.5e0 - y / 3.0e0)) / rtpi) / c;
    u = 1.0e0 / a;
    z = std::sqrt(z + z);
    if (l < 1.0e0)
        z = -z;
    if (iop - 2 == 0) {
        c0 = (d0[1] * z + d0[0]) * z - third;
        c1 = d1[0] * z + d10;
        t = (d20 * u + c1) * u + c0;
        goto S310;
    }
    if (iop - 2 > 0) {
        t = d0[0] * z - third;
        goto S310;
    }
S340:
    c0 = ((((((d0[6] * z + d0[5]) * z + d0[4]) * z + d0[3]) * z + d0[2]) * z + d0[1]) * z + d0[0]) * z - third;
    c1 = (((((d1[5] * z + d1[4]) * z + d1[3]) * z + d1[2]) * z + d1[1]) * z + d1[0]) * z + d10;
    c2 = ((((d2[4] * z + d2[3]) * z + d2[2]) * z + d2[1]) * z + d2[0]) * z + d20;
    c3 = (((d3[3] * z + d3[2]) * z + d3[1]) * z + d3[0]) * z + d30;
    c4 = (d4[1] * z + d4[0]) * z + d40;
    c5 = (d5[1] * z + d5[0]) * z + d50;
    c6 = d6[0] * z + d60;
    t = ((((((d70 * u + c6) * u + c5) * u + c4) * u + c3) * u + c2) * u + c1) * u + c0;
    goto S310;
S370:
    ans = 0.0e0;
    qans = 1.0e0;
    return;
S380:
    ans = 1.0e0;
    qans = 0.0e0;
    return;
S390:
    if (x < 0.25e0) {
        ans = errorFunction(std::sqrt(x));
        qans = 0.5e0 + (0.5e0 - ans);
        return;
    }
    qans = complementaryErrorFunction(0, std::sqrt(x));
    ans = 0.5e0 + (0.5e0 - qans);
    return;
S410:
    if (std::fabs(s) <= 2.0e0 * e)
        goto S430;
S420:
    if (x <= a)
        goto S370;
    goto S380;
S430:
    ans = 2.0e0;
}

void incompleteGammaSmallA(double a, double x, double r, double& p, double& q, double eps)
{
    double a2n, a2nm1, am0, an, an0, b2n, b2nm1, c, cma, g, h, j, l, sum, t, tol, w, z;
    int terms;
    if (a * x == 0.0e0) {
        if (x <= a)
            goto zero;
        goto one;
    }
    if (a == 0.5e0) {
        if (x < 0.25e0) {
            p = errorFunction(std::sqrt(x));
            q = 0.5e0 + (0.5e0 - p);
            return;
        }
        q = complementaryErrorFunction(0, std::sqrt(x));
        p = 0.5e0 + (0.5e0 - q);
        return;
    }
    if (x < 1.1e0) {
        // Taylor series for P(a, x) / x^a.
        an = 3.0e0;
        c = x;
        sum = x / (a + 3.0e0);
        tol = 0.1e0 * eps / (a + 1.0e0);
        terms = 0;
        do {
            an += 1.0e0;
            c = -(c * (x / an));
            t = c / (a + an);
            sum += t;
        } while (std::fabs(t) > tol && ++terms < kMaxTerms);
        j = a * x * ((sum / 6.0e0 - 0.5e0 / (a + 2.0e0)) * x + 1.0e0 / (a + 1.0e0));
        z = a * std::log(x);
        h = reciprocalGammaMinusOne(a);
        g = 1.0e0 + h;
        bool useQ;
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
        q = (w * j - l) * g - h;
        if (q < 0.0e0)
            goto one;
        p = 0.5e0 + (0.5e0 - q);
        return;
    }
    // Continued fraction.
    a2nm1 = a2n = 1.0e0;
    b2nm1 = x;
    b2n = x + (1.0e0 - a);
    c = 1.0e0;
    terms = 0;
    do {
        a2nm1 = x * a2n + c * a2nm1;
        b2nm1 = x * b2n + c * b2nm1;
        am0 = a2nm1 / b2nm1;
        c += 1.0e0;
        cma = c - a;
        a2n = a2nm1 + cma * a2n;
        b2n = b2nm1 + cma * b2n;
        an0 = a2n / b2n;
    } while (std::fabs(an0 - am0) >= eps * an0 && ++terms < kMaxTerms);
    q = r * an0;
    p = 0.5e0 + (0.5e0 - q);
    return;
zero:
    p = 0.0e0;
    q = 1.0e0;
    return;
one:
    p = 1.0e0;
    q = 0.0e0;
}

void inverseIncompleteGamma(double a, double& x, double x0, double p, double q, int& ierr)
{
    static const double a0 = 3.31125922108741e0;
    static const double a1 = 11.6616720288968e0;
    static const double a2 = 4.28342155967104e0;
    static const double a3 = .213623493715853e0;
    static const double b1 = 6.61053765625462e0;
    static const double b2 = 6.40691597760039e0;
    static const double b3 = 1.27364489782223e0;
    static const double b4 = .036117081018842e0;
    static const double c = .577215664901533e0;
    static const double ln10 = 2.302585e0;
    static const double tol = 1.e-5;
    static const double amin[2] = {500.0e0, 100.0e0};
    static const double bmin[2] = {1.e-28, 1.e-13};
    static const double dmin[2] = {1.e-06, 1.e-04};
    static const double emin[2] = {2.e-03, 6.e-03};
    static const double eps0[2] = {1.e-10, 1.e-08};

    double am1, amax, ap1, ap2, ap3, apn, b = 0.0, c1, c2, c3, c4, c5, d, e, e2, eps, g, h, pn, qg,
        qn, r, rta, s, s2, sum, t, u, w = 0.0, xmax, xmin, xn, y = 0.0, z = 0.0;
    int iop;

    e = machineParameter(1);
    xmin = machineParameter(2);
    xmax = machineParameter(3);
    x = 0.0e0;
    if (a <= 0.0e0)
        goto S300;
    t = p + q - 1.e0;
    if (std::fabs(t) > e)
        goto S320;
    ierr = 0;
    if (p == 0.0e0)
        return;
    if (q == 0.0e0)
        goto S270;
    if (a == 1.0e0)
        goto S280;
    e2 = 2.0e0 * e;
    amax = 0.4e-10 / (e * e);
    iop = 1;
    if (e > 1.e-10)
        iop = 2;
    eps = eps0[iop - 1];
    xn = x0;
    if (x0 > 0.0e0)
        goto S160;

    // Initial approximation when a < 1.
    if (a > 1.0e0)
        goto S80;
    g = gammaFunction(a + 1.0e0);
    qg = q * g;
    if (qg == 0.0e0)
        goto S360;
    b = qg / a;
    if (qg > 0.6e0 * a)
        goto S40;
    if (a >= 0.30e0 || b < 0.35e0)
        goto S10;
    t = std::exp(-(b + c));
    u = t * std::exp(t);
    xn = t * std::exp(u);
    goto S160;
S10:
    if (b >= 0.45e0)
        goto S40;
    if (b == 0.0e0)
        goto S360;
    y = -std::log(b);
    s = 0.5e0 + (0.5e0 - a);
    z = std::log(y);
    t = y - s * z;
    if (b < 0.15e0)
        goto S20;
    xn = y - s * std::log(t) - std::log(1.0e0 + s / (t + 1.0e0));
    goto S220;
S20:
    if (b <= 0.01e0)
        goto S30;
    u = ((t + 2.0e0 * (3.0e0 - a)) * t + (2.0e0 - a) * (3.0e0 - a)) / ((t + (5.0e0 - a)) * t + 2.0e0);
    xn = y - s * std::log(t) - std::log(u);
    goto S220;
S30:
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
    xn = (((c5 / y + c4) / y + c3) / y + c2) / y + c1 + y;
    if (a > 1.0e0)
        goto S220;
    if (b > bmin[iop - 1])
        goto S220;
    x = xn;
    return;
S40:
    if (b * q > 1.e-8)
        goto S50;
    xn = std::exp(-(q / a + c));
    goto S70;
S50:
    if (p <= 0.9e0)
        goto S60;
    xn = std::exp((lnOnePlus(-q) + lnGammaOnePlus(a)) / a);
    goto S70;
S60:
    xn = std::exp(std::log(p * g) / a);
S70:
    if (xn == 0.0e0)
        goto S310;
    t = 0.5e0 + (0.5e0 - xn / (a + 1.0e0));
    xn /= t;
    goto S160;
S80:
    // Initial approximation when a > 1.
    if (q <= 0.5e0)
        w = std::log(q);
    else
        w = std::log(p);
    t = std::sqrt(-(2.0e0 * w));
    s = t - (((a3 * t + a2) * t + a1) * t + a0) / ((((b4 * t + b3) * t + b2) * t + b1) * t + 1.0e0);
    if (q > 0.5e0)
        s = -s;
    rta = std::sqrt(a);
    s2 = s * s;
    xn = a + s * rta + (s2 - 1.0e0) / 3.0e0 + s * (s2 - 7.0e0) / (36.0e0 * rta) -
         ((3.0e0 * s2 + 7.0e0) * s2 - 16.0e0) / (810.0e0 * a) +
         s * ((9.0e0 * s2 + 256.0e0) * s2 - 433.0e0) / (38880.0e0 * a * rta);
    xn = std::fmax(xn, 0.0e0);
    if (a < amin[iop - 1])
        goto S110;
    x = xn;
    d = 0.5e0 + (0.5e0 - x / a);
    if (std::fabs(d) <= dmin[iop - 1])
        return;
S110:
    if (p <= 0.5e0)
        goto S130;
    if (xn < 3.0e0 * a)
        goto S220;
    y = -(w + lnGammaCore(a));
    d = std::fmax(2.0e0, a * (a - 1.0e0));
    if (y < ln10 * d)
        goto S120;
    s = 1.0e0 - a;
    z = std::log(y);
    goto S30;
S120:
    t = a - 1.0e0;
    xn = y + t * std::log(xn) - lnOnePlus(-(t / (xn + 1.0e0)));
    xn = y + t * std::log(xn) - lnOnePlus(-(t / (xn + 1.0e0)));
    goto S220;
S130:
    ap1 = a + 1.0e0;
    if (xn > 0.70e0 * ap1)
        goto S170;
    w += lnGammaCore(ap1);
    if (xn > 0.15e0 * ap1)
        goto S140;
    ap2 = a + 2.0e0;
    ap3 = a + 3.0e0;
    x = std::exp((w + x) / a);
    x = std::exp((w + x - std::log(1.0e0 + x / ap1 * (1.0e0 + x / ap2))) / a);
    x = std::exp((w + x - std::log(1.0e0 + x / ap1 * (1.0e0 + x / ap2))) / a);
    x = std::exp((w + x - std::log(1.0e0 + x / ap1 * (1.0e0 + x / ap2 * (1.0e0 + x / ap3)))) / a);
    xn = x;
    if (xn > 1.e-2 * ap1)
        goto S140;
    if (xn <= emin[iop - 1] * ap1)
        return;
    goto S170;
S140:
    apn = ap1;
    t = xn / apn;
    sum = 1.0e0 + t;
    for (int terms = 0; terms < kMaxTerms; ++terms) {
        apn += 1.0e0;
        t *= xn / apn;
        sum += t;
        if (!(t > 1.e-4))
            break;
    }
    t = w - std::log(sum);
    xn = std::exp((xn + t) / a);
    xn *= 1.0e0 - (a * std::log(xn) - xn - t) / (a - 1.0e0);
    goto S170;
S160:
    // Schroder iteration using P.
    if (p > 0.5e0)
        goto S220;
S170:
    if (p <= 1.e10 * xmin)
        goto S350;
    am1 = a - 0.5e0 - 0.5e0;
S180:
    if (a > amax) {
        d = 0.5e0 + (0.5e0 - xn / a);
        if (std::fabs(d) <= e2)
            goto S350;
    }
    if (ierr >= 20)
        goto S330;
    ierr += 1;
    incompleteGammaRatio(a, xn, pn, qn, 0);
    if (pn == 0.0e0 || qn == 0.0e0)
        goto S350;
    r = expPowerOverGamma(a, xn);
    if (r == 0.0e0)
        goto S350;
    t = (pn - p) / r;
    w = 0.5e0 * (am1 - xn);
    if (std::fabs(t) <= 0.1e0 && std::fabs(w * t) <= 0.1e0) {
        h = t * (1.0e0 + w * t);
        x = xn * (1.0e0 - h);
        if (x <= 0.0e0)
            goto S340;
        if (std::fabs(w) >= 1.0e0 && std::fabs(w) * t * t <= eps)
            return;
        d = std::fabs(h);
    } else {
        x = xn * (1.0e0 - t);
        if (x <= 0.0e0)
            goto S340;
        d = std::fabs(t);
    }
    xn = x;
    if (d > tol)
        goto S180;
    if (d <= eps)
        return;
    if (std::fabs(p - pn) <= tol * p)
        return;
    goto S180;
S220:
    // Schroder iteration using Q.
    if (q <= 1.e10 * xmin)
        goto S350;
    am1 = a - 0.5e0 - 0.5e0;
S230:
    if (a > amax) {
        d = 0.5e0 + (0.5e0 - xn / a);
        if (std::fabs(d) <= e2)
            goto S350;
    }
    if (ierr >= 20)
        goto S330;
    ierr += 1;
    incompleteGammaRatio(a, xn, pn, qn, 0);
    if (pn == 0.0e0 || qn == 0.0e0)
        goto S350;
    r = expPowerOverGamma(a, xn);
    if (r == 0.0e0)
        goto S350;
    t = (q - qn) / r;
    w = 0.5e0 * (am1 - xn);
    if (std::fabs(t) <= 0.1e0 && std::fabs(w * t) <= 0.1e0) {
        h = t * (1.0e0 + w * t);
        x = xn * (1.0e0 - h);
        if (x <= 0.0e0)
            goto S340;
        if (std::fabs(w) >= 1.0e0 && std::fabs(w) * t * t <= eps)
            return;
        d = std::fabs(h);
    } else {
        x = xn * (1.0e0 - t);
        if (x <= 0.0e0)
            goto S340;
        d = std::fabs(t);
    }
    xn = x;
    if (d > tol)
        goto S230;
    if (d <= eps)
        return;
    if (std::fabs(q - qn) <= tol * q)
        return;
    goto S230;
S270:
    x = xmax;
    return;
S280:
    if (q >= 0.9e0) {
        x = -lnOnePlus(-p);
        return;
    }
    x = -std::log(q);
    return;
S300:
    ierr = -2;
    return;
S310:
    ierr = -3;
    return;
S320:
    ierr = -4;
    return;
S330:
    ierr = -6;
    return;
S340:
    ierr = -7;
    return;
S350:
    x = xn;
    ierr = -8;
    return;
S360:
    x = xmax;
    ierr = -8;
}

void cumGamma(double x, double a, double& cum, double& ccum)
{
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
    if (which < 1 || which > 4) {
        bound = which < 1 ? 1.0e0 : 4.0e0;
        status = -1;
        return;
    }
    if (which != 1) {
        if (p < 0.0e0 || p > 1.0e0) {
            bound = p < 0.0e0 ? 0.0e0 : 1.0e0;
            status = -2;
            return;
        }
        if (q <= 0.0e0 || q > 1.0e0) {
            bound = q <= 0.0e0 ? 0.0e0 : 1.0e0;
            status = -3;
            return;
        }
    }
    if (which != 2 && x < 0.0e0) {
        bound = 0.0e0;
        status = -4;
        return;
    }
    if (which != 3 && shape <= 0.0e0) {
        bound = 0.0e0;
        status = -5;
        return;
    }
    if (which != 4 && rate <= 0.0e0) {
        bound = 0.0e0;
        status = -6;
        return;
    }
    if (which != 1) {
        const double pq = p + q;
        if (std::fabs(pq - 0.5e0 - 0.5e0) > 3.0e0 * machineParameter(1)) {
            bound = pq < 0.0e0 ? 0.0e0 : 1.0e0;
            status = 3;
            return;
        }
    }
    status = 0;
    if (which == 1) {
        cumGamma(x * rate, shape, p, q);
        if (p > 1.5e0)
            status = 10;
        return;
    }
    if (which == 2) {
        double xx = 0.0;
        int ierr = 0;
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
