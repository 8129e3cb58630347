#ifndef VELMORA_LIKELIHOOD_KERNELTABLE_HPP
#define VELMORA_LIKELIHOOD_KERNELTABLE_HPP

// The kernels of one instruction set, as LikelihoodKernels dispatches them.
// Only declarations here: this header is read by files built for wider
// instruction sets, which must share no inline code with the rest.

#include "likelihood/LikelihoodKernels.hpp"

#include <cstddef>

namespace velmora {

struct KernelTable {
    void (*twoTips)(double*, double***, const signed char*, double***, const signed char*, const KernelBlock&);
    void (*oneTip)(double*, double***, const signed char*, double***, const double*, const KernelBlock&);
    void (*noTips)(double*, double***, const double*, double***, const double*, const KernelBlock&);
    void (*conditionOnTip)(double*, double***, const signed char*, const KernelBlock&);
    void (*conditionOnInternal)(double*, double***, const double*, const KernelBlock&);
    void (*harvestRoot)(double*, const double*, const double*, const double*, const KernelBlock&);
    void (*harvestTip)(double*, const double*, const double*, double***, const signed char*, const double*,
                       const KernelBlock&);
    void (*harvestEdge)(double*, const double*, const double*, double***, const double*, const double*,
                        const KernelBlock&);
    void (*patternMaxima)(double*, const double*, const KernelBlock&);
    void (*scalePatterns)(double*, const double*, const KernelBlock&);
};

const KernelTable& scalarKernels();
#if defined(__x86_64__) || defined(__i386__)
#define VELMORA_X86_KERNELS 1
const KernelTable& sse2Kernels();
const KernelTable& avx2Kernels();
const KernelTable& avx512Kernels();
#endif

// Scratch of at least n doubles, aligned for the kernels, kept per thread and
// grown only when a larger block arrives (never during steady evaluation).
double* kernelScratch(std::size_t n);

} // namespace velmora

#endif
