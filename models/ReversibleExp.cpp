#include "models/ReversibleExp.hpp"

#include "models/XLikelihood.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace velmora {

namespace {

// The most terms a series takes: reached only when an entry of the matrix is
// below about 1e-140 (it then keeps an absolute accuracy far below that).
const unsigned kMaxTerms = 256;
// Entries of the symmetric form below this count as zero for the relative cut.
const double kTinyEntry = 1e-305;

} // namespace

ReversibleExp::ReversibleExp()
    : n(0),
      lambda(0.0),
      maxStepsPerSeries(1.0),
      numPowers(1),
      words(0),
      stableStep(1),
      termsUsed(0),
      squaringsUsed(0)
{
}

void ReversibleExp::setGenerator(unsigned dim, const double* offDiag, const double* leave, const double* sqrtFreqs)
{
    n = dim;
    sqrtPi.assign(sqrtFreqs, sqrtFreqs + n);
    double maxLeave = 0.0;
    for (unsigned i = 0; i < n; ++i)
        maxLeave = std::max(maxLeave, leave[i]);
    if (!std::isfinite(maxLeave))
        throw XLikelihood("The rate matrix has a rate of leaving a state that is not finite");
    // Above the largest leaving rate, so that every diagonal entry of C is
    // positive (the pattern of the powers then only grows) and is computed
    // without cancellation.
    lambda = 1.125 * maxLeave;
    unif.assign(static_cast<std::size_t>(n) * n, 0.0);
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j)
            unif[i * n + j] = i == j ? (lambda > 0.0 ? (lambda - leave[i]) / lambda : 1.0) : offDiag[i * n + j] / lambda;
    colNonzeros.assign(n, std::vector<unsigned>());
    for (unsigned j = 0; j < n; ++j)
        for (unsigned l = 0; l < n; ++l)
            if (unif[l * n + j] > 0.0)
                colNonzeros[j].push_back(l);
    // One squaring costs about n terms of the series.
    maxStepsPerSeries = std::min(16.0, std::max(1.0, n / 4.0));

    // Which entries of exp(Qt) are positive: those reachable through the
    // pattern of C, found by boolean powers until they stop growing.
    words = (n + 63) / 64;
    std::vector<std::uint64_t> one(static_cast<std::size_t>(n) * words, 0), next;
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j)
            if (unif[i * n + j] > 0.0)
                one[i * words + j / 64] |= std::uint64_t(1) << (j % 64);
    pattern = one;
    stableStep = 1;
    for (;;) {
        next.assign(pattern.size(), 0);
        for (unsigned i = 0; i < n; ++i)
            for (unsigned l = 0; l < n; ++l)
                if (pattern[i * words + l / 64] >> (l % 64) & 1)
                    for (unsigned w = 0; w < words; ++w)
                        next[i * words + w] |= one[l * words + w];
        if (next == pattern)
            break;
        pattern.swap(next);
        ++stableStep;
    }
    numPowers = 1;
}

namespace {

// a . b over n entries, in four interleaved sums (a fixed order, so the result
// is the same on every run) that keep the processor's pipelines busy.
inline double dot(const double* a, const double* b, unsigned n)
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    unsigned l = 0;
    for (; l + 3 < n; l += 4) {
        s0 += a[l] * b[l];
        s1 += a[l + 1] * b[l + 1];
        s2 += a[l + 2] * b[l + 2];
        s3 += a[l + 3] * b[l + 3];
    }
    for (; l < n; ++l)
        s0 += a[l] * b[l];
    return (s0 + s1) + (s2 + s3);
}

} // namespace

// C^k from C^(k-1) and the sparse columns of C; symmetric, so each pair once.
const double* ReversibleExp::power(unsigned k)
{
    if (k == 1)
        return unif.data();
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    if (numPowers < k) {
        powers.resize((k - 1) * nn);
        for (; numPowers < k; ++numPowers) {
            const double* prev = numPowers == 1 ? unif.data() : &powers[(numPowers - 2) * nn];
            double* p = &powers[(numPowers - 1) * nn];
            for (unsigned j = 0; j < n; ++j) {
                const std::vector<unsigned>& nz = colNonzeros[j];
                for (unsigned i = 0; i <= j; ++i) {
                    const double* row = prev + static_cast<std::size_t>(i) * n;
                    double s = 0.0;
                    for (unsigned l : nz)
                        s += row[l] * unif[l * n + j];
                    p[i * n + j] = s;
                    p[j * n + i] = s;
                }
            }
        }
    }
    return &powers[(k - 2) * nn];
}

// sum := S(t) = D^1/2 exp(Qt) D^-1/2, a symmetric nonnegative matrix.
void ReversibleExp::symmetricExp(double t)
{
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    sum.assign(nn, 0.0);
    termsUsed = squaringsUsed = 0;
    if (lambda == 0.0 || t == 0.0) {
        for (unsigned i = 0; i < n; ++i)
            sum[i * n + i] = 1.0;
        return;
    }
    if (!(t <= DBL_MAX))
        t = DBL_MAX;
    unsigned squarings = 0;
    double tau = t;
    while (!(lambda * tau <= maxStepsPerSeries)) {
        tau = std::ldexp(tau, -1);
        ++squarings;
    }
    const double x = lambda * tau;

    // Poisson weights w_k and the bound on the weight of the terms after k.
    std::vector<double>& w = weights;
    w.assign(1, std::exp(-x));
    auto extend = [&](unsigned k) {
        while (w.size() <= k + 1)
            w.push_back(w.back() * x / static_cast<double>(w.size()));
    };
    auto tailAfter = [&](unsigned k) {
        extend(k);
        const double d = 1.0 - x / (k + 2.0);
        return d > 0.0 ? w[k + 1] / d : 1.0;
    };
    auto addTerm = [&](unsigned k) {
        if (k == 0) {
            for (unsigned i = 0; i < n; ++i)
                sum[i * n + i] += w[0];
            return;
        }
        const double* p = power(k);
        const double wk = w[k];
        for (unsigned i = 0; i < n; ++i) {
            double* s = &sum[i * n];
            const double* q = p + static_cast<std::size_t>(i) * n;
            for (unsigned j = i; j < n; ++j)
                s[j] += wk * q[j];
        }
    };

    // First every entry that can be positive must have its first term, and the
    // tail must be negligible in absolute terms.
    unsigned K = std::max(stableStep, 1u);
    while (K < kMaxTerms && tailAfter(K) > 0x1p-60)
        ++K;
    for (unsigned k = 0; k <= K; ++k)
        addTerm(k);
    // Then the tail must be negligible against the smallest entry, with room for
    // the doubling of relative errors in each squaring.
    double smallest = 1.0;
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = i; j < n; ++j)
            if (pattern[i * words + j / 64] >> (j % 64) & 1)
                smallest = std::min(smallest, sum[i * n + j]);
    const double target = std::ldexp(std::max(smallest, kTinyEntry), -54 - static_cast<int>(std::min(squarings, 60u)));
    while (K < kMaxTerms && tailAfter(K) > target)
        addTerm(++K);
    termsUsed = K + 1;
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < i; ++j)
            sum[i * n + j] = sum[j * n + i];

    for (unsigned s = 0; s < squarings; ++s) {
        square();
        ++squaringsUsed;
        // Once the matrix no longer changes it is the equilibrium: the rest of
        // the squarings would only accumulate rounding.
        double change = 0.0;
        for (std::size_t k = 0; k < nn; ++k)
            if (scratch[k] > kTinyEntry)
                change = std::max(change, std::fabs(sum[k] - scratch[k]) / scratch[k]);
        if (change <= 0x1p-46)
            break;
    }
}

// sum := sum * sum, then the rows of P scaled back to sum 1, which stops rounding
// from growing the total with every squaring (in the symmetric form the rows of
// P sum to 1 when S sqrt(pi) = sqrt(pi)).
void ReversibleExp::square()
{
    scratch = sum;
    for (unsigned i = 0; i < n; ++i) {
        const double* a = &scratch[i * n];
        for (unsigned j = i; j < n; ++j) {
            const double s = dot(a, &scratch[j * n], n);
            sum[i * n + j] = s;
            sum[j * n + i] = s;
        }
    }
    std::vector<double>& f = rowFactors;
    f.assign(n, 1.0);
    for (unsigned i = 0; i < n; ++i) {
        const double r = dot(&sum[i * n], sqrtPi.data(), n) / sqrtPi[i];
        if (r > 0.0 && std::isfinite(r))
            f[i] = 1.0 / std::sqrt(r);
    }
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j)
            sum[i * n + j] *= f[i] * f[j];
}

void ReversibleExp::transitionMatrix(double t, double** P)
{
    symmetricExp(t);
    // Rounding can put an entry that is all but 1 a hair above it.
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j)
            P[i][j] = std::min(1.0, sum[i * n + j] * sqrtPi[j] / sqrtPi[i]);
}

} // namespace velmora
