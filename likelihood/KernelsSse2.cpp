// The kernels for SSE2 (two doubles a register), the x86-64 baseline.

#include "likelihood/KernelsTarget.hpp"

#ifdef VELMORA_X86_KERNELS

VELMORA_KERNELS_TARGET_BEGIN("sse2")

namespace velmora {
namespace {

struct Sse2 {
    typedef __m128d V;
    static constexpr unsigned W = 2, MR = 4, NV = 3;
    static V load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, V v) { _mm_storeu_pd(p, v); }
    static V set1(const double* p) { return _mm_load1_pd(p); }
    // a[Y] in both lanes, from the aligned pair that holds it.
    template <unsigned Y>
    static V broadcast(const double* a)
    {
        const V v = _mm_loadu_pd(a + (Y & ~1u));
        return Y & 1u ? _mm_unpackhi_pd(v, v) : _mm_unpacklo_pd(v, v);
    }
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V max(V a, V b) { return _mm_max_pd(a, b); }
    static V zero() { return _mm_setzero_pd(); }
    // k is 1 here: the only partial register holds one lane.
    static V loadPart(const double* p, unsigned) { return _mm_load_sd(p); }
    static void storePart(double* p, V v, unsigned) { _mm_store_sd(p, v); }
    // The sums over the N states of the two patterns in t (N registers in
    // memory order), one pattern a lane, added in increasing state.
    template <unsigned N>
    static V sumLanes(const V* t)
    {
        if constexpr (N == 2)
            return _mm_add_pd(_mm_unpacklo_pd(t[0], t[1]), _mm_unpackhi_pd(t[0], t[1]));
        else
            return _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_unpacklo_pd(t[0], t[2]), _mm_unpackhi_pd(t[0], t[2])),
                                         _mm_unpacklo_pd(t[1], t[3])),
                              _mm_unpackhi_pd(t[1], t[3]));
    }
};

} // namespace
} // namespace velmora

#include "likelihood/KernelsVector.hpp"

VELMORA_KERNELS_TARGET_END

VELMORA_KERNELS_TABLE(Sse2, sse2Kernels)

#endif
