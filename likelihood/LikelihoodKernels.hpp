#ifndef VELMORA_LIKELIHOOD_LIKELIHOODKERNELS_HPP
#define VELMORA_LIKELIHOOD_LIKELIHOODKERNELS_HPP

namespace velmora {

// One subset's block of a conditional likelihood array: rate, pattern, state
// (state fastest).
struct KernelBlock {
    unsigned rates;
    unsigned patterns;
    unsigned states;
};

// The instruction sets the kernels are built for. Every variant gives the
// bits of the portable scalar one: each lane performs the scalar sums in the
// same order, with separate multiplications and additions.
enum class KernelVariant { Scalar, Sse2, Avx2, Avx512 };

// The inner loops of the tree likelihood over one block.
// P and T are [rate] -> one contiguous row-major block: P[r][0][x * n + y] is
// P_r(x -> y); T[r][0][c * n + x] is the transposed tip row of local code c.
// Codes are the tip's local codes, one per pattern. The variant in use is
// chosen once from what the processor reports; inside it, 2- and 4-state
// blocks have kernels of their own, chosen once per call.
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

    // Harvest: H[q] := sum over rates r of p[r] * h(r, q), with
    //   root: h = sum_x pi_x F(x);
    //   tip:  h = sum_x F(x) pi_x T[c_q][x];
    //   edge: h = sum_x F(x) sum_y pi_x P(x -> y) G(y).
    static void harvestRoot(double* H, const double* F, const double* pi, const double* p, const KernelBlock& b);
    static void harvestTip(double* H, const double* F, const double* pi, double*** T, const signed char* c,
                           const double* p, const KernelBlock& b);
    static void harvestEdge(double* H, const double* F, const double* pi, double*** P, const double* G,
                            const double* p, const KernelBlock& b);

    // Rescaling: m[q] (>= 0) := the largest of m[q] and every entry of
    // pattern q (entries that are NaN are passed over); and every entry of
    // pattern q multiplied by f[q].
    static void patternMaxima(double* m, const double* D, const KernelBlock& b);
    static void scalePatterns(double* D, const double* f, const KernelBlock& b);

    // The variant in use, the best one the processor runs, and a choice for
    // tests and benchmarks (refused when the processor cannot run it).
    static KernelVariant variant();
    static KernelVariant bestVariant();
    static bool canRun(KernelVariant v);
    static void setVariant(KernelVariant v);
    static const char* variantName(KernelVariant v);
};

} // namespace velmora

#endif
