#include "likelihood/LikelihoodKernels.hpp"

#include <cstddef>

namespace velmora {

namespace {

// Sum over y of row[y] * a[y], terms added in increasing y.
inline double dot(const double* row, const double* a, unsigned n)
{
    double s = row[0] * a[0];
    for (unsigned y = 1; y < n; ++y)
        s += row[y] * a[y];
    return s;
}

// A 4x4 matrix held in locals for the whole pattern loop of one rate.
struct Mat4 {
    double m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33;
    explicit Mat4(const double* p)
        : m00(p[0]), m01(p[1]), m02(p[2]), m03(p[3]), m10(p[4]), m11(p[5]), m12(p[6]), m13(p[7]), m20(p[8]),
          m21(p[9]), m22(p[10]), m23(p[11]), m30(p[12]), m31(p[13]), m32(p[14]), m33(p[15])
    {
    }
    // out[x] = sum_y P(x -> y) a[y], same order of operations as dot().
    inline void apply(const double* a, double& o0, double& o1, double& o2, double& o3) const
    {
        const double a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
        o0 = m00 * a0 + m01 * a1 + m02 * a2 + m03 * a3;
        o1 = m10 * a0 + m11 * a1 + m12 * a2 + m13 * a3;
        o2 = m20 * a0 + m21 * a1 + m22 * a2 + m23 * a3;
        o3 = m30 * a0 + m31 * a1 + m32 * a2 + m33 * a3;
    }
};

inline std::size_t rateStride(const KernelBlock& b)
{
    return static_cast<std::size_t>(b.patterns) * b.states;
}

} // namespace

void LikelihoodKernels::twoTips(double* D, double*** T1, const signed char* c1, double*** T2, const signed char* c2,
                                const KernelBlock& b)
{
    const unsigned n = b.states;
    for (unsigned r = 0; r < b.rates; ++r) {
        const double* t1 = T1[r][0];
        const double* t2 = T2[r][0];
        double* d = D + r * rateStride(b);
        for (unsigned q = 0; q < b.patterns; ++q, d += n) {
            const double* u = t1 + static_cast<std::size_t>(c1[q]) * n;
            const double* v = t2 + static_cast<std::size_t>(c2[q]) * n;
            for (unsigned x = 0; x < n; ++x)
                d[x] = u[x] * v[x];
        }
    }
}

void LikelihoodKernels::oneTip(double* D, double*** T, const signed char* c, double*** P, const double* A,
                               const KernelBlock& b)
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
                const double* u = t + static_cast<std::size_t>(c[q]) * 4;
                double s0, s1, s2, s3;
                m.apply(a, s0, s1, s2, s3);
                d[0] = u[0] * s0;
                d[1] = u[1] * s1;
                d[2] = u[2] * s2;
                d[3] = u[3] * s3;
            }
            continue;
        }
        for (unsigned q = 0; q < b.patterns; ++q, d += n, a += n) {
            const double* u = t + static_cast<std::size_t>(c[q]) * n;
            for (unsigned x = 0; x < n; ++x)
                d[x] = u[x] * dot(p + static_cast<std::size_t>(x) * n, a, n);
        }
    }
}

void LikelihoodKernels::noTips(double* D, double*** P1, const double* A, double*** P2, const double* B,
                               const KernelBlock& b)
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
            for (unsigned x = 0; x < n; ++x)
                d[x] = dot(p1 + static_cast<std::size_t>(x) * n, a, n) * dot(p2 + static_cast<std::size_t>(x) * n, bb, n);
    }
}

void LikelihoodKernels::conditionOnTip(double* D, double*** T, const signed char* c, const KernelBlock& b)
{
    const unsigned n = b.states;
    for (unsigned r = 0; r < b.rates; ++r) {
        const double* t = T[r][0];
        double* d = D + r * rateStride(b);
        for (unsigned q = 0; q < b.patterns; ++q, d += n) {
            const double* u = t + static_cast<std::size_t>(c[q]) * n;
            for (unsigned x = 0; x < n; ++x)
                d[x] *= u[x];
        }
    }
}

void LikelihoodKernels::conditionOnInternal(double* D, double*** P, const double* A, const KernelBlock& b)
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
            for (unsigned x = 0; x < n; ++x)
                d[x] *= dot(p + static_cast<std::size_t>(x) * n, a, n);
    }
}

} // namespace velmora
