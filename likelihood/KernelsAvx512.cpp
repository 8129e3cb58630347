// The kernels for AVX-512 (eight doubles a register).

#include "likelihood/KernelsTarget.hpp"

#ifdef VELMORA_X86_KERNELS

// Gives the kernel templates their AVX-512 operations through one stateless struct. A register
// holds four 2-state or two 4-state patterns, so spread and rows serve both sizes here, and
// sumLanes turns N registers of terms into one sum per pattern. Partial rows go through mask
// registers instead of a table in memory.
VELMORA_KERNELS_TARGET_BEGIN("avx512f")

namespace velmora {
namespace {

struct Avx512 {
    typedef __m512d V;
    // A full tile takes 6 * 4 = 24 sums, 4 columns and 1 broadcast, 29 of the 32 registers.
    static constexpr unsigned W = 8, MR = 6, NV = 4;
    static V load(const double* p) { return _mm512_loadu_pd(p); }
    static void store(double* p, V v) { _mm512_storeu_pd(p, v); }
    static V set1(const double* p) { return _mm512_set1_pd(*p); }
    static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static V add(V a, V b) { return _mm512_add_pd(a, b); }
    static V max(V a, V b) { return _mm512_max_pd(a, b); }
    static V zero() { return _mm512_setzero_pd(); }
    // The shift is done in unsigned, so k = 8 gives 256 - 1 = 255, all lanes; k = 3 gives 7, the
    // first three.
    static __mmask8 mask(unsigned k) { return static_cast<__mmask8>((1u << k) - 1u); }
    static V loadPart(const double* p, unsigned k) { return _mm512_maskz_loadu_pd(mask(k), p); }
    static void storePart(double* p, V v, unsigned k) { _mm512_mask_storeu_pd(p, mask(k), v); }
    // The sums over the N states of the eight patterns in t (N registers in
    // memory order), one pattern a lane, added in increasing state.
    template <unsigned N>
    static V sumLanes(const V* t)
    {
        if constexpr (N == 2) {
            // Indices 0 to 7 pick from t[0] and 8 to 15 from t[1]. set_epi64 lists the highest
            // lane first, so lane 0 gets index 0 and lane 4 gets index 8, state 0 of pattern 4.
            const V x0 = _mm512_permutex2var_pd(t[0], _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0), t[1]);
            const V x1 = _mm512_permutex2var_pd(t[0], _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1), t[1]);
            return _mm512_add_pd(x0, x1);
        } else {
            return _mm512_add_pd(_mm512_add_pd(_mm512_add_pd(state<0>(t), state<1>(t)), state<2>(t)), state<3>(t));
        }
    }
    // State X of the eight 4-state patterns in t[0 .. 3].
    template <unsigned X>
    static V state(const V* t)
    {
        // For X = 1 the indices are 1, 5, 9, 13 in both halves: state 1 of the four patterns in a
        // pair of registers.
        const __m512i lo = _mm512_set_epi64(12 + X, 8 + X, 4 + X, X, 12 + X, 8 + X, 4 + X, X);
        // The mask 0xF0 takes lanes 4 to 7 from t[2] and t[3], which hold patterns 4 to 7.
        return _mm512_mask_blend_pd(0xF0, _mm512_permutex2var_pd(t[0], lo, t[1]), _mm512_permutex2var_pd(t[2], lo, t[3]));
    }
    // Four 2-state or two 4-state patterns a register.
    template <unsigned N, unsigned Y>
    static V spread(const double* a)
    {
        // The 2-state case moves values only within 128-bit pairs; the 4-state case must cross
        // them, with Y = 2 giving lanes 2, 2, 2, 2, 6, 6, 6, 6.
        if constexpr (N == 2)
            return _mm512_permute_pd(load(a), Y ? 0xFF : 0x00);
        else
            return _mm512_permutexvar_pd(_mm512_set_epi64(4 + Y, 4 + Y, 4 + Y, 4 + Y, Y, Y, Y, Y), load(a));
    }
    template <unsigned N>
    static V rows(const double* t, const signed char* c)
    {
        if constexpr (N == 2) {
            const __m256d lo = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(t + 2 * c[0])),
                                                    _mm_loadu_pd(t + 2 * c[1]), 1);
            const __m256d hi = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(t + 2 * c[2])),
                                                    _mm_loadu_pd(t + 2 * c[3]), 1);
            return _mm512_insertf64x4(_mm512_castpd256_pd512(lo), hi, 1);
        } else {
            return _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_loadu_pd(t + 4 * c[0])),
                                      _mm256_loadu_pd(t + 4 * c[1]), 1);
        }
    }
};

} // namespace
} // namespace velmora

#include "likelihood/KernelsVector.hpp"

VELMORA_KERNELS_TARGET_END

VELMORA_KERNELS_TABLE(Avx512, avx512Kernels)

#endif
