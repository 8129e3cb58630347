#ifndef VELMORA_LIKELIHOOD_LIKELIHOODKERNELS_HPP
#define VELMORA_LIKELIHOOD_LIKELIHOODKERNELS_HPP

namespace velmora {

// The inner loops of the tree likelihood over one subset's block of a
// conditional likelihood array (rate, pattern, state; state fastest).
// P and T are [rate] -> one contiguous row-major block: P[r][0][x * n + y] is
// P_r(x -> y); T[r][0][c * n + x] is the transposed tip row of local code c.
// Codes are the tip's local codes, one per pattern. A 4-state variant with
// the rate's matrix held in locals is chosen once per call, never per pattern;
// both variants add the terms of every sum in increasing state order, so they
// give the same bits.
struct KernelBlock {
    unsigned rates;
    unsigned patterns;
    unsigned states;
};

class LikelihoodKernels {
public:
    static void twoTips(double* D, double*** T1, const signed char* c1, double*** T2, const signed char* c2,
                        const KernelBlock& b);
    static void oneTip(double* D, double*** T, const signed char* c, double*** P, const double* A,
                       const KernelBlock& b);
    static void noTips(double* D, double*** P1, const double* A, double*** P2, const double* B,
                       const KernelBlock& b);
    static void conditionOnTip(double* D, double*** T, const signed char* c, const KernelBlock& b);
    static void conditionOnInternal(double* D, double*** P, const double* A, const KernelBlock& b);
};

} // namespace velmora

#endif
