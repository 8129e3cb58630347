#include "mcmc/Praxis.hpp"
#include "models/XLikelihood.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// The procedures follow Brent, "Algorithms for Minimization without
// Derivatives" (1973), chapter 7: praxis, min, flin, quad, minfit, sort and
// the additive random generator, with scaling off (scbd = 1), ktm = 1 and no
// printing.

namespace velmora {

namespace {

// Brent's additive generator. Its state lives as long as the loaded code and
// carries over from one run to the next; the table is filled at the first
// draw from the integer handed to that draw, as the published generator does
// (left unseeded it would give only 0 and 0.5 for hundreds of draws).
struct AdditiveGenerator {
    double ran1 = 0.0;
    int ran2 = 0;
    double ran3[127] = {};
    bool seeded = false;

    double draw(unsigned naught)
    {
        if (!seeded) {
            int r = static_cast<int>(naught % 8190u) + 1;
            ran2 = 127;
            for (int i = 0; i < 127; ++i) {
                --ran2;
                ran1 = -std::ldexp(1.0, 55);
                for (int q = 0; q < 7; ++q) {
                    r = (1756 * r) % 8191;
                    ran1 = (ran1 + (r / 32)) * (1.0 / 256);
                }
                ran3[ran2] = ran1;
            }
            seeded = true;
        }
        if (ran2 == 0)
            ran2 = 127;
        --ran2;
        ran1 += ran3[ran2];
        ran1 += (ran1 >= 0.0) ? -0.5 : 0.5;
        ran3[ran2] = ran1;
        return ran1 + 0.5;
    }
};

AdditiveGenerator& generator()
{
    static AdditiveGenerator g;
    return g;
}

// Guards the main loop against objectives that keep it moving for ever (noise,
// no lower bound); generous beside what converging runs need.
std::uint64_t evaluationCap(unsigned n)
{
    return 100000u + 10000u * static_cast<std::uint64_t>(n) * n;
}

std::string fmt(const char* format, double a, double b = 0.0)
{
    char buf[200];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

// |a| sqrt(1 + (b/a)^2) without overflow, as in the published minfit.
double pythag(double a, double b)
{
    if (std::fabs(a) < std::fabs(b))
        return std::fabs(b) * std::sqrt(1.0 + (a / b) * (a / b));
    if (a == 0.0)
        return 0.0;
    return std::fabs(a) * std::sqrt(1.0 + (b / a) * (b / a));
}

class Matrix {
public:
    explicit Matrix(void** r) : rows(r) {}
    double& operator()(unsigned i, unsigned j) const { return static_cast<double*>(rows[i])[j]; }

private:
    void** rows;
};

// Singular values of ab (n x n) into q; ab is overwritten by V with
// U diag(q) = ab V (Golub and Reinsch, as improved in the published minfit).
// e is scratch of n doubles.
void minfit(unsigned n, double eta, double tol, const Matrix& ab, double* q, double* e)
{
    if (n == 1) {
        q[0] = ab(0, 0);
        ab(0, 0) = 1.0;
        return;
    }
    // Householder reduction to bidiagonal form.
    double x = 0.0, g = 0.0;
    for (unsigned i = 0; i < n; ++i) {
        e[i] = g;
        double s = 0.0;
        const unsigned l = i + 1;
        for (unsigned j = i; j < n; ++j)
            s += ab(j, i) * ab(j, i);
        g = 0.0;
        if (s >= tol) {
            double f = ab(i, i);
            g = (f < 0.0) ? std::sqrt(s) : -std::sqrt(s);
            const double h = f * g - s;
            ab(i, i) = f - g;
            for (unsigned j = l; j < n; ++j) {
                f = 0.0;
                for (unsigned k = i; k < n; ++k)
                    f += ab(k, i) * ab(k, j);
                f /= h;
                for (unsigned k = i; k < n; ++k)
                    ab(k, j) += f * ab(k, i);
            }
        }
        q[i] = g;
        s = 0.0;
        for (unsigned j = l; j < n; ++j)
            s += ab(i, j) * ab(i, j);
        g = 0.0;
        if (l < n && s >= tol) {
            const double f = ab(i, i + 1);
            g = (f < 0.0) ? std::sqrt(s) : -std::sqrt(s);
            const double h = f * g - s;
            ab(i, i + 1) = f - g;
            for (unsigned j = l; j < n; ++j)
                e[j] = ab(i, j) / h;
            for (unsigned j = l; j < n; ++j) {
                double sj = 0.0;
                for (unsigned k = l; k < n; ++k)
                    sj += ab(j, k) * ab(i, k);
                for (unsigned k = l; k < n; ++k)
                    ab(j, k) += sj * e[k];
            }
        }
        const double y = std::fabs(q[i]) + std::fabs(e[i]);
        if (y > x)
            x = y;
    }
    // Accumulation of the right-hand transformations.
    unsigned l = n;
    for (unsigned ii = n; ii-- > 0;) {
        const unsigned i = ii;
        if (g != 0.0 && i + 1 < n) {
            const double h = ab(i, i + 1) * g;
            for (unsigned j = l; j < n; ++j)
                ab(j, i) = ab(i, j) / h;
            for (unsigned j = l; j < n; ++j) {
                double s = 0.0;
                for (unsigned k = l; k < n; ++k)
                    s += ab(i, k) * ab(k, j);
                for (unsigned k = l; k < n; ++k)
                    ab(k, j) += s * ab(k, i);
            }
        }
        for (unsigned j = l; j < n; ++j) {
            ab(i, j) = 0.0;
            ab(j, i) = 0.0;
        }
        ab(i, i) = 1.0;
        g = e[i];
        l = i;
    }
    // Diagonalisation of the bidiagonal form.
    const double eps = eta * x;
    for (unsigned kk = n; kk-- > 0;) {
        const unsigned k = kk;
        int kt = 0;
        for (;;) {
            unsigned l = k;
            bool converged = false;
            if (++kt > 30) {
                // Not found in 30 QR steps: taken as found.
                e[k] = 0.0;
                converged = true;
            } else {
                bool cancel = true;
                for (unsigned l2 = k + 1; l2-- > 0;) {
                    l = l2;
                    if (std::fabs(e[l]) <= eps) {
                        cancel = false;
                        break;
                    }
                    if (l == 0)
                        break;
                    if (std::fabs(q[l - 1]) <= eps)
                        break;
                }
                if (cancel) {
                    // Cancellation of e[l] (l > 0).
                    double c = 0.0, s = 1.0;
                    for (unsigned i = l; i <= k; ++i) {
                        const double f = s * e[i];
                        e[i] = c * e[i];
                        if (std::fabs(f) <= eps)
                            break;
                        double gi = q[i];
                        double h = pythag(f, gi);
                        q[i] = h;
                        if (h == 0.0) {
                            gi = 1.0;
                            h = 1.0;
                        }
                        c = gi / h;
                        s = -f / h;
                    }
                }
                converged = (l == k);
            }
            double z = q[k];
            if (converged) {
                if (z < 0.0) {
                    q[k] = -z;
                    for (unsigned j = 0; j < n; ++j)
                        ab(j, k) = -ab(j, k);
                }
                break;
            }
            // Shift from the bottom 2 x 2 minor.
            double xx = q[l];
            double y = q[k - 1];
            double gg = e[k - 1];
            double h = e[k];
            double f = ((y - z) * (y + z) + (gg - h) * (gg + h)) / (2.0 * h * y);
            gg = std::sqrt(f * f + 1.0);
            const double temp = (f >= 0.0) ? f + gg : f - gg;
            f = ((xx - z) * (xx + z) + h * (y / temp - h)) / xx;
            // Next QR transformation.
            double c = 1.0, s = 1.0;
            for (unsigned i = l + 1; i <= k; ++i) {
                gg = e[i];
                y = q[i];
                h = s * gg;
                gg = gg * c;
                z = pythag(f, h);
                e[i - 1] = z;
                if (z == 0.0) {
                    f = 1.0;
                    z = 1.0;
                }
                c = f / z;
                s = h / z;
                f = xx * c + gg * s;
                gg = -xx * s + gg * c;
                h = y * s;
                y = y * c;
                for (unsigned j = 0; j < n; ++j) {
                    const double a = ab(j, i - 1), b = ab(j, i);
                    ab(j, i - 1) = a * c + b * s;
                    ab(j, i) = -a * s + b * c;
                }
                z = pythag(f, h);
                q[i - 1] = z;
                if (z == 0.0) {
                    f = 1.0;
                    z = 1.0;
                }
                c = f / z;
                s = h / z;
                f = c * gg + s * y;
                xx = -s * gg + c * y;
            }
            e[l] = 0.0;
            e[k] = f;
            q[k] = xx;
        }
    }
}

// Sorts d into descending order and moves the columns of v with it; an equal
// value never moves ahead of an earlier one.
void sortDirections(unsigned n, double* d, const Matrix& v)
{
    for (unsigned i = 1; i < n; ++i) {
        const double key = d[i];
        unsigned j = i;
        while (j > 0 && d[j - 1] < key)
            --j;
        if (j == i)
            continue;
        for (unsigned m = i; m > j; --m)
            d[m] = d[m - 1];
        d[j] = key;
        for (unsigned r = 0; r < n; ++r) {
            const double held = v(r, i);
            for (unsigned m = i; m > j; --m)
                v(r, m) = v(r, m - 1);
            v(r, j) = held;
        }
    }
}

// The state of one run.
class Search {
public:
    Search(unsigned n_, PraxisObjective f_, int extra_, PraxisWorkspace* w)
        : n(n_), f(f_), extra(extra_), x(w->x), v(w->V), ws(w),
          d(w->work), y(w->work + n_), z(w->work + 2 * n_), q0(w->work + 3 * n_),
          q1(w->work + 4 * n_), scratch(w->work + 5 * n_), eps(w->machineEpsilon)
    {
        small = eps * eps;
        vsmall = small * small;
        large = 1.0 / small;
        vlarge = 1.0 / vsmall;
        m2 = std::sqrt(eps);
        m4 = std::sqrt(m2);
    }

    double run(double t0, double h0);

private:
    double runOneVariable(double t0, double h0);
    double localMin(double a, double b, double xm, double fxm);

    double evaluate(const double* p)
    {
        ++nf;
        const double value = f(p, extra);
        if (!std::isfinite(value))
            throw XLikelihood(fmt("praxis: the objective function returned %g at evaluation %.0f; "
                                  "a finite value is needed",
                                  value, static_cast<double>(nf)));
        return value;
    }

    double norm(const double* p) const
    {
        double s = 0.0;
        for (unsigned i = 0; i < n; ++i)
            s += p[i] * p[i];
        return std::sqrt(s);
    }

    // Weights of q0, x and q1 for the point at distance l along the parabola.
    void parabolaWeights(double l)
    {
        qa = (l * (l - qd1)) / (qd0 * (qd0 + qd1));
        qb = ((l + qd0) * (qd1 - l)) / (qd0 * qd1);
        qc = (l * (l + qd0)) / (qd1 * (qd0 + qd1));
    }

    // f at distance l from x along direction j, or along the parabola through
    // q0, x and q1 when j < 0.
    double flin(int j, double l)
    {
        if (j >= 0) {
            for (unsigned i = 0; i < n; ++i)
                scratch[i] = x[i] + l * v(i, static_cast<unsigned>(j));
        } else {
            parabolaWeights(l);
            for (unsigned i = 0; i < n; ++i)
                scratch[i] = (qa * q0[i] + qb * x[i]) + qc * q1[i];
        }
        return evaluate(scratch);
    }

    void lineMin(int j, int nits, double& d2, double& x1, double f1, bool fk);
    void quad();
    void negateColumn(unsigned j)
    {
        for (unsigned i = 0; i < n; ++i)
            v(i, j) = -v(i, j);
    }

    const unsigned n;
    const PraxisObjective f;
    const int extra;
    double* const x;
    const Matrix v;
    PraxisWorkspace* const ws;
    double* const d;
    double* const y;
    double* const z;
    double* const q0;
    double* const q1;
    double* const scratch;
    const double eps;
    double small, vsmall, large, vlarge, m2, m4;

    double t = 0.0, h = 0.0, ldt = 0.0, dmin = 0.0, fx = 0.0;
    double qa = 0.0, qb = 0.0, qc = 0.0, qd0 = 0.0, qd1 = 0.0, qf1 = 0.0;
    std::uint64_t nf = 0, nl = 0;
};

// The published min: the minimum along direction j (or the parabola) from x,
// where f is fx. d2 is 0 or an estimate of half the second derivative; x1 is an
// estimate of the distance to the minimum on entry and the distance found on
// return; f1 is f at x1 when fk. nits bounds the halvings of the step.
void Search::lineMin(int j, int nits, double& d2, double& x1, double f1, bool fk)
{
    const double sf1 = f1, sx1 = x1;
    int k = 0;
    double xm = 0.0, fm = fx;
    const double f0 = fx;
    bool dz = d2 < eps;

    // The first trial step.
    const double s = norm(x);
    const double c = dz ? dmin : d2;
    double t2 = m4 * std::sqrt(std::fabs(fx) / c + s * ldt) + m2 * ldt;
    const double bound = m4 * s + t;
    if (dz && t2 > bound)
        t2 = bound;
    if (t2 < small)
        t2 = small;
    if (t2 > 0.01 * h)
        t2 = 0.01 * h;
    if (fk && f1 <= fm) {
        xm = x1;
        fm = f1;
    }
    if (!fk || std::fabs(x1) < t2) {
        x1 = (x1 < 0.0) ? -t2 : t2;
        f1 = flin(j, x1);
    }
    if (f1 <= fm) {
        xm = x1;
        fm = f1;
    }

    double x2 = 0.0, f2 = 0.0;
    for (;;) {
        if (dz) {
            // Another point, for an estimate of the second derivative.
            x2 = (f0 < f1) ? -x1 : 2.0 * x1;
            f2 = flin(j, x2);
            if (f2 <= fm) {
                xm = x2;
                fm = f2;
            }
            d2 = (x2 * (f1 - f0) - x1 * (f2 - f0)) / ((x1 * x2) * (x1 - x2));
        }
        // First derivative at 0, then the predicted minimum.
        const double d1 = (f1 - f0) / x1 - x1 * d2;
        dz = true;
        if (d2 <= small)
            x2 = (d1 < 0.0) ? h : -h;
        else
            x2 = (-0.5 * d1) / d2;
        if (!(std::fabs(x2) <= h))
            x2 = (x2 > 0.0) ? h : -h;

        bool again = false;
        for (;;) {
            f2 = flin(j, x2);
            if (k >= nits || f2 <= f0)
                break;
            ++k;
            if (f0 < f1 && x1 * x2 > 0.0) {
                again = true;
                break;
            }
            x2 *= 0.5;
        }
        if (!again)
            break;
    }

    ++nl;
    if (f2 > fm)
        x2 = xm;
    else
        fm = f2;
    // A new estimate of the second derivative.
    if (std::fabs(x2 * (x2 - x1)) > small)
        d2 = (x2 * (f1 - f0) - x1 * (fm - f0)) / ((x1 * x2) * (x1 - x2));
    else if (k > 0)
        d2 = 0.0;
    if (!(d2 > small))
        d2 = small;
    x1 = x2;
    fx = fm;
    if (sf1 < fx) {
        fx = sf1;
        x1 = sx1;
    }
    if (j >= 0)
        for (unsigned i = 0; i < n; ++i)
            x[i] += x1 * v(i, static_cast<unsigned>(j));
}

// The published quad: a step along the parabola through the last three
// points of the extrapolation, in case the search is in a curved valley.
void Search::quad()
{
    double s = fx;
    fx = qf1;
    qf1 = s;
    qd1 = 0.0;
    for (unsigned i = 0; i < n; ++i) {
        s = x[i];
        const double l = q1[i];
        x[i] = l;
        q1[i] = s;
        qd1 += (s - l) * (s - l);
    }
    qd1 = std::sqrt(qd1);
    double l = qd1;
    s = 0.0;
    if (qd0 > 0.0 && qd1 > 0.0 && nl >= 3ull * n * n) {
        lineMin(-1, 2, s, l, qf1, true);
        parabolaWeights(l);
    } else {
        fx = qf1;
        qa = 0.0;
        qb = 0.0;
        qc = 1.0;
    }
    qd0 = qd1;
    for (unsigned i = 0; i < n; ++i) {
        s = q0[i];
        q0[i] = x[i];
        x[i] = (qa * s + qb * x[i]) + qc * q1[i];
    }
}

// One variable: the loop of directions that holds the stopping test of the
// main iteration is empty, and a flat stretch would keep the line search
// stepping for ever. Instead: bracket a minimum by steps growing by the golden
// ratio from 0.01 h0, then close in on it with the published localmin (golden
// section and parabolic interpolation), to the tolerance m2 |x| + t that PRAXIS
// works to.
double Search::runOneVariable(double t0, double h0)
{
    const double golden = 1.6180339887498949;
    const int maxExpansions = 200;
    t = small + std::fabs(t0);
    nf = 0;
    double xa = x[0];
    double fa = evaluate(x);
    const double step = 0.01 * std::max(h0, 100.0 * t);
    auto at = [&](double u) {
        scratch[0] = u;
        return evaluate(scratch);
    };
    double xb = xa + step, fb = at(xb);
    double lo = 0.0, hi = 0.0, best = xa, fbest = fa;
    bool bracketed = false;
    if (fb > fa) {
        const double xc = xa - step, fc = at(xc);
        if (fc >= fa) {
            lo = xc;
            hi = xb;
            bracketed = true;
        } else {
            xb = xc;
            fb = fc;
        }
    }
    // Downhill (or level) from xa to xb: go on until f no longer falls.
    for (int k = 0; !bracketed; ++k) {
        const double xc = xb + golden * (xb - xa), fc = at(xc);
        if (fc >= fb) {
            lo = std::min(xa, xc);
            hi = std::max(xa, xc);
            best = xb;
            fbest = fb;
            bracketed = true;
        } else if (k == maxExpansions || !std::isfinite(xc)) {
            throw XLikelihood(fmt("praxis: the objective function still decreases at %g, %g away from the start: "
                                  "it has no minimum along its one variable",
                                  xc, xc - x[0]));
        } else {
            xa = xb;
            fa = fb;
            xb = xc;
            fb = fc;
        }
    }
    x[0] = localMin(lo, hi, best, fbest);
    return fx;
}

// The published localmin on [a, b] from its lowest known point xm (value fxm):
// golden section and parabolic interpolation until xm is known to within
// m2 |xm| + t. Returns xm, with fx its value.
double Search::localMin(double a, double b, double xm, double fxm)
{
    const double c = 0.5 * (3.0 - std::sqrt(5.0));
    double w = xm, fw = fxm, v = xm, fv = fxm;
    double d = 0.0, e = 0.0;
    for (;;) {
        const double m = 0.5 * (a + b);
        // A third of t, so that the point found is within t of the minimum.
        const double tol = m2 * std::fabs(xm) + t / 3.0;
        const double t2 = 2.0 * tol;
        if (std::fabs(xm - m) <= t2 - 0.5 * (b - a))
            break;
        double p = 0.0, q = 0.0, r = 0.0;
        if (std::fabs(e) > tol) {
            r = (xm - w) * (fxm - fv);
            q = (xm - v) * (fxm - fw);
            p = (xm - v) * q - (xm - w) * r;
            q = 2.0 * (q - r);
            if (q > 0.0)
                p = -p;
            else
                q = -q;
            r = e;
            e = d;
        }
        if (std::fabs(p) < std::fabs(0.5 * q * r) && p > q * (a - xm) && p < q * (b - xm)) {
            // A parabolic step, kept away from the ends.
            d = p / q;
            const double u = xm + d;
            if (u - a < t2 || b - u < t2)
                d = (xm < m) ? tol : -tol;
        } else {
            // A golden-section step into the larger part.
            e = (xm < m) ? b - xm : a - xm;
            d = c * e;
        }
        const double u = xm + ((std::fabs(d) >= tol) ? d : (d > 0.0 ? tol : -tol));
        scratch[0] = u;
        const double fu = evaluate(scratch);
        if (fu <= fxm) {
            if (u < xm)
                b = xm;
            else
                a = xm;
            v = w;
            fv = fw;
            w = xm;
            fw = fxm;
            xm = u;
            fxm = fu;
        } else {
            if (u < xm)
                a = u;
            else
                b = u;
            if (fu <= fw || w == xm) {
                v = w;
                fv = fw;
                w = u;
                fw = fu;
            } else if (fu <= fv || v == xm || v == w) {
                v = u;
                fv = fu;
            }
        }
    }
    fx = fxm;
    return xm;
}

double Search::run(double t0, double h0)
{
    if (n == 1)
        return runOneVariable(t0, h0);
    const int ktm = 1;
    bool& illc = ws->illConditioned;
    const double ldfac = illc ? 0.1 : 0.01;
    const std::uint64_t cap = evaluationCap(n);
    int kt = 0;
    nl = 0;
    nf = 0;
    fx = evaluate(x);
    qf1 = fx;
    t = small + std::fabs(t0);
    double t2 = t;
    dmin = small;
    h = h0;
    if (h < 100.0 * t)
        h = 100.0 * t;
    ldt = h;

    // The first directions are the axes.
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j)
            v(i, j) = (i == j) ? 1.0 : 0.0;
    d[0] = 0.0;
    qd0 = 0.0;
    for (unsigned i = 0; i < n; ++i) {
        q0[i] = x[i];
        q1[i] = x[i];
    }

    // The end of each inner step: has the search stopped moving?
    auto stalled = [&](double lds) {
        ldt = ldfac * ldt;
        if (ldt < lds)
            ldt = lds;
        t2 = m2 * norm(x) + t;
        if (ldt > 0.5 * t2)
            kt = 0;
        else
            ++kt;
        return kt > ktm || nf >= cap;
    };

    for (;;) {
        double sf = d[0];
        d[0] = 0.0;
        double s = 0.0;
        lineMin(0, 2, d[0], s, fx, false);
        if (s <= 0.0)
            negateColumn(0);
        if (!(sf > 0.9 * d[0] && 0.9 * sf < d[0]))
            for (unsigned i = 1; i < n; ++i)
                d[i] = 0.0;

        for (unsigned k = 1; k < n; ++k) {
            for (unsigned i = 0; i < n; ++i)
                y[i] = x[i];
            sf = fx;
            if (kt > 0)
                illc = true;
            unsigned kl;
            for (;;) {
                kl = k;
                double df = 0.0;
                if (illc) {
                    // A random step, to get out of resolution valleys.
                    for (unsigned i = 0; i < n; ++i) {
                        s = (0.1 * ldt + t2 * std::pow(10.0, kt)) * (generator().draw(n) - 0.5);
                        z[i] = s;
                        for (unsigned j = 0; j < n; ++j)
                            x[j] += s * v(j, i);
                    }
                    fx = evaluate(x);
                }
                // The "non-conjugate" directions k .. n-1.
                for (unsigned k2 = k; k2 < n; ++k2) {
                    const double sl = fx;
                    s = 0.0;
                    lineMin(static_cast<int>(k2), 2, d[k2], s, fx, false);
                    if (illc)
                        s = d[k2] * ((s + z[k2]) * (s + z[k2]));
                    else
                        s = sl - fx;
                    if (df < s) {
                        df = s;
                        kl = k2;
                    }
                }
                if (illc || df >= std::fabs((100.0 * eps) * fx))
                    break;
                // Hardly any progress: try again with random steps.
                illc = true;
            }
            // The "conjugate" directions 0 .. k-1.
            for (unsigned k2 = 0; k2 < k; ++k2) {
                s = 0.0;
                lineMin(static_cast<int>(k2), 2, d[k2], s, fx, false);
            }
            const double f1 = fx;
            fx = sf;
            double lds = 0.0;
            for (unsigned i = 0; i < n; ++i) {
                double sl = x[i];
                x[i] = y[i];
                sl -= y[i];
                z[i] = sl;
                lds += sl * sl;
            }
            lds = std::sqrt(lds);
            if (lds > small) {
                // Discard direction kl; the net move becomes direction k.
                for (unsigned i = kl; i > k; --i) {
                    for (unsigned j = 0; j < n; ++j)
                        v(j, i) = v(j, i - 1);
                    d[i] = d[i - 1];
                }
                d[k] = 0.0;
                for (unsigned i = 0; i < n; ++i)
                    v(i, k) = z[i] / lds;
                lineMin(static_cast<int>(k), 4, d[k], lds, f1, true);
                if (lds <= 0.0) {
                    lds = -lds;
                    negateColumn(k);
                }
            }
            if (stalled(lds))
                return fx;
        }

        quad();

        // New directions: the principal axes of the approximating quadratic
        // form, without squaring its condition number.
        double dn = 0.0;
        for (unsigned i = 0; i < n; ++i) {
            d[i] = 1.0 / std::sqrt(d[i]);
            if (dn < d[i])
                dn = d[i];
        }
        for (unsigned j = 0; j < n; ++j) {
            const double sc = d[j] / dn;
            for (unsigned i = 0; i < n; ++i)
                v(i, j) = sc * v(i, j);
        }
        for (unsigned i = 1; i < n; ++i)
            for (unsigned j = 0; j < i; ++j) {
                const double held = v(i, j);
                v(i, j) = v(j, i);
                v(j, i) = held;
            }
        minfit(n, eps, vsmall, v, d, scratch);
        for (unsigned i = 0; i < n; ++i) {
            const double dni = dn * d[i];
            if (dni > large)
                d[i] = vsmall;
            else if (dni < small)
                d[i] = vlarge;
            else
                d[i] = 1.0 / (dni * dni);
        }
        sortDirections(n, d, v);
        dmin = d[n - 1];
        if (dmin < small)
            dmin = small;
        illc = m2 * d[0] > dmin;
    }
}

} // namespace

void** praxisNewMatrix(std::size_t elementSize, unsigned rows, unsigned cols)
{
    if (elementSize == 0 || rows == 0 || cols == 0)
        return nullptr;
    if (rows > SIZE_MAX / cols || static_cast<std::size_t>(rows) * cols > SIZE_MAX / elementSize)
        return nullptr;
    void** m = static_cast<void**>(std::calloc(rows, sizeof(void*)));
    if (!m)
        return nullptr;
    char* block = static_cast<char*>(std::calloc(static_cast<std::size_t>(rows) * cols, elementSize));
    if (!block) {
        std::free(m);
        return nullptr;
    }
    for (unsigned i = 0; i < rows; ++i)
        m[i] = block + static_cast<std::size_t>(i) * cols * elementSize;
    return m;
}

void praxisFreeMatrix(void** m)
{
    if (!m)
        return;
    std::free(m[0]);
    std::free(m);
}

PraxisWorkspace* praxisNewWorkspace(double* x, unsigned n, bool singlePrecision)
{
    if (!x && n > 0)
        throw XLikelihood("praxisNewWorkspace: no point to minimise from");
    PraxisWorkspace* w = static_cast<PraxisWorkspace*>(std::calloc(1, sizeof(PraxisWorkspace)));
    if (!w)
        return nullptr;
    w->x = x;
    w->n = n;
    w->machineEpsilon = singlePrecision ? std::ldexp(1.0, -23) : std::ldexp(1.0, -52);
    w->illConditioned = false;
    if (n == 0)
        return w; // nothing to search: no directions, no work block
    w->V = praxisNewMatrix(sizeof(double), n, n);
    if (w->V && n <= SIZE_MAX / 6)
        w->work = static_cast<double*>(std::calloc(static_cast<std::size_t>(6) * n, sizeof(double)));
    if (!w->V || !w->work) {
        praxisFreeMatrix(w->V);
        std::free(w->work);
        std::free(w);
        return nullptr;
    }
    return w;
}

void praxisFreeWorkspace(PraxisWorkspace* w)
{
    if (!w)
        return;
    praxisFreeMatrix(w->V);
    std::free(w->work);
    std::free(w);
}

double praxis(double t0, double h0, unsigned n, PraxisObjective f, int extra, PraxisWorkspace* w)
{
    if (!w || (w->n > 0 && (!w->x || !w->V || !w->work)))
        throw XLikelihood("praxis: no work area");
    if (!f)
        throw XLikelihood("praxis: no objective function");
    if (n != w->n)
        throw XLikelihood(fmt("praxis: the work area was made for %.0f variables, not %.0f",
                              static_cast<double>(w->n), static_cast<double>(n)));
    if (!std::isfinite(t0))
        throw XLikelihood(fmt("praxis: the tolerance must be finite (got %g)", t0));
    if (!std::isfinite(h0))
        throw XLikelihood(fmt("praxis: the maximum step must be finite (got %g)", h0));
    for (unsigned i = 0; i < n; ++i)
        if (!std::isfinite(w->x[i]))
            throw XLikelihood(fmt("praxis: starting value %.0f is not finite (%g)",
                                  static_cast<double>(i), w->x[i]));
    if (t0 <= 0.0)
        t0 = 1e-5;
    if (h0 <= 0.0)
        h0 = 1.0;
    if (n == 0) {
        // No variables: the minimum is the one value there is.
        const double value = f(w->x, extra);
        if (!std::isfinite(value))
            throw XLikelihood(fmt("praxis: the objective function returned %g; a finite value is needed", value));
        return value;
    }
    Search search(n, f, extra, w);
    return search.run(t0, h0);
}

} // namespace velmora
