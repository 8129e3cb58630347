#ifndef VELMORA_LIKELIHOOD_KERNELSREFERENCE_HPP
#define VELMORA_LIKELIHOOD_KERNELSREFERENCE_HPP

// The portable scalar kernels, one pattern at a time: the reference whose
// order of operations every vector variant keeps. Read by the scalar kernels
// and by the vector ones for the patterns left over from a full vector. All
// of it has internal linkage, so that each instruction set's copy stays its own.

#include <cstddef>

namespace velmora {
namespace {
namespace ref {

// Sum over y of row[y] * a[y], terms added in increasing y.
inline double dot(const double* row, const double* a, unsigned n)
{
    double s = row[0] * a[0];
    for (unsigned y = 1; y < n; ++y)
        s += row[y] * a[y];
    return s;
}

inline const double* row(const double* t, signed char c, unsigned n)
{
    return t + static_cast<std::size_t>(c) * n;
}

inline void twoTips(double* d, const double* u, const double* v, unsigned n)
{
    for (unsigned x = 0; x < n; ++x)
        d[x] = u[x] * v[x];
}

inline void oneTip(double* d, const double* u, const double* p, const double* a, unsigned n)
{
    for (unsigned x = 0; x < n; ++x)
        d[x] = u[x] * dot(p + static_cast<std::size_t>(x) * n, a, n);
}

inline void noTips(double* d, const double* p1, const double* a, const double* p2, const double* b, unsigned n)
{
    for (unsigned x = 0; x < n; ++x)
        d[x] = dot(p1 + static_cast<std::size_t>(x) * n, a, n) * dot(p2 + static_cast<std::size_t>(x) * n, b, n);
}

inline void conditionOnTip(double* d, const double* u, unsigned n)
{
    for (unsigned x = 0; x < n; ++x)
        d[x] *= u[x];
}

inline void conditionOnInternal(double* d, const double* p, const double* a, unsigned n)
{
    for (unsigned x = 0; x < n; ++x)
        d[x] *= dot(p + static_cast<std::size_t>(x) * n, a, n);
}

// The harvest's h of one pattern and rate (see LikelihoodKernels).
inline double harvestRoot(const double* f, const double* pi, unsigned n)
{
    return dot(pi, f, n);
}

inline double harvestTip(const double* f, const double* pi, const double* u, unsigned n)
{
    double h = (f[0] * pi[0]) * u[0];
    for (unsigned x = 1; x < n; ++x)
        h += (f[x] * pi[x]) * u[x];
    return h;
}

// w holds pi_x P(x -> y) by rows.
inline double harvestEdge(const double* f, const double* w, const double* g, unsigned n)
{
    double h = f[0] * dot(w, g, n);
    for (unsigned x = 1; x < n; ++x)
        h += f[x] * dot(w + static_cast<std::size_t>(x) * n, g, n);
    return h;
}

// H[q] over the rates: the first rate sets it, the others add to it.
inline void accumulate(double& H, double p, double h, unsigned r)
{
    if (r == 0)
        H = p * h;
    else
        H += p * h;
}

// w := pi_x P(x -> y), by rows.
inline void weightRows(double* w, const double* pi, const double* p, unsigned n)
{
    for (unsigned x = 0; x < n; ++x)
        for (unsigned y = 0; y < n; ++y)
            w[static_cast<std::size_t>(x) * n + y] = pi[x] * p[static_cast<std::size_t>(x) * n + y];
}

inline void maximum(double& m, const double* d, unsigned n)
{
    for (unsigned x = 0; x < n; ++x)
        if (d[x] > m)
            m = d[x];
}

inline void scale(double* d, double f, unsigned n)
{
    for (unsigned x = 0; x < n; ++x)
        d[x] *= f;
}

} // namespace ref
} // namespace
} // namespace velmora

#endif
