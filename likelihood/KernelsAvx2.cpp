// The kernels for AVX2 (four doubles a register).

#include "likelihood/KernelsTarget.hpp"

#ifdef VELMORA_X86_KERNELS

VELMORA_KERNELS_TARGET_BEGIN("avx2")

namespace velmora {
namespace {

struct Avx2 {
    typedef __m256d V;
    // A full tile needs 4 * 3 = 12 sums, 3 matrix columns and 1 broadcast: the 16 registers of
    // AVX2.
    static constexpr unsigned W = 4, MR = 4, NV = 3;
    static V load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
    static V set1(const double* p) { return _mm256_broadcast_sd(p); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    // If either operand is NaN the result is b, so callers pass the running maximum second.
    static V max(V a, V b) { return _mm256_max_pd(a, b); }
    static V zero() { return _mm256_setzero_pd(); }
    // k must be 0 to 4 to stay inside m: k = 3 reads from m + 1, giving -1, -1, -1, 0, so the
    // first three lanes are on.
    static __m256i mask(unsigned k)
    {
        static const int64_t m[8] = {-1, -1, -1, -1, 0, 0, 0, 0};
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + 4 - k));
    }
    static V loadPart(const double* p, unsigned k) { return _mm256_maskload_pd(p, mask(k)); }
    static void storePart(double* p, V v, unsigned k) { _mm256_maskstore_pd(p, mask(k), v); }
    // The sums over the N states of the four patterns in t (N registers in
    // memory order), one pattern a lane, added in increasing state.
    template <unsigned N>
    static V sumLanes(const V* t)
    {
        if constexpr (N == 2) {
            // Lanes come out as patterns 0, 2, 1, 3.
            const V s = _mm256_add_pd(_mm256_unpacklo_pd(t[0], t[1]), _mm256_unpackhi_pd(t[0], t[1]));
            // 0xD8 picks lanes 0, 2, 1, 3, which swaps the middle two back.
            return _mm256_permute4x64_pd(s, 0xD8);
        } else {
            const V lo01 = _mm256_unpacklo_pd(t[0], t[1]), hi01 = _mm256_unpackhi_pd(t[0], t[1]);
            const V lo23 = _mm256_unpacklo_pd(t[2], t[3]), hi23 = _mm256_unpackhi_pd(t[2], t[3]);
            const V x0 = _mm256_permute2f128_pd(lo01, lo23, 0x20), x2 = _mm256_permute2f128_pd(lo01, lo23, 0x31);
            const V x1 = _mm256_permute2f128_pd(hi01, hi23, 0x20), x3 = _mm256_permute2f128_pd(hi01, hi23, 0x31);
            return _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(x0, x1), x2), x3);
        }
    }
    // Two 2-state patterns a register.
    template <unsigned N, unsigned Y>
    static V spread(const double* a)
    {
        static_assert(N == 2, "two states only");
        // From a0 a1 b0 b1, Y = 1 gives a1 a1 b1 b1.
        return _mm256_permute_pd(load(a), Y ? 0xF : 0x0);
    }
    template <unsigned N>
    static V rows(const double* t, const signed char* c)
    {
        static_assert(N == 2, "two states only");
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(t + 2 * c[0])), _mm_loadu_pd(t + 2 * c[1]),
                                    1);
    }
};

} // namespace
} // namespace velmora

#include "likelihood/KernelsVector.hpp"

VELMORA_KERNELS_TARGET_END

VELMORA_KERNELS_TABLE(Avx2, avx2Kernels)

#endif
