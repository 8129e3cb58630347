#ifndef VELMORA_PROBDIST_ZEROFINDER_HPP
#define VELMORA_PROBDIST_ZEROFINDER_HPP

namespace velmora {

// Bus and Dekker's algorithm R (ACM TOMS 1, 1975) in reverse-communication form:
// the caller evaluates the function wherever the finder asks. All working state
// lives in the object, so independent searches never share anything.
//
// Use: start(xlo, xhi, abstol, reltol); status = 0; then loop
//     step(status, x, fx, xlo, xhi, qleft, qhi);
// while status == 1, setting fx = f(x) before each further call. On return,
// status 0 means [xlo, xhi] brackets a zero within tolerance; -1 means no sign
// change was found: qhi tells whether f was positive at both ends, qleft whether
// the zero lies to the left of the interval.
class ZeroFinder {
public:
    void start(double xlo, double xhi, double abstol, double reltol);
    void step(int& status, double& x, double fx, double& xlo, double& xhi, bool& qleft, bool& qhi);

private:
    double tolerance(double zx) const;
    // c takes the previous point a, and the run of interpolation steps restarts.
    void restartBracket();

    double a_ = 0.0, b_ = 0.0, c_ = 0.0, d_ = 0.0;
    double fa_ = 0.0, fb_ = 0.0, fc_ = 0.0, fd_ = 0.0;
    double mb_ = 0.0, w_ = 0.0;
    double abstol_ = 0.0, reltol_ = 0.0, xxlo_ = 0.0, xxhi_ = 0.0;
    int ext_ = 0;
    bool first_ = true;
    int resume_ = 0;
};

} // namespace velmora

#endif
