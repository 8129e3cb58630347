#ifndef VELMORA_LIKELIHOOD_KERNELSSMALLSTATES_HPP
#define VELMORA_LIKELIHOOD_KERNELSSMALLSTATES_HPP

// The kernels of 2- and 4-state blocks, written once for any vector width.
// A group is the patterns that fill whole registers: W / N patterns in one
// register when N < W, else one pattern in N / W registers. A rate's matrix
// is held by columns, col_y = (P[0][y] .. P[N-1][y]) repeated for each pattern
// of a group, and multiplied by the broadcast a_y: each lane x performs
// exactly the scalar sum of ref::dot, in increasing y, with separate
// multiplications and additions. Patterns left over from the last group go
// through the scalar reference.
//
// I (the instruction set) provides the register type V, its width W in
// doubles and load, store, set1, mul, add, max, zero, sumLanes<N>; for N < W
// also spread<N, Y>(a) (element Y of each pattern of the group at a,
// repeated over that pattern's lanes) and rows<N>(t, c) (the tip rows of
// codes c[0 .. W/N - 1]).

#include "likelihood/KernelsReference.hpp"

#include <cstddef>
#include <cstdint>

namespace velmora {
namespace {

template <class I, unsigned N>
struct SmallStates {
    typedef typename I::V V;
    static constexpr unsigned W = I::W;
    static constexpr unsigned PP = W > N ? W / N : 1; // patterns per group
    static constexpr unsigned NR = N > W ? N / W : 1; // registers per group
    static constexpr unsigned STEP = PP * N;          // doubles per group

    // The arrays stream through memory: ask for their lines 4 KB ahead (an
    // address past an array's end is only a hint, computed as a number).
    static const void* aheadOf(const double* p)
    {
        return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + 4096);
    }
    static inline void ahead(const double* p) { __builtin_prefetch(aheadOf(p)); }
    static inline void aheadToWrite(double* p) { __builtin_prefetch(aheadOf(p), 1); }

    // Lane l of register h holds state (h * W + l) % N: v[that state * stride].
    static V lanes(const double* v, unsigned stride, unsigned h)
    {
        alignas(64) double t[W];
        for (unsigned l = 0; l < W; ++l)
            t[l] = v[((h * W + l) % N) * stride];
        return I::load(t);
    }

    struct Mat {
        V col[N][NR];
        explicit Mat(const double* p)
        {
            for (unsigned y = 0; y < N; ++y)
                for (unsigned h = 0; h < NR; ++h)
                    col[y][h] = lanes(p + y, N, h);
        }
    };

    template <unsigned Y>
    static V bcast(const double* a)
    {
        if constexpr (PP == 1 && I::W == 2)
            return I::template broadcast<Y>(a);
        else if constexpr (PP == 1)
            return I::set1(a + Y);
        else
            return I::template spread<N, Y>(a);
    }

    // The tip rows of the group's codes c[0 .. PP - 1], in NR registers.
    static inline void tipRows(const double* t, const signed char* c, V* u)
    {
        if constexpr (PP == 1) {
            const double* row = ref::row(t, c[0], N);
            for (unsigned h = 0; h < NR; ++h)
                u[h] = I::load(row + h * W);
        } else {
            u[0] = I::template rows<N>(t, c);
        }
    }

    // s := P a for the group at a.
    static inline void apply(const Mat& m, const double* a, V* s)
    {
        const V b0 = bcast<0>(a), b1 = bcast<1>(a);
        for (unsigned h = 0; h < NR; ++h)
            s[h] = I::add(I::mul(m.col[0][h], b0), I::mul(m.col[1][h], b1));
        if constexpr (N == 4) {
            const V b2 = bcast<2>(a), b3 = bcast<3>(a);
            for (unsigned h = 0; h < NR; ++h) {
                s[h] = I::add(s[h], I::mul(m.col[2][h], b2));
                s[h] = I::add(s[h], I::mul(m.col[3][h], b3));
            }
        }
    }

    // The arrays of one call never overlap, except D with itself.
    static void twoTips(double* VELMORA_RESTRICT D, double*** T1, const signed char* c1, double*** T2,
                        const signed char* c2, const KernelBlock& b)
    {
        const unsigned R = b.rates, Q = b.patterns, G = Q - Q % PP;
        for (unsigned r = 0; r < R; ++r) {
            const double* t1 = T1[r][0];
            const double* t2 = T2[r][0];
            double* VELMORA_RESTRICT d = D + static_cast<std::size_t>(r) * Q * N;
            unsigned q = 0;
            for (; q < G; q += PP, d += STEP) {
                aheadToWrite(d);
                V u[NR], v[NR];
                tipRows(t1, c1 + q, u);
                tipRows(t2, c2 + q, v);
                for (unsigned h = 0; h < NR; ++h)
                    I::store(d + h * W, I::mul(u[h], v[h]));
            }
            for (; q < Q; ++q, d += N)
                ref::twoTips(d, ref::row(t1, c1[q], N), ref::row(t2, c2[q], N), N);
        }
    }

    static void oneTip(double* VELMORA_RESTRICT D, double*** T, const signed char* c, double*** P,
                       const double* VELMORA_RESTRICT A, const KernelBlock& b)
    {
        const unsigned R = b.rates, Q = b.patterns, G = Q - Q % PP;
        for (unsigned r = 0; r < R; ++r) {
            const double* t = T[r][0];
            const Mat m(P[r][0]);
            double* VELMORA_RESTRICT d = D + static_cast<std::size_t>(r) * Q * N;
            const double* VELMORA_RESTRICT a = A + static_cast<std::size_t>(r) * Q * N;
            unsigned q = 0;
            for (; q < G; q += PP, d += STEP, a += STEP) {
                ahead(a);
                aheadToWrite(d);
                V u[NR], s[NR];
                tipRows(t, c + q, u);
                apply(m, a, s);
                for (unsigned h = 0; h < NR; ++h)
                    I::store(d + h * W, I::mul(u[h], s[h]));
            }
            for (; q < Q; ++q, d += N, a += N)
                ref::oneTip(d, ref::row(t, c[q], N), P[r][0], a, N);
        }
    }

    static void noTips(double* VELMORA_RESTRICT D, double*** P1, const double* VELMORA_RESTRICT A, double*** P2,
                       const double* VELMORA_RESTRICT B, const KernelBlock& b)
    {
        const unsigned R = b.rates, Q = b.patterns, G = Q - Q % PP;
        for (unsigned r = 0; r < R; ++r) {
            const Mat m1(P1[r][0]), m2(P2[r][0]);
            const std::size_t off = static_cast<std::size_t>(r) * Q * N;
            double* VELMORA_RESTRICT d = D + off;
            const double* VELMORA_RESTRICT a = A + off;
            const double* VELMORA_RESTRICT bb = B + off;
            unsigned q = 0;
            for (; q < G; q += PP, d += STEP, a += STEP, bb += STEP) {
                ahead(a);
                ahead(bb);
                aheadToWrite(d);
                V s[NR], u[NR];
                apply(m1, a, s);
                apply(m2, bb, u);
                for (unsigned h = 0; h < NR; ++h)
                    I::store(d + h * W, I::mul(s[h], u[h]));
            }
            for (; q < Q; ++q, d += N, a += N, bb += N)
                ref::noTips(d, P1[r][0], a, P2[r][0], bb, N);
        }
    }

    static void conditionOnTip(double* VELMORA_RESTRICT D, double*** T, const signed char* c, const KernelBlock& b)
    {
        const unsigned R = b.rates, Q = b.patterns, G = Q - Q % PP;
        for (unsigned r = 0; r < R; ++r) {
            const double* t = T[r][0];
            double* VELMORA_RESTRICT d = D + static_cast<std::size_t>(r) * Q * N;
            unsigned q = 0;
            for (; q < G; q += PP, d += STEP) {
                aheadToWrite(d);
                V u[NR];
                tipRows(t, c + q, u);
                for (unsigned h = 0; h < NR; ++h)
                    I::store(d + h * W, I::mul(I::load(d + h * W), u[h]));
            }
            for (; q < Q; ++q, d += N)
                ref::conditionOnTip(d, ref::row(t, c[q], N), N);
        }
    }

    static void conditionOnInternal(double* VELMORA_RESTRICT D, double*** P, const double* VELMORA_RESTRICT A,
                                    const KernelBlock& b)
    {
        const unsigned R = b.rates, Q = b.patterns, G = Q - Q % PP;
        for (unsigned r = 0; r < R; ++r) {
            const Mat m(P[r][0]);
            double* VELMORA_RESTRICT d = D + static_cast<std::size_t>(r) * Q * N;
            const double* VELMORA_RESTRICT a = A + static_cast<std::size_t>(r) * Q * N;
            unsigned q = 0;
            for (; q < G; q += PP, d += STEP, a += STEP) {
                ahead(a);
                aheadToWrite(d);
                V s[NR];
                apply(m, a, s);
                for (unsigned h = 0; h < NR; ++h)
                    I::store(d + h * W, I::mul(I::load(d + h * W), s[h]));
            }
            for (; q < Q; ++q, d += N, a += N)
                ref::conditionOnInternal(d, P[r][0], a, N);
        }
    }

    // The harvests go through blocks of W patterns: N registers of terms, in
    // memory order, whose per-pattern sums over x (in increasing x, as in the
    // reference) I::sumLanes<N> returns in the lanes of one register.
    static constexpr unsigned GROUPS = W / PP; // groups per block of W patterns

    static void accumulateBlock(double* H, const V* terms, const double* p, unsigned r)
    {
        const V h = I::mul(I::set1(p + r), I::template sumLanes<N>(terms));
        I::store(H, r == 0 ? h : I::add(I::load(H), h));
    }

    static void harvestRoot(double* VELMORA_RESTRICT H, const double* VELMORA_RESTRICT F, const double* pi,
                            const double* p, const KernelBlock& b)
    {
        const unsigned R = b.rates, Q = b.patterns, QB = Q - Q % W;
        V w[NR];
        for (unsigned h = 0; h < NR; ++h)
            w[h] = lanes(pi, 1, h);
        for (unsigned r = 0; r < R; ++r) {
            const double* VELMORA_RESTRICT f = F + static_cast<std::size_t>(r) * Q * N;
            unsigned q = 0;
            for (; q < QB; q += W, f += W * N) {
                V terms[N];
                for (unsigned k = 0; k < GROUPS; ++k)
                    for (unsigned h = 0; h < NR; ++h)
                        terms[k * NR + h] = I::mul(w[h], I::load(f + k * STEP + h * W));
                accumulateBlock(H + q, terms, p, r);
            }
            for (; q < Q; ++q, f += N)
                ref::accumulate(H[q], p[r], ref::harvestRoot(f, pi, N), r);
        }
    }

    static void harvestTip(double* VELMORA_RESTRICT H, const double* VELMORA_RESTRICT F, const double* pi,
                           double*** T, const signed char* c, const double* p, const KernelBlock& b)
    {
        const unsigned R = b.rates, Q = b.patterns, QB = Q - Q % W;
        V w[NR];
        for (unsigned h = 0; h < NR; ++h)
            w[h] = lanes(pi, 1, h);
        for (unsigned r = 0; r < R; ++r) {
            const double* t = T[r][0];
            const double* VELMORA_RESTRICT f = F + static_cast<std::size_t>(r) * Q * N;
            unsigned q = 0;
            for (; q < QB; q += W, f += W * N) {
                V terms[N];
                for (unsigned k = 0; k < GROUPS; ++k) {
                    V u[NR];
                    tipRows(t, c + q + k * PP, u);
                    for (unsigned h = 0; h < NR; ++h)
                        terms[k * NR + h] = I::mul(I::mul(I::load(f + k * STEP + h * W), w[h]), u[h]);
                }
                accumulateBlock(H + q, terms, p, r);
            }
            for (; q < Q; ++q, f += N)
                ref::accumulate(H[q], p[r], ref::harvestTip(f, pi, ref::row(t, c[q], N), N), r);
        }
    }

    static void harvestEdge(double* VELMORA_RESTRICT H, const double* VELMORA_RESTRICT F, const double* pi,
                            double*** P, const double* VELMORA_RESTRICT G, const double* p, const KernelBlock& b)
    {
        const unsigned R = b.rates, Q = b.patterns, QB = Q - Q % W;
        double w[N * N];
        for (unsigned r = 0; r < R; ++r) {
            ref::weightRows(w, pi, P[r][0], N);
            const Mat m(w);
            const double* VELMORA_RESTRICT f = F + static_cast<std::size_t>(r) * Q * N;
            const double* VELMORA_RESTRICT g = G + static_cast<std::size_t>(r) * Q * N;
            unsigned q = 0;
            for (; q < QB; q += W, f += W * N, g += W * N) {
                V terms[N];
                for (unsigned k = 0; k < GROUPS; ++k) {
                    V inner[NR];
                    apply(m, g + k * STEP, inner);
                    for (unsigned h = 0; h < NR; ++h)
                        terms[k * NR + h] = I::mul(I::load(f + k * STEP + h * W), inner[h]);
                }
                accumulateBlock(H + q, terms, p, r);
            }
            for (; q < Q; ++q, f += N, g += N)
                ref::accumulate(H[q], p[r], ref::harvestEdge(f, w, g, N), r);
        }
    }

    // The rescaling passes, a group of patterns at a time over all rates.
    // max(entry, m) keeps m where the entry is NaN or not larger, as the
    // reference's test does (m[q] >= 0).
    static void patternMaxima(double* VELMORA_RESTRICT m, const double* VELMORA_RESTRICT D, const KernelBlock& b)
    {
        const unsigned R = b.rates, Q = b.patterns, G = Q - Q % PP;
        const std::size_t rs = static_cast<std::size_t>(Q) * N;
        unsigned q = 0;
        for (; q < G; q += PP) {
            V acc[NR];
            for (unsigned h = 0; h < NR; ++h)
                acc[h] = I::zero();
            const double* d = D + static_cast<std::size_t>(q) * N;
            for (unsigned r = 0; r < R; ++r, d += rs)
                for (unsigned h = 0; h < NR; ++h)
                    acc[h] = I::max(I::load(d + h * W), acc[h]);
            alignas(64) double t[STEP];
            for (unsigned h = 0; h < NR; ++h)
                I::store(t + h * W, acc[h]);
            for (unsigned i = 0; i < PP; ++i)
                ref::maximum(m[q + i], t + i * N, N);
        }
        for (; q < Q; ++q)
            for (unsigned r = 0; r < R; ++r)
                ref::maximum(m[q], D + r * rs + static_cast<std::size_t>(q) * N, N);
    }

    static void scalePatterns(double* VELMORA_RESTRICT D, const double* VELMORA_RESTRICT f, const KernelBlock& b)
    {
        const unsigned R = b.rates, Q = b.patterns, G = Q - Q % PP;
        const std::size_t rs = static_cast<std::size_t>(Q) * N;
        unsigned q = 0;
        for (; q < G; q += PP) {
            // Each pattern's factor over its lanes.
            alignas(64) double t[STEP];
            for (unsigned l = 0; l < STEP; ++l)
                t[l] = f[q + l / N];
            V fq[NR];
            for (unsigned h = 0; h < NR; ++h)
                fq[h] = I::load(t + h * W);
            double* d = D + static_cast<std::size_t>(q) * N;
            for (unsigned r = 0; r < R; ++r, d += rs)
                for (unsigned h = 0; h < NR; ++h)
                    I::store(d + h * W, I::mul(I::load(d + h * W), fq[h]));
        }
        for (; q < Q; ++q)
            for (unsigned r = 0; r < R; ++r)
                ref::scale(D + r * rs + static_cast<std::size_t>(q) * N, f[q], N);
    }
};

} // namespace
} // namespace velmora

#endif
