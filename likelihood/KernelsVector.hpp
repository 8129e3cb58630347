/*
 * Binds ten likelihood kernels to one instruction-set type and hands them out together as a table.
 * A call through that table enters a VectorKernels method, which looks at b.states once and passes
 * its arguments unchanged to the kernel class for that number of states. The including file has to
 * define its instruction-set type first and then name it as the template argument when it builds
 * its table function from table().
 */
#ifndef VELMORA_LIKELIHOOD_KERNELSVECTOR_HPP
#define VELMORA_LIKELIHOOD_KERNELSVECTOR_HPP

// The kernel table of one instruction set I: 2- and 4-state blocks go to
// their own kernels, every other number of states to the generic ones.
//
// Read only by the files of the instruction sets, after their target is set
// and after every standard header these files need, so that no code shared
// with the rest of the program is compiled for a wider instruction set.

#define VELMORA_UNROLL _Pragma("GCC unroll 16")
#define VELMORA_RESTRICT __restrict__

#include "likelihood/KernelTable.hpp"
#include "likelihood/KernelsManyStates.hpp"
#include "likelihood/KernelsSmallStates.hpp"

namespace velmora {
namespace {

// Holds no data, only static methods and types. The unnamed namespace keeps each instantiation
// local to the including file, so the linker cannot merge code built for one instruction set with
// that of another.
template <class I>
struct VectorKernels {
    // S2 and S4 get the number of states as a template argument, a constant inside them; SN is
    // given none and depends on the block for it.
    typedef SmallStates<I, 2> S2;
    typedef SmallStates<I, 4> S4;
    typedef ManyStates<I> SN;

// Expands to the whole body of a method, so each method using it must call its block parameter b.
// With b.states == 4 the call goes to S4, with 20 it falls through to SN. Returning a void call is
// legal in a void function and leaves no path past the switch.
#define VELMORA_BY_STATES(call)                                                                                    \
    switch (b.states) {                                                                                            \
    case 2:                                                                                                        \
        return S2::call;                                                                                           \
    case 4:                                                                                                        \
        return S4::call;                                                                                           \
    default:                                                                                                       \
        return SN::call;                                                                                           \
    }

    static void twoTips(double* D, double*** T1, const signed char* c1, double*** T2, const signed char* c2,
                        const KernelBlock& b)
    {
        VELMORA_BY_STATES(twoTips(D, T1, c1, T2, c2, b))
    }
    static void oneTip(double* D, double*** T, const signed char* c, double*** P, const double* A,
                       const KernelBlock& b)
    {
        VELMORA_BY_STATES(oneTip(D, T, c, P, A, b))
    }
    static void noTips(double* D, double*** P1, const double* A, double*** P2, const double* B,
                       const KernelBlock& b)
    {
        VELMORA_BY_STATES(noTips(D, P1, A, P2, B, b))
    }
    static void conditionOnTip(double* D, double*** T, const signed char* c, const KernelBlock& b)
    {
        VELMORA_BY_STATES(conditionOnTip(D, T, c, b))
    }
    static void conditionOnInternal(double* D, double*** P, const double* A, const KernelBlock& b)
    {
        VELMORA_BY_STATES(conditionOnInternal(D, P, A, b))
    }
    static void harvestRoot(double* H, const double* F, const double* pi, const double* p, const KernelBlock& b)
    {
        VELMORA_BY_STATES(harvestRoot(H, F, pi, p, b))
    }
    static void harvestTip(double* H, const double* F, const double* pi, double*** T, const signed char* c,
                           const double* p, const KernelBlock& b)
    {
        VELMORA_BY_STATES(harvestTip(H, F, pi, T, c, p, b))
    }
    static void harvestEdge(double* H, const double* F, const double* pi, double*** P, const double* G,
                            const double* p, const KernelBlock& b)
    {
        VELMORA_BY_STATES(harvestEdge(H, F, pi, P, G, p, b))
    }
    static void patternMaxima(double* m, const double* D, const KernelBlock& b)
    {
        VELMORA_BY_STATES(patternMaxima(m, D, b))
    }
    static void scalePatterns(double* D, const double* f, const KernelBlock& b)
    {
        VELMORA_BY_STATES(scalePatterns(D, f, b))
    }
#undef VELMORA_BY_STATES

    // The entries are matched to the table's members by position. patternMaxima and scalePatterns
    // have the same signature, so swapping those two would still compile and would call the wrong
    // kernel.
    static KernelTable table()
    {
        return KernelTable{twoTips,     oneTip,     noTips,      conditionOnTip, conditionOnInternal,
                           harvestRoot, harvestTip, harvestEdge, patternMaxima,  scalePatterns};
    }
};

} // namespace
} // namespace velmora

#endif
