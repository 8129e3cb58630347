#include "probdist/ZeroFinder.hpp"

#include <cmath>

namespace velmora {

namespace {
// |a| with the sign of b; b = 0 (of either sign) gives |a|.
double signTransfer(double a, double b)
{
    return b < 0.0 ? -std::fabs(a) : std::fabs(a);
}
} // namespace

void ZeroFinder::start(double xlo, double xhi, double abstol, double reltol)
{
    xxlo_ = xlo;
    xxhi_ = xhi;
    abstol_ = abstol;
    reltol_ = reltol;
    resume_ = 0;
}

double ZeroFinder::tolerance(double zx) const
{
    return 0.5e0 * std::fmax(abstol_, reltol_ * std::fabs(zx));
}

void ZeroFinder::step(int& status, double& x, double fx, double& xlo, double& xhi, bool& qleft,
                      bool& qhi)
{
    // Resume where the last call asked for a value; status 0 starts afresh.
    switch (status > 0 ? resume_ : 0) {
    case 1:
        // f(xlo) is in: ask for f(xhi).
        fb_ = fx;
        xlo = xhi;
        a_ = x = xlo;
        resume_ = 2;
        status = 1;
        return;
    case 2:
        // Both ends on one side of zero: report where the zero must lie.
        if (fb_ < 0.0e0 && fx < 0.0e0) {
            status = -1;
            qleft = fx < fb_;
            qhi = false;
            return;
        }
        if (fb_ > 0.0e0 && fx > 0.0e0) {
            status = -1;
            qleft = fx > fb_;
            qhi = true;
            return;
        }
        fa_ = fx;
        first_ = true;
        restartBracket();
        break;
    case 3:
        // f at the new point is in: keep the bracket or start a new one.
        fb_ = fx;
        if (fc_ * fb_ >= 0.0e0)
            restartBracket();
        else if (w_ == mb_)
            ext_ = 0;
        else
            ext_ += 1;
        break;
    default:
        xlo = xxlo_;
        xhi = xxhi_;
        b_ = x = xlo;
        resume_ = 1;
        status = 1;
        return;
    }

    double m, p, q, tol, fdb, fda;
    if (std::fabs(fc_) < std::fabs(fb_)) {
        if (c_ != a_) {
            d_ = a_;
            fd_ = fa_;
        }
        a_ = b_;
        fa_ = fb_;
        xlo = c_;
        b_ = xlo;
        fb_ = fc_;
        c_ = a_;
        fc_ = fa_;
    }
    tol = tolerance(xlo);
    m = (c_ + b_) * .5e0;
    mb_ = m - b_;
    if (!(std::fabs(mb_) > tol)) {
        xhi = c_;
        const bool qrzero = (fc_ >= 0.0e0 && fb_ <= 0.0e0) || (fc_ < 0.0e0 && fb_ >= 0.0e0);
        status = qrzero ? 0 : -1;
        return;
    }
    if (ext_ > 3) {
        // Too many interpolations in a row: bisect.
        w_ = mb_;
    } else {
        tol = signTransfer(tol, mb_);
        p = (b_ - a_) * fb_;
        if (first_) {
            q = fa_ - fb_;
            first_ = false;
        } else {
            fdb = (fd_ - fb_) / (d_ - b_);
            fda = (fd_ - fa_) / (d_ - a_);
            p = fda * p;
            q = fdb * fa_ - fda * fb_;
        }
        if (p < 0.0e0) {
            p = -p;
            q = -q;
        }
        if (ext_ == 3)
            p *= 2.0e0;
        if (p * 1.0e0 == 0.0e0 || p <= q * tol)
            w_ = tol;
        else if (p < mb_ * q)
            w_ = p / q;
        else
            w_ = mb_;
    }
    d_ = a_;
    fd_ = fa_;
    a_ = b_;
    fa_ = fb_;
    b_ += w_;
    xlo = b_;
    x = xlo;
    resume_ = 3;
    status = 1;
}

void ZeroFinder::restartBracket()
{
    c_ = a_;
    fc_ = fa_;
    ext_ = 0;
}

} // namespace velmora
