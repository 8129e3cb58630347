/*
 * Solves two dense matrix problems on caller-supplied row pointers and work arrays, allocating
 * nothing. For inversion, luDecompose factors the matrix in place and luBackSubstitute then solves
 * for one unit column at a time. For symmetric eigenproblems, householderTridiagonalize reduces
 * the matrix to a diagonal and a subdiagonal while building the transformation, and tridiagonalQL
 * turns these into eigenvalues and eigenvectors. Within each pair the second routine reads what
 * the first left behind, so the order is fixed. Failure is reported by a nonzero return value.
 */
#include "probdist/LinearAlgebra.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {

// Overwrites a with both factors: U on and above the diagonal, L below it with its unit diagonal
// implied. Returns 1 only for a row of zeros, before a has been changed; sign may be null.
int luDecompose(double** a, unsigned n, double* scale, int* pivot, int* sign)
{
    int parity = 1;
    for (unsigned i = 0; i < n; ++i) {
        double big = 0.0;
        for (unsigned j = 0; j < n; ++j)
            big = std::max(big, std::fabs(a[i][j]));
        if (big == 0.0)
            return 1;
        // Pivots are compared relative to their own row's largest entry. Rows (1, 1000) and (1, 2)
        // get 0.001 and 0.5, so the second wins column 0 although both entries are 1.
        scale[i] = 1.0 / big;
    }
    for (unsigned j = 0; j < n; ++j) {
        for (unsigned i = 0; i < j; ++i) {
            double sum = a[i][j];
            for (unsigned k = 0; k < i; ++k)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
        }
        double big = 0.0;
        unsigned imax = j;
        for (unsigned i = j; i < n; ++i) {
            double sum = a[i][j];
            for (unsigned k = 0; k < j; ++k)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
            const double scaled = scale[i] * std::fabs(sum);
            if (scaled >= big) {  // the last of equal rows wins
                big = scaled;
                imax = i;
            }
        }
        if (imax != j) {
            for (unsigned k = 0; k < n; ++k)
                std::swap(a[imax][k], a[j][k]);
            parity = -parity;
            // Row j is finished after this step, so only the displaced row's scale has to be kept.
            scale[imax] = scale[j];
        }
        // Records the swap made at step j, not a final permutation; the swaps must be replayed in
        // the same order.
        pivot[j] = static_cast<int>(imax);
        if (a[j][j] == 0.0)
            a[j][j] = 1.0e-20;
        for (unsigned i = j + 1; i < n; ++i)
            a[i][j] /= a[j][j];
    }
    if (sign)
        *sign = parity;
    return 0;
}

// Solves in place: b enters as the right-hand side and leaves as the solution. The factors and
// pivots are only read, so they serve any number of right-hand sides.
void luBackSubstitute(double* const* a, unsigned n, const int* pivot, double* b)
{
    bool started = false;
    unsigned first = 0;
    for (unsigned i = 0; i < n; ++i) {
        const unsigned ip = static_cast<unsigned>(pivot[i]);
        double sum = b[ip];
        b[ip] = b[i];
        // Leading zeros in b contribute nothing, so the sums start at the first nonzero entry;
        // this shortens the work for unit columns.
        if (started) {
            for (unsigned j = first; j < i; ++j)
                sum -= a[i][j] * b[j];
        } else if (sum != 0.0) {
            started = true;
            first = i;
        }
        b[i] = sum;
    }
    // The test runs before the decrement, so the body sees n - 1 down to 0 and the unsigned index
    // is not used after wrapping.
    for (unsigned i = n; i-- > 0;) {
        double sum = b[i];
        for (unsigned j = i + 1; j < n; ++j)
            sum -= a[i][j] * b[j];
        b[i] = sum / a[i][i];
    }
}

// Destroys a, which holds the factors afterwards, so inverse needs separate storage. The col array
// first holds the row scales and is free for reuse once factoring ends.
int invertMatrix(double** a, unsigned n, double* col, int* pivot, double** inverse)
{
    if (luDecompose(a, n, col, pivot, nullptr) != 0)
        return 1;
    for (unsigned j = 0; j < n; ++j) {
        for (unsigned i = 0; i < n; ++i)
            col[i] = 0.0;
        col[j] = 1.0;
        luBackSubstitute(a, n, pivot, col);
        for (unsigned i = 0; i < n; ++i)
            inverse[i][j] = col[i];
    }
    return 0;
}

double hypotenuse(double a, double b)
{
    const double fa = std::fabs(a), fb = std::fabs(b);
    double p = std::max(fa, fb);
    if (p == 0.0)
        return 0.0;
    // The iteration below would never settle on NaN or infinity.
    if (std::isnan(fa) || std::isnan(fb))
        return std::numeric_limits<double>::quiet_NaN();
    if (std::isinf(p))
        return p;
    // Works on the squared ratio, so large inputs are not squared themselves. For 3 and 4, p
    // starts at 4 with r = 0.5625, moves to about 4.986 and then to about 5; the loop ends once r
    // is too small to change 4.0.
    double r = std::min(fa, fb) / p;
    r *= r;
    for (;;) {
        const double t = 4.0 + r;
        if (t == 4.0)
            break;
        const double s = r / t;
        const double u = 1.0 + 2.0 * s;
        p *= u;
        const double su = s / u;
        r *= su * su;
    }
    return p;
}

// The two EISPACK routines below keep the published one-based indexing through
// these accessors, so that they can be read against the originals line by line.
namespace {
// Non-owning view in which (1, 1) is m[0][0]; an index of 0 would wrap around, as the indices are
// unsigned.
struct OneBased {
    double** m;
    double& operator()(unsigned r, unsigned c) const { return m[r - 1][c - 1]; }
};
struct OneBasedVec {
    double* v;
    double& operator()(unsigned i) const { return v[i - 1]; }
};
} // namespace

// Reads only the lower triangle of a. On return dp holds the diagonal, ep the subdiagonal from its
// second entry on with the first set to zero, and zp the accumulated orthogonal transformation.
void householderTridiagonalize(unsigned n, const double* const* a, double* dp, double* ep, double** zp)
{
    if (n == 0)
        return;
    OneBased z{zp};
    OneBasedVec d{dp}, e{ep};
    for (unsigned i = 1; i <= n; ++i) {
        for (unsigned j = i; j <= n; ++j)
            z(j, i) = a[j - 1][i - 1];
        d(i) = a[n - 1][i - 1];
    }
    if (n > 1) {
        for (unsigned ii = 2; ii <= n; ++ii) {
            const unsigned i = n + 2 - ii;
            const unsigned l = i - 1;
            double h = 0.0;
            double scale = 0.0;
            if (l >= 2)
                for (unsigned k = 1; k <= l; ++k)
                    scale += std::fabs(d(k));
            // Nothing is left to eliminate in this row, so the reflection is skipped; h stays 0
            // and marks that for the accumulation loop.
            if (l < 2 || scale == 0.0) {
                e(i) = d(l);
                for (unsigned j = 1; j <= l; ++j) {
                    d(j) = z(l, j);
                    z(i, j) = 0.0;
                    z(j, i) = 0.0;
                }
            } else {
                // Scaling keeps the sum of squares from overflowing or underflowing.
                for (unsigned k = 1; k <= l; ++k) {
                    d(k) /= scale;
                    h += d(k) * d(k);
                }
                double f = d(l);
                // Giving g the sign opposite to f makes f - g add magnitudes, avoiding
                // cancellation. For (3, 4) scale is 7, g is -5/7, e(i) becomes -5 and d(l) becomes
                // 9/7.
                double g = -std::copysign(std::sqrt(h), f);
                e(i) = scale * g;
                h -= f * g;
                d(l) = f - g;
                for (unsigned j = 1; j <= l; ++j)
                    e(j) = 0.0;
                // Builds the matrix times the reflection vector in e, taking each stored element
                // for both of its symmetric positions.
                for (unsigned j = 1; j <= l; ++j) {
                    f = d(j);
                    z(j, i) = f;
                    g = e(j) + z(j, j) * f;
                    for (unsigned k = j + 1; k <= l; ++k) {
                        g += z(k, j) * d(k);
                        e(k) += z(k, j) * f;
                    }
                    e(j) = g;
                }
                f = 0.0;
                for (unsigned j = 1; j <= l; ++j) {
                    e(j) /= h;
                    f += e(j) * d(j);
                }
                const double hh = f / (h + h);
                for (unsigned j = 1; j <= l; ++j)
                    e(j) -= hh * d(j);
                for (unsigned j = 1; j <= l; ++j) {
                    f = d(j);
                    g = e(j);
                    // Symmetric rank-two update, which applies the reflection from both sides to
                    // the lower triangle alone.
                    for (unsigned k = j; k <= l; ++k)
                        z(k, j) = z(k, j) - f * e(k) - g * d(k);
                    d(j) = z(l, j);
                    z(i, j) = 0.0;
                }
            }
            d(i) = h;
        }
        for (unsigned i = 2; i <= n; ++i) {
            const unsigned l = i - 1;
            // Parks the finished diagonal element in the last row before the 1.0 overwrites it;
            // the closing loop moves it to d.
            z(n, l) = z(l, l);
            z(l, l) = 1.0;
            const double h = d(i);
            if (h != 0.0) {
                for (unsigned k = 1; k <= l; ++k)
                    d(k) = z(k, i) / h;
                for (unsigned j = 1; j <= l; ++j) {
                    double g = 0.0;
                    for (unsigned k = 1; k <= l; ++k)
                        g += z(k, i) * z(k, j);
                    for (unsigned k = 1; k <= l; ++k)
                        z(k, j) -= g * d(k);
                }
            }
            for (unsigned k = 1; k <= l; ++k)
                z(k, i) = 0.0;
        }
    }
    for (unsigned i = 1; i <= n; ++i) {
        d(i) = z(n, i);
        z(n, i) = 0.0;
    }
    z(n, n) = 1.0;
    e(1) = 0.0;
}

// Expects the output layout of householderTridiagonalize. Returns 0 on success, otherwise the
// one-based index of the eigenvalue at fault. Column k of zp belongs to dp[k], and the eigenvalues
// are not sorted.
int tridiagonalQL(unsigned n, double* dp, double* ep, double** zp)
{
    if (n == 0)
        return 0;
    if (n == 1)
        return std::isnan(dp[0]) ? 1 : 0;
    OneBased z{zp};
    OneBasedVec d{dp}, e{ep};
    for (unsigned i = 2; i <= n; ++i)
        e(i - 1) = e(i);
    double f = 0.0;
    double tst1 = 0.0;
    e(n) = 0.0;
    for (unsigned l = 1; l <= n; ++l) {
        unsigned iter = 0;
        const double hl = std::fabs(d(l)) + std::fabs(e(l));
        if (tst1 < hl)
            tst1 = hl;
        // Look for a small sub-diagonal element; e(n) is zero, so the search stops.
        unsigned m = l;
        for (; m <= n; ++m) {
            // An off-diagonal element counts as zero once adding it no longer changes tst1, the
            // largest magnitude met so far.
            const double tst2 = tst1 + std::fabs(e(m));
            if (tst2 == tst1)
                break;
        }
        // A NaN in e(n) defeats the equality test, so the search can run past the end.
        if (m > n)
            m = n;
        if (m != l) {
            for (;;) {
                if (iter == 30)
                    return static_cast<int>(l);
                ++iter;
                // Form the shift.
                const unsigned l1 = l + 1;
                const unsigned l2 = l1 + 1;
                double g = d(l);
                double p = (d(l1) - g) / (2.0 * e(l));
                double r = hypotenuse(p, 1.0);
                d(l) = e(l) / (p + std::copysign(r, p));
                d(l1) = e(l) * (p + std::copysign(r, p));
                const double dl1 = d(l1);
                double h = g - d(l);
                for (unsigned i = l2; i <= n; ++i)
                    d(i) -= h;
                // f sums the shifts taken off the remaining diagonal; it is added back when d(l)
                // is final.
                f += h;
                // QL transformation.
                p = d(m);
                double c = 1.0;
                double c2 = c;
                double c3 = c;
                const double el1 = e(l1);
                double s = 0.0;
                double s2 = 0.0;
                // Rotates neighbouring pairs from m - 1 up to row l, applying each rotation to the
                // columns of z as well so that they become eigenvectors.
                for (unsigned ii = 1; ii <= m - l; ++ii) {
                    c3 = c2;
                    c2 = c;
                    s2 = s;
                    const unsigned i = m - ii;
                    g = c * e(i);
                    h = c * p;
                    r = hypotenuse(p, e(i));
                    e(i + 1) = s * r;
                    s = e(i) / r;
                    c = p / r;
                    p = c * d(i) - s * g;
                    d(i + 1) = h + s * (c * g + s * d(i));
                    for (unsigned k = 1; k <= n; ++k) {
                        h = z(k, i + 1);
                        z(k, i + 1) = s * z(k, i) + c * h;
                        z(k, i) = c * z(k, i) - s * h;
                    }
                }
                p = -s * s2 * c3 * el1 * e(l) / dl1;
                e(l) = s * p;
                d(l) = c * p;
                const double tst2 = tst1 + std::fabs(e(l));
                if (!(tst2 > tst1))
                    break;
            }
        }
        d(l) = d(l) + f;
    }
    // NaN never fails the deflation tests, so it would pass as converged: report it.
    for (unsigned l = 1; l <= n; ++l)
        if (std::isnan(d(l)))
            return static_cast<int>(l);
    return 0;
}

// The work array needs n entries and carries the subdiagonal between the two steps; the return
// value is that of tridiagonalQL.
int eigenRealSymmetric(unsigned n, const double* const* a, double* eigenvalues, double** eigenvectors,
                       double* work)
{
    householderTridiagonalize(n, a, eigenvalues, work, eigenvectors);
    return tridiagonalQL(n, eigenvalues, work, eigenvectors);
}

} // namespace velmora
