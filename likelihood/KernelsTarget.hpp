#ifndef VELMORA_LIKELIHOOD_KERNELSTARGET_HPP
#define VELMORA_LIKELIHOOD_KERNELSTARGET_HPP

// What a file of one instruction set needs: every header its kernels read
// (all of them before the target is set, so that no inline code shared with
// the rest of the program is compiled for a wider instruction set), and
//   VELMORA_KERNELS_TARGET_BEGIN("avx2")  the instruction-set type, then
//                                         #include "likelihood/KernelsVector.hpp"
//   VELMORA_KERNELS_TARGET_END
//   VELMORA_KERNELS_TABLE(Avx2, avx2Kernels)
// The target never names fma: fused multiply-adds would change the bits of
// the scalar sums.

#include "likelihood/KernelTable.hpp"

#include <cstddef>
#include <cstdint>

#ifdef VELMORA_X86_KERNELS
#include <immintrin.h>
#endif

#define VELMORA_KERNELS_PRAGMA(...) _Pragma(#__VA_ARGS__)

#if defined(__clang__)
#define VELMORA_KERNELS_TARGET_BEGIN(isa)                                                                          \
    VELMORA_KERNELS_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define VELMORA_KERNELS_TARGET_END VELMORA_KERNELS_PRAGMA(clang attribute pop)
#else
// GCC 12's AVX-512 intrinsics read a deliberately undefined register ("__Y = __Y").
#define VELMORA_KERNELS_TARGET_BEGIN(isa)                                                                          \
    VELMORA_KERNELS_PRAGMA(GCC push_options)                                                                       \
    VELMORA_KERNELS_PRAGMA(GCC target(isa))                                                                        \
    VELMORA_KERNELS_PRAGMA(GCC diagnostic push)                                                                    \
    VELMORA_KERNELS_PRAGMA(GCC diagnostic ignored "-Wmaybe-uninitialized")
#define VELMORA_KERNELS_TARGET_END                                                                                 \
    VELMORA_KERNELS_PRAGMA(GCC diagnostic pop)                                                                     \
    VELMORA_KERNELS_PRAGMA(GCC pop_options)
#endif

// The table is built outside the target, when the variant is first chosen.
#define VELMORA_KERNELS_TABLE(Isa, name)                                                                           \
    namespace velmora {                                                                                            \
    const KernelTable& name()                                                                                      \
    {                                                                                                              \
        static const KernelTable t = VectorKernels<Isa>::table();                                                  \
        return t;                                                                                                  \
    }                                                                                                              \
    }

#endif
