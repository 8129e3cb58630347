#ifndef VELMORA_LIKELIHOOD_KERNELSMANYSTATES_HPP
#define VELMORA_LIKELIHOOD_KERNELSMANYSTATES_HPP

// The kernels of blocks with any number of states (codons, amino acids),
// written once for any vector width. The lanes of a register are states x.
// A rate's matrix is transposed into scratch, Pt[y][x] = P[x][y], with its
// rows padded to whole registers, so that P a for one pattern is the sum
// over y of row y of Pt times the broadcast a_y: lane x performs exactly the
// scalar sum of ref::dot. Tiles of MR patterns by NV registers keep their
// sums in registers through the whole y loop; the last register of a row may
// be partial (loadPart and storePart touch its first k lanes only).
// The rescaling kernels (rows of any length) are here too.
//
// I provides V, W, MR, NV and load, store, set1, mul, add, max, zero,
// loadPart, storePart.

#include "likelihood/KernelTable.hpp"
#include "likelihood/KernelsReference.hpp"

#include <cstddef>

namespace velmora {
namespace {

template <class I>
struct ManyStates {
    typedef typename I::V V;
    static constexpr unsigned W = I::W;

    // What a tile does with P a when it stores it.
    enum Mode { Assign, Multiply, TipAssign };

    struct Shape {
        unsigned n;       // states
        unsigned np;      // states padded to whole registers
        unsigned nvec;    // registers per row
        unsigned lastK;   // lanes of the last register
    };

    static Shape shapeOf(unsigned n)
    {
        const unsigned nvec = (n + W - 1) / W;
        return Shape{n, nvec * W, nvec, n - (nvec - 1) * W};
    }

    static std::size_t stride(const KernelBlock& b) { return static_cast<std::size_t>(b.patterns) * b.states; }

    // Pt[y][x] := w[x] P[x][y] (w null: 1), zero in the padding.
    static void transpose(double* pt, const double* p, const double* w, const Shape& s)
    {
        for (unsigned y = 0; y < s.n; ++y) {
            double* row = pt + static_cast<std::size_t>(y) * s.np;
            for (unsigned x = 0; x < s.n; ++x) {
                const double v = p[static_cast<std::size_t>(x) * s.n + y];
                row[x] = w ? w[x] * v : v;
            }
            for (unsigned x = s.n; x < s.np; ++x)
                row[x] = 0.0;
        }
    }

    static V loadAt(const double* p, bool part, const Shape& s) { return part ? I::loadPart(p, s.lastK) : I::load(p); }
    static void storeAt(double* p, V v, bool part, const Shape& s)
    {
        if (part)
            I::storePart(p, v, s.lastK);
        else
            I::store(p, v);
    }

    // Patterns q0 .. q0 + MRT - 1, registers v0 .. v0 + NVT - 1 of each row.
    template <Mode M, unsigned MRT, unsigned NVT>
    static inline void tile(double* D, const double* pt, const double* A, const double* t, const signed char* c,
                            unsigned q0, unsigned v0, const Shape& s)
    {
        const unsigned n = s.n;
        V acc[MRT][NVT];
        const double* a[MRT];
        VELMORA_UNROLL for (unsigned i = 0; i < MRT; ++i)
            a[i] = A + static_cast<std::size_t>(q0 + i) * n;
        {
            V col[NVT];
            VELMORA_UNROLL for (unsigned j = 0; j < NVT; ++j)
                col[j] = I::load(pt + (v0 + j) * W);
            VELMORA_UNROLL for (unsigned i = 0; i < MRT; ++i) {
                const V ay = I::set1(a[i]);
                VELMORA_UNROLL for (unsigned j = 0; j < NVT; ++j)
                    acc[i][j] = I::mul(col[j], ay);
            }
        }
        for (unsigned y = 1; y < n; ++y) {
            V col[NVT];
            const double* row = pt + static_cast<std::size_t>(y) * s.np + v0 * W;
            VELMORA_UNROLL for (unsigned j = 0; j < NVT; ++j)
                col[j] = I::load(row + j * W);
            VELMORA_UNROLL for (unsigned i = 0; i < MRT; ++i) {
                const V ay = I::set1(a[i] + y);
                VELMORA_UNROLL for (unsigned j = 0; j < NVT; ++j)
                    acc[i][j] = I::add(acc[i][j], I::mul(col[j], ay));
            }
        }
        VELMORA_UNROLL for (unsigned i = 0; i < MRT; ++i) {
            double* d = D + static_cast<std::size_t>(q0 + i) * n + v0 * W;
            VELMORA_UNROLL for (unsigned j = 0; j < NVT; ++j) {
                const bool part = v0 + j + 1 == s.nvec && s.lastK < W;
                V v = acc[i][j];
                if (M == Multiply)
                    v = I::mul(loadAt(d + j * W, part, s), v);
                else if (M == TipAssign)
                    v = I::mul(loadAt(ref::row(t, c[q0 + i], n) + (v0 + j) * W, part, s), v);
                storeAt(d + j * W, v, part, s);
            }
        }
    }

    template <Mode M, unsigned MRT>
    static void tilesAcross(double* D, const double* pt, const double* A, const double* t, const signed char* c,
                            unsigned q0, const Shape& s)
    {
        constexpr unsigned NV = I::NV;
        unsigned v = 0;
        for (; v + NV <= s.nvec; v += NV)
            tile<M, MRT, NV>(D, pt, A, t, c, q0, v, s);
        // The registers left over, fewer than NV.
        switch (s.nvec - v) {
        case 0:
            break;
        case 1:
            tile<M, MRT, 1>(D, pt, A, t, c, q0, v, s);
            break;
        case 2:
            if constexpr (NV > 2)
                tile<M, MRT, 2>(D, pt, A, t, c, q0, v, s);
            break;
        case 3:
            if constexpr (NV > 3)
                tile<M, MRT, 3>(D, pt, A, t, c, q0, v, s);
            break;
        default:
            for (; v < s.nvec; ++v)
                tile<M, MRT, 1>(D, pt, A, t, c, q0, v, s);
        }
    }

    // D (one rate) := P A (with M applied), P given as Pt.
    template <Mode M>
    static void product(double* D, const double* pt, const double* A, const double* t, const signed char* c,
                        unsigned patterns, const Shape& s)
    {
        constexpr unsigned MR = I::MR;
        unsigned q = 0;
        for (; q + MR <= patterns; q += MR)
            tilesAcross<M, MR>(D, pt, A, t, c, q, s);
        for (; q < patterns; ++q)
            tilesAcross<M, 1>(D, pt, A, t, c, q, s);
    }

    static double* matrixScratch(const Shape& s) { return kernelScratch(static_cast<std::size_t>(s.n) * s.np); }

    // Rows of n doubles, by whole and partial registers.
    static void rowProduct(double* d, const double* u, const double* v, const Shape& s)
    {
        for (unsigned j = 0; j < s.nvec; ++j) {
            const bool part = j + 1 == s.nvec && s.lastK < W;
            storeAt(d + j * W, I::mul(loadAt(u + j * W, part, s), loadAt(v + j * W, part, s)), part, s);
        }
    }

    static void twoTips(double* VELMORA_RESTRICT D, double*** T1, const signed char* c1, double*** T2,
                        const signed char* c2, const KernelBlock& b)
    {
        const Shape s = shapeOf(b.states);
        for (unsigned r = 0; r < b.rates; ++r) {
            const double* t1 = T1[r][0];
            const double* t2 = T2[r][0];
            double* VELMORA_RESTRICT d = D + r * stride(b);
            for (unsigned q = 0; q < b.patterns; ++q, d += s.n)
                rowProduct(d, ref::row(t1, c1[q], s.n), ref::row(t2, c2[q], s.n), s);
        }
    }

    static void conditionOnTip(double* VELMORA_RESTRICT D, double*** T, const signed char* c, const KernelBlock& b)
    {
        const Shape s = shapeOf(b.states);
        for (unsigned r = 0; r < b.rates; ++r) {
            const double* t = T[r][0];
            double* VELMORA_RESTRICT d = D + r * stride(b);
            for (unsigned q = 0; q < b.patterns; ++q, d += s.n)
                rowProduct(d, d, ref::row(t, c[q], s.n), s);
        }
    }

    static void oneTip(double* D, double*** T, const signed char* c, double*** P, const double* A,
                       const KernelBlock& b)
    {
        const Shape s = shapeOf(b.states);
        double* pt = matrixScratch(s);
        for (unsigned r = 0; r < b.rates; ++r) {
            transpose(pt, P[r][0], nullptr, s);
            product<TipAssign>(D + r * stride(b), pt, A + r * stride(b), T[r][0], c, b.patterns, s);
        }
    }

    // Both products go through D: D := P1 A, then D := D * (P2 B).
    static void noTips(double* D, double*** P1, const double* A, double*** P2, const double* B,
                       const KernelBlock& b)
    {
        const Shape s = shapeOf(b.states);
        double* pt = matrixScratch(s);
        for (unsigned r = 0; r < b.rates; ++r) {
            transpose(pt, P1[r][0], nullptr, s);
            product<Assign>(D + r * stride(b), pt, A + r * stride(b), nullptr, nullptr, b.patterns, s);
            transpose(pt, P2[r][0], nullptr, s);
            product<Multiply>(D + r * stride(b), pt, B + r * stride(b), nullptr, nullptr, b.patterns, s);
        }
    }

    static void conditionOnInternal(double* D, double*** P, const double* A, const KernelBlock& b)
    {
        const Shape s = shapeOf(b.states);
        double* pt = matrixScratch(s);
        for (unsigned r = 0; r < b.rates; ++r) {
            transpose(pt, P[r][0], nullptr, s);
            product<Multiply>(D + r * stride(b), pt, A + r * stride(b), nullptr, nullptr, b.patterns, s);
        }
    }

    // The inner sums of every pattern of a rate into scratch, then the outer
    // ones in increasing x, as in the reference.
    static void harvestEdge(double* H, const double* F, const double* pi, double*** P, const double* G,
                            const double* p, const KernelBlock& b)
    {
        const Shape s = shapeOf(b.states);
        const std::size_t ptLen = static_cast<std::size_t>(s.n) * s.np;
        double* pt = kernelScratch(ptLen + stride(b));
        double* inner = pt + ptLen;
        for (unsigned r = 0; r < b.rates; ++r) {
            transpose(pt, P[r][0], pi, s);
            product<Assign>(inner, pt, G + r * stride(b), nullptr, nullptr, b.patterns, s);
            const double* f = F + r * stride(b);
            const double* in = inner;
            for (unsigned q = 0; q < b.patterns; ++q, f += s.n, in += s.n) {
                double h = f[0] * in[0];
                for (unsigned x = 1; x < s.n; ++x)
                    h += f[x] * in[x];
                ref::accumulate(H[q], p[r], h, r);
            }
        }
    }

    // Memory-bound sums without a matrix: the reference serves.
    static void harvestRoot(double* H, const double* F, const double* pi, const double* p, const KernelBlock& b)
    {
        for (unsigned r = 0; r < b.rates; ++r) {
            const double* f = F + r * stride(b);
            for (unsigned q = 0; q < b.patterns; ++q, f += b.states)
                ref::accumulate(H[q], p[r], ref::harvestRoot(f, pi, b.states), r);
        }
    }

    static void harvestTip(double* H, const double* F, const double* pi, double*** T, const signed char* c,
                           const double* p, const KernelBlock& b)
    {
        for (unsigned r = 0; r < b.rates; ++r) {
            const double* f = F + r * stride(b);
            for (unsigned q = 0; q < b.patterns; ++q, f += b.states)
                ref::accumulate(H[q], p[r],
                                ref::harvestTip(f, pi, ref::row(T[r][0], c[q], b.states), b.states), r);
        }
    }

    // max(entry, m) keeps m where the entry is NaN or not larger, as the
    // reference's test does; the order of the comparisons does not matter.
    // Lanes past a row's end count as 0, below every m[q] (m[q] >= 0).
    static void patternMaxima(double* m, const double* D, const KernelBlock& b)
    {
        const Shape s = shapeOf(b.states);
        for (unsigned q = 0; q < b.patterns; ++q) {
            V acc = I::zero();
            for (unsigned r = 0; r < b.rates; ++r) {
                const double* d = D + r * stride(b) + static_cast<std::size_t>(q) * s.n;
                for (unsigned j = 0; j < s.nvec; ++j)
                    acc = I::max(loadAt(d + j * W, j + 1 == s.nvec && s.lastK < W, s), acc);
            }
            alignas(64) double t[W];
            I::store(t, acc);
            ref::maximum(m[q], t, W);
        }
    }

    static void scalePatterns(double* D, const double* f, const KernelBlock& b)
    {
        const Shape s = shapeOf(b.states);
        for (unsigned r = 0; r < b.rates; ++r) {
            double* d = D + r * stride(b);
            for (unsigned q = 0; q < b.patterns; ++q, d += s.n) {
                const V fq = I::set1(f + q);
                for (unsigned j = 0; j < s.nvec; ++j) {
                    const bool part = j + 1 == s.nvec && s.lastK < W;
                    storeAt(d + j * W, I::mul(loadAt(d + j * W, part, s), fq), part, s);
                }
            }
        }
    }
};

} // namespace
} // namespace velmora

#endif
