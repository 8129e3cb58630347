#ifndef VELMORA_MODELS_REVERSIBLEEXP_HPP
#define VELMORA_MODELS_REVERSIBLEEXP_HPP

#include <cstdint>
#include <vector>

namespace velmora {

// Transition probabilities exp(Qt) of a time-reversible rate matrix Q with
// stationary frequencies pi, to full relative accuracy in every entry, however
// small. Q is uniformised, B = I + Q/lambda, and held in the symmetric form
// C = D^1/2 B D^-1/2 (D = diag(pi)), whose entries are all nonnegative. The
// Poisson series exp(Qt) = sum_k e^-x x^k/k! B^k (x = lambda t) and the squarings
// of long edges then add and multiply nonnegative numbers only, so rounding
// stays relative in each entry; the series is cut where its tail (each entry of
// C^k is at most 1) is below the smallest entry of the sum. What the series
// needs of C is kept, so that every edge and rate category of one model costs
// only the sum: for more than four states the powers C^k, weighted term by
// term; for four states or fewer the coefficients C^k / k!, each entry's
// polynomial in x summed by Horner's rule (nonnegative too), with the number
// of terms chosen beforehand from the sum of the first terms, which bounds the
// smallest entry from below.
class ReversibleExp {
public:
    ReversibleExp();

    // offDiag: n x n row-major, entry (i, j), i != j, is sqrt(Q_ij Q_ji) (the
    // diagonal is not read); leave[i] = -Q_ii; sqrtPi[i] = sqrt(pi_i) > 0.
    void setGenerator(unsigned n, const double* offDiag, const double* leave, const double* sqrtPi);
    // P (n x n rows, row = start state) := exp(Qt) for t >= 0; an infinite t is
    // taken as the largest double.
    void transitionMatrix(double t, double** P);
    unsigned getDimension() const { return n; }
    // Terms of the series and squarings of the last transitionMatrix (for benchmarks).
    unsigned lastTerms() const { return termsUsed; }
    unsigned lastSquarings() const { return squaringsUsed; }

private:
    const double* power(unsigned k);
    void symmetricExp(double t);
    void square();
    unsigned squaringsFor(double& t) const;
    template <unsigned N> void smallSetup();
    template <unsigned N> void smallTransitionMatrix(double t, double** P);
    template <unsigned N> void extendTerms(unsigned K);

    unsigned n;
    double lambda;
    // Edges longer than this many uniformisation steps are halved and squared.
    double maxStepsPerSeries;
    std::vector<double> sqrtPi;
    std::vector<double> unif;                     // C, row-major
    std::vector<std::vector<unsigned>> colNonzeros; // rows l with C_lj > 0, per column j
    std::vector<double> powers;                   // C^2, C^3, .. one n x n block each
    unsigned numPowers;                           // the highest power held
    std::vector<std::uint64_t> pattern;           // entries of exp(Qt) that are not zero (bit rows)
    unsigned words;                               // 64-bit words per pattern row
    unsigned stableStep;                          // every such entry is positive in C^k from k = stableStep on
    std::vector<double> sum, scratch;             // S = D^1/2 exp(Qt) D^-1/2, and the squaring's scratch
    std::vector<double> weights, rowFactors;      // scratch of symmetricExp and square
    // Four states or fewer: C^k / k! for k = 0 .. numTerms - 1, the upper
    // triangle of each (row by row); per entry of the triangle 0 where it can
    // be positive, infinity elsewhere; and sqrt(pi_j) / sqrt(pi_i), row-major.
    std::vector<double> terms;
    unsigned numTerms;
    std::vector<double> excluded;
    std::vector<double> ratios;
    unsigned termsUsed, squaringsUsed;
};

} // namespace velmora

#endif
