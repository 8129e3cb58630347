/*
 * Sends each likelihood kernel call to the table of the instruction set in use. The first use of
 * active() picks the widest variant the processor runs; from then on the public kernel methods
 * just forward through the stored table pointer. setVariant replaces variant and table together,
 * and belongs before threads start computing, since the pair is shared by the whole program. The
 * file also provides a per-thread aligned scratch array.
 */
#include "likelihood/LikelihoodKernels.hpp"

#include "likelihood/AlignedAllocator.hpp"
#include "likelihood/KernelTable.hpp"
#include "models/XLikelihood.hpp"

#include <memory>
#include <new>

namespace velmora {

namespace {

// Does not ask whether the processor can run v; callers settle that first through canRun or
// bestVariant. In a build without the x86 kernels each variant ends at the scalar table.
const KernelTable& tableOf(KernelVariant v)
{
    switch (v) {
#ifdef VELMORA_X86_KERNELS
    case KernelVariant::Sse2:
        return sse2Kernels();
    case KernelVariant::Avx2:
        return avx2Kernels();
    case KernelVariant::Avx512:
        return avx512Kernels();
#endif
    default:
        return scalarKernels();
    }
}

// variant must stay declared before table: members are initialised in declaration order, and table
// is looked up from variant.
struct Active {
    KernelVariant variant;
    const KernelTable* table;
    Active() : variant(LikelihoodKernels::bestVariant()), table(&tableOf(variant)) {}
};

// A function-local static is built on first use, once even if several threads arrive together, and
// does not depend on the order in which other files initialise their globals.
Active& active()
{
    static Active a;
    return a;
}

inline const KernelTable& kernels()
{
    return *active().table;
}

// Memory from the aligned operator new must go back through the aligned operator delete with the
// same alignment; the default deleter would not do that.
struct AlignedFree {
    void operator()(double* p) const { ::operator delete(p, std::align_val_t(kArrayAlignment)); }
};

} // namespace

// Returns room for at least n doubles, owned by the calling thread and released when it ends. The
// contents are not initialised, nor carried over when the block grows. A later, larger request on
// the same thread frees the block, so earlier pointers then dangle. Asking for 0 before anything
// else gives null.
double* kernelScratch(std::size_t n)
{
    thread_local std::unique_ptr<double, AlignedFree> block;
    thread_local std::size_t capacity = 0;
    if (n > capacity) {
        // Keeps the byte count from wrapping: with a 64-bit size_t, n = 2^61 would give 2^64
        // bytes, which wraps to 0.
        if (n > static_cast<std::size_t>(-1) / sizeof(double))
            throw std::bad_alloc();
        // The new block is obtained before the old one is freed, and capacity changes last, so a
        // failed allocation leaves both as they were.
        block.reset(static_cast<double*>(::operator new(n * sizeof(double), std::align_val_t(kArrayAlignment))));
        capacity = n;
    }
    return block.get();
}

bool LikelihoodKernels::canRun(KernelVariant v)
{
#ifdef VELMORA_X86_KERNELS
    // The feature tests also need the operating system to save the wide registers.
    __builtin_cpu_init();
#endif
    switch (v) {
    case KernelVariant::Scalar:
        return true;
#ifdef VELMORA_X86_KERNELS
    case KernelVariant::Sse2:
        return true;
    case KernelVariant::Avx2:
        return __builtin_cpu_supports("avx2");
    case KernelVariant::Avx512:
        return __builtin_cpu_supports("avx512f");
#endif
    default:
        return false;
    }
}

// Tries the widest registers first, so the order of the list is the order of preference. Without
// the x86 kernels canRun refuses all three and the scalar variant remains.
KernelVariant LikelihoodKernels::bestVariant()
{
    for (KernelVariant v : {KernelVariant::Avx512, KernelVariant::Avx2, KernelVariant::Sse2})
        if (canRun(v))
            return v;
    return KernelVariant::Scalar;
}

KernelVariant LikelihoodKernels::variant()
{
    return active().variant;
}

// The check comes before the assignments, so a refused variant leaves the current choice in force.
// Kernel calls read the table each time and follow a change from the next call on.
void LikelihoodKernels::setVariant(KernelVariant v)
{
    if (!canRun(v))
        throw XLikelihood(std::string("This processor cannot run the ") + variantName(v) + " likelihood kernels");
    active().variant = v;
    active().table = &tableOf(v);
}

const char* LikelihoodKernels::variantName(KernelVariant v)
{
    switch (v) {
    case KernelVariant::Scalar:
        return "scalar";
    case KernelVariant::Sse2:
        return "SSE2";
    case KernelVariant::Avx2:
        return "AVX2";
    case KernelVariant::Avx512:
        return "AVX-512";
    }
    // Reached only by a value outside the enumeration, such as one made by a cast.
    return "unknown";
}

void LikelihoodKernels::twoTips(double* D, double*** T1, const signed char* c1, double*** T2, const signed char* c2,
                                const KernelBlock& b)
{
    kernels().twoTips(D, T1, c1, T2, c2, b);
}

void LikelihoodKernels::oneTip(double* D, double*** T, const signed char* c, double*** P, const double* A,
                               const KernelBlock& b)
{
    kernels().oneTip(D, T, c, P, A, b);
}

void LikelihoodKernels::noTips(double* D, double*** P1, const double* A, double*** P2, const double* B,
                               const KernelBlock& b)
{
    kernels().noTips(D, P1, A, P2, B, b);
}

void LikelihoodKernels::conditionOnTip(double* D, double*** T, const signed char* c, const KernelBlock& b)
{
    kernels().conditionOnTip(D, T, c, b);
}

void LikelihoodKernels::conditionOnInternal(double* D, double*** P, const double* A, const KernelBlock& b)
{
    kernels().conditionOnInternal(D, P, A, b);
}

void LikelihoodKernels::harvestRoot(double* H, const double* F, const double* pi, const double* p,
                                    const KernelBlock& b)
{
    kernels().harvestRoot(H, F, pi, p, b);
}

void LikelihoodKernels::harvestTip(double* H, const double* F, const double* pi, double*** T, const signed char* c,
                                   const double* p, const KernelBlock& b)
{
    kernels().harvestTip(H, F, pi, T, c, p, b);
}

void LikelihoodKernels::harvestEdge(double* H, const double* F, const double* pi, double*** P, const double* G,
                                    const double* p, const KernelBlock& b)
{
    kernels().harvestEdge(H, F, pi, P, G, p, b);
}

void LikelihoodKernels::patternMaxima(double* m, const double* D, const KernelBlock& b)
{
    kernels().patternMaxima(m, D, b);
}

void LikelihoodKernels::scalePatterns(double* D, const double* f, const KernelBlock& b)
{
    kernels().scalePatterns(D, f, b);
}

} // namespace velmora
