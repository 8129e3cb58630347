// The portable scalar kernels over whole blocks: the reference variant, and
// the only one off x86. A 4-state rate's matrix is held in locals for its
// whole pattern loop, with the sums in the order of ref::dot.

#include "likelihood/KernelTable.hpp"
#include "likelihood/KernelsReference.hpp"

#include <cstddef>

namespace velmora {

namespace {

// Computes each kernel with plain loops over rates, then patterns, then states, and hands the
// functions out through one table. Block arrays are laid out in that same order, so a kernel finds
// a rate by its stride and then steps its pointers by n doubles a pattern. The tip and internal
// kernels fill or multiply D, the harvests reduce a block to one number per pattern in H, and the
// last two find and apply per-pattern scales. Mat4 replaces the general loops where a 4-state
// matrix product is needed.
struct Mat4 {
    double m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33;
    explicit Mat4(const double* p)
        : m00(p[0]), m01(p[1]), m02(p[2]), m03(p[3]), m10(p[4]), m11(p[5]), m12(p[6]), m13(p[7]), m20(p[8]),
          m21(p[9]), m22(p[10]), m23(p[11]), m30(p[12]), m31(p[13]), m32(p[14]), m33(p[15])
    {
    }
    // Each sum runs left to right from column 0, so it rounds in the order of ref::dot. Reordering
    // the terms could change the last bits and part this path from the vector kernels.
    inline void apply(const double* a, double& o0, double& o1, double& o2, double& o3) const
    {
        const double a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
        o0 = m00 * a0 + m01 * a1 + m02 * a2 + m03 * a3;
        o1 = m10 * a0 + m11 * a1 + m12 * a2 + m13 * a3;
        o2 = m20 * a0 + m21 * a1 + m22 * a2 + m23 * a3;
        o3 = m30 * a0 + m31 * a1 + m32 * a2 + m33 * a3;
    }
};

// Doubles from one rate to the next: 100 patterns of 4 states give 400, so rate 2 starts at 800.
// The cast comes before the product so that it isn't formed in unsigned, where a large block could
// wrap.
inline std::size_t rateStride(const KernelBlock& b)
{
    return static_cast<std::size_t>(b.patterns) * b.states;
}

// A tip's code picks a row of n doubles in the rate's table, and D gets the product of the two
// rows. T1[r][0] is used as the start of one contiguous table: code 3 with n = 4 reads from t1 +
// 12.
void twoTips(double* D, double*** T1, const signed char* c1, double*** T2, const signed char* c2,
             const KernelBlock& b)
{
    const unsigned n = b.states;
    for (unsigned r = 0; r < b.rates; ++r) {
        const double* t1 = T1[r][0];
        const double* t2 = T2[r][0];
        double* d = D + r * rateStride(b);
        for (unsigned q = 0; q < b.patterns; ++q, d += n)
            ref::twoTips(d, ref::row(t1, c1[q], n), ref::row(t2, c2[q], n), n);
    }
}

// D must not overlap A: the general path stores d[x] while later states still read the whole of a.
void oneTip(double* D, double*** T, const signed char* c, double*** P, const double* A, const KernelBlock& b)
{
    const unsigned n = b.states;
    for (unsigned r = 0; r < b.rates; ++r) {
        const double* t = T[r][0];
        const double* p = P[r][0];
        double* d = D + r * rateStride(b);
        const double* a = A + r * rateStride(b);
        if (n == 4) {
            const Mat4 m(p);
            for (unsigned q = 0; q < b.patterns; ++q, d += 4, a += 4) {
                const double* u = ref::row(t, c[q], 4);
                double s0, s1, s2, s3;
                m.apply(a, s0, s1, s2, s3);
                d[0] = u[0] * s0;
                d[1] = u[1] * s1;
                d[2] = u[2] * s2;
                d[3] = u[3] * s3;
            }
            // The 4-state loop has already moved d and a past this rate, so the general loop must
            // not run as well.
            continue;
        }
        for (unsigned q = 0; q < b.patterns; ++q, d += n, a += n)
            ref::oneTip(d, ref::row(t, c[q], n), p, a, n);
    }
}

// Each entry is (P1 a)_x * (P2 b)_x. Both products are complete before d is written in the 4-state
// path, but the general path writes state by state, so D must stay apart from A and B.
void noTips(double* D, double*** P1, const double* A, double*** P2, const double* B, const KernelBlock& b)
{
    const unsigned n = b.states;
    for (unsigned r = 0; r < b.rates; ++r) {
        const double* p1 = P1[r][0];
        const double* p2 = P2[r][0];
        double* d = D + r * rateStride(b);
        const double* a = A + r * rateStride(b);
        const double* bb = B + r * rateStride(b);
        if (n == 4) {
            const Mat4 m1(p1), m2(p2);
            for (unsigned q = 0; q < b.patterns; ++q, d += 4, a += 4, bb += 4) {
                double s0, s1, s2, s3, t0, t1, t2, t3;
                m1.apply(a, s0, s1, s2, s3);
                m2.apply(bb, t0, t1, t2, t3);
                d[0] = s0 * t0;
                d[1] = s1 * t1;
                d[2] = s2 * t2;
                d[3] = s3 * t3;
            }
            continue;
        }
        for (unsigned q = 0; q < b.patterns; ++q, d += n, a += n, bb += n)
            ref::noTips(d, p1, a, p2, bb, n);
    }
}

// Works in place on what D already holds, so D must have been filled first, for instance by
// twoTips or oneTip.
void conditionOnTip(double* D, double*** T, const signed char* c, const KernelBlock& b)
{
    const unsigned n = b.states;
    for (unsigned r = 0; r < b.rates; ++r) {
        const double* t = T[r][0];
        double* d = D + r * rateStride(b);
        for (unsigned q = 0; q < b.patterns; ++q, d += n)
            ref::conditionOnTip(d, ref::row(t, c[q], n), n);
    }
}

// Multiplies D by P a in place; like conditionOnTip it needs a filled D, and A must be a different
// array.
void conditionOnInternal(double* D, double*** P, const double* A, const KernelBlock& b)
{
    const unsigned n = b.states;
    for (unsigned r = 0; r < b.rates; ++r) {
        const double* p = P[r][0];
        double* d = D + r * rateStride(b);
        const double* a = A + r * rateStride(b);
        if (n == 4) {
            const Mat4 m(p);
            for (unsigned q = 0; q < b.patterns; ++q, d += 4, a += 4) {
                double s0, s1, s2, s3;
                m.apply(a, s0, s1, s2, s3);
                d[0] *= s0;
                d[1] *= s1;
                d[2] *= s2;
                d[3] *= s3;
            }
            continue;
        }
        for (unsigned q = 0; q < b.patterns; ++q, d += n, a += n)
            ref::conditionOnInternal(d, p, a, n);
    }
}

// Rate 0 assigns H[q] and later rates add, so H needs no clearing, but the rates must run in
// increasing order. With p = 0.5, 0.5 and sums 0.2, 0.4, H[q] is 0.1 and then 0.3.
void harvestRoot(double* H, const double* F, const double* pi, const double* p, const KernelBlock& b)
{
    const unsigned n = b.states;
    for (unsigned r = 0; r < b.rates; ++r) {
        const double* f = F + r * rateStride(b);
        for (unsigned q = 0; q < b.patterns; ++q, f += n)
            ref::accumulate(H[q], p[r], ref::harvestRoot(f, pi, n), r);
    }
}

// Terms are grouped as (f * pi) * u, the grouping the vector kernels use too; another one could
// round differently.
void harvestTip(double* H, const double* F, const double* pi, double*** T, const signed char* c, const double* p,
                const KernelBlock& b)
{
    const unsigned n = b.states;
    for (unsigned r = 0; r < b.rates; ++r) {
        const double* t = T[r][0];
        const double* f = F + r * rateStride(b);
        for (unsigned q = 0; q < b.patterns; ++q, f += n)
            ref::accumulate(H[q], p[r], ref::harvestTip(f, pi, ref::row(t, c[q], n), n), r);
    }
}

void harvestEdge(double* H, const double* F, const double* pi, double*** P, const double* G, const double* p,
                 const KernelBlock& b)
{
    const unsigned n = b.states;
    double* w = kernelScratch(static_cast<std::size_t>(n) * n);
    for (unsigned r = 0; r < b.rates; ++r) {
        // pi is folded into the matrix once per rate, which spares a multiplication per state in
        // every pattern. w is overwritten for each rate, so it has to be rebuilt before that
        // rate's patterns are read.
        ref::weightRows(w, pi, P[r][0], n);
        const double* f = F + r * rateStride(b);
        const double* g = G + r * rateStride(b);
        for (unsigned q = 0; q < b.patterns; ++q, f += n, g += n)
            ref::accumulate(H[q], p[r], ref::harvestEdge(f, w, g, n), r);
    }
}

// m is both input and output: entries only replace a smaller m[q], so the caller must set it
// beforehand. A NaN entry fails the comparison and leaves m[q] as it was.
void patternMaxima(double* m, const double* D, const KernelBlock& b)
{
    const unsigned n = b.states;
    for (unsigned r = 0; r < b.rates; ++r) {
        const double* d = D + r * rateStride(b);
        for (unsigned q = 0; q < b.patterns; ++q, d += n)
            ref::maximum(m[q], d, n);
    }
}

// One factor f[q] applies to every state of pattern q in all rates, which keeps the rates in
// proportion to each other.
void scalePatterns(double* D, const double* f, const KernelBlock& b)
{
    const unsigned n = b.states;
    for (unsigned r = 0; r < b.rates; ++r) {
        double* d = D + r * rateStride(b);
        for (unsigned q = 0; q < b.patterns; ++q, d += n)
            ref::scale(d, f[q], n);
    }
}

} // namespace

const KernelTable& scalarKernels()
{
    // The entries are matched by position. patternMaxima and scalePatterns have the same
    // signature, so the compiler would not notice if these two were swapped. The table is built on
    // the first call and lives until the program ends, so the returned reference stays valid.
    static const KernelTable t = {twoTips,     oneTip,     noTips,      conditionOnTip, conditionOnInternal,
                                  harvestRoot, harvestTip, harvestEdge, patternMaxima,  scalePatterns};
    return t;
}

} // namespace velmora
