#include "models/ReversibleExp.hpp"

#include "models/XLikelihood.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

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
      numTerms(0),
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
    // One squaring costs about n terms of the series; with four states or
    // fewer the terms are so cheap that steps up to 8 are faster (measured).
    maxStepsPerSeries = n <= 4 ? 8.0 : std::min(16.0, std::max(1.0, n / 4.0));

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
    powers.clear();
    numTerms = 0;
    terms.clear();
    switch (n) {
    case 2:
        smallSetup<2>();
        break;
    case 3:
        smallSetup<3>();
        break;
    case 4:
        smallSetup<4>();
        break;
    default:
        break;
    }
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

// The halvings that bring lambda t to at most maxStepsPerSeries (t becomes
// the halved length): the least k with lambda (t / 2^k) <= maxStepsPerSeries,
// found from the exponents rather than one halving at a time.
unsigned ReversibleExp::squaringsFor(double& t) const
{
    if (lambda * t <= maxStepsPerSeries)
        return 0;
    int et = 0, el = 0;
    std::frexp(t, &et);
    std::frexp(lambda / maxStepsPerSeries, &el);
    // lambda t / maxSteps >= 2^(et + el - 2): one halving fewer never suffices.
    int k = std::max(0, et + el - 2);
    double tau = std::ldexp(t, -k);
    while (!(lambda * tau <= maxStepsPerSeries)) {
        tau = std::ldexp(tau, -1);
        ++k;
    }
    t = tau;
    return static_cast<unsigned>(k);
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
    double tau = t;
    const unsigned squarings = squaringsFor(tau);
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

// ---- four states or fewer ---------------------------------------------------------

namespace {

// 1/k and 1/k! for k = 0 .. kMaxTerms + 1 (1/k! is zero from about k = 178).
struct Reciprocals {
    double inv[kMaxTerms + 2];
    double invFactorial[kMaxTerms + 2];
    Reciprocals()
    {
        inv[0] = invFactorial[0] = 1.0;
        for (unsigned k = 1; k < kMaxTerms + 2; ++k) {
            inv[k] = 1.0 / k;
            invFactorial[k] = invFactorial[k - 1] * inv[k];
        }
    }
};

const Reciprocals& reciprocals()
{
    static const Reciprocals r;
    return r;
}

// The upper triangle of an N x N matrix, row by row: (i, j), i <= j, at
// at(i, j); held as EP pairs of doubles (the last one padded with 0).
template <unsigned N>
struct Triangle {
    static constexpr unsigned E = N * (N + 1) / 2;
    static constexpr unsigned EP = (E + 1) / 2;
    static constexpr unsigned stride = 2 * EP;
    static constexpr unsigned at(unsigned i, unsigned j)
    {
        return i <= j ? i * N - i * (i - 1) / 2 + (j - i) : at(j, i);
    }
};

// Two doubles handled as one (each lane rounds as the scalar operation would).
typedef double Pair __attribute__((vector_size(16)));

inline Pair loadPair(const double* p)
{
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// v := v x + c, pair by pair, for the EP pairs of one term.
template <unsigned EP>
inline void hornerStep(Pair* v, Pair x, const double* c)
{
#pragma GCC unroll 16
    for (unsigned p = 0; p < EP; ++p)
        v[p] = v[p] * x + loadPair(c + 2 * p);
}

} // namespace

template <unsigned N>
void ReversibleExp::smallSetup()
{
    typedef Triangle<N> Tri;
    terms.assign(2 * Tri::stride, 0.0);
    for (unsigned i = 0; i < N; ++i) {
        terms[Tri::at(i, i)] = 1.0;
        for (unsigned j = i; j < N; ++j)
            terms[Tri::stride + Tri::at(i, j)] = unif[i * N + j];
    }
    numTerms = 2;
    // 0 for the entries that can be positive, infinity for the others and the padding.
    excluded.assign(Tri::stride, HUGE_VAL);
    for (unsigned i = 0; i < N; ++i)
        for (unsigned j = i; j < N; ++j)
            if (pattern[i * words + j / 64] >> (j % 64) & 1)
                excluded[Tri::at(i, j)] = 0.0;
    ratios.assign(N * N, 0.0);
    for (unsigned i = 0; i < N; ++i)
        for (unsigned j = 0; j < N; ++j)
            ratios[i * N + j] = sqrtPi[j] / sqrtPi[i];
}

// C^k / k! = (C^(k-1) / (k-1)!) C (1 / k), up to k = K.
template <unsigned N>
void ReversibleExp::extendTerms(unsigned K)
{
    typedef Triangle<N> Tri;
    if (K < numTerms)
        return;
    const double* inv = reciprocals().inv;
    terms.resize((K + 1) * Tri::stride, 0.0);
    for (; numTerms <= K; ++numTerms) {
        const double* prev = &terms[(numTerms - 1) * Tri::stride];
        double* next = &terms[numTerms * Tri::stride];
        for (unsigned i = 0; i < N; ++i)
            for (unsigned j = i; j < N; ++j) {
                double s = 0.0;
                for (unsigned l = 0; l < N; ++l)
                    s += prev[Tri::at(i, l)] * unif[l * N + j];
                next[Tri::at(i, j)] = s * inv[numTerms];
            }
    }
}

template <unsigned N>
void ReversibleExp::smallTransitionMatrix(double t, double** P)
{
    typedef Triangle<N> Tri;
    double S[N][N];
    termsUsed = squaringsUsed = 0;
    if (lambda == 0.0 || t == 0.0) {
        for (unsigned i = 0; i < N; ++i)
            for (unsigned j = 0; j < N; ++j)
                P[i][j] = i == j ? 1.0 : 0.0;
        return;
    }
    if (!(t <= DBL_MAX))
        t = DBL_MAX;
    double tau = t;
    const unsigned squarings = lambda * t <= maxStepsPerSeries ? 0 : squaringsFor(tau);
    const double x = lambda * tau;
    const Reciprocals& rc = reciprocals();

    // The first terms, up to the one that every entry that can be positive
    // has: their sum bounds each entry's whole sum from below.
    const unsigned k0 = std::max(stableStep, 1u);
    extendTerms<N>(k0);
    constexpr unsigned EP = Tri::EP, stride = Tri::stride;
    const Pair xx = {x, x};
    Pair low[EP];
    {
        const double* c = terms.data();
#pragma GCC unroll 16
        for (unsigned p = 0; p < EP; ++p)
            low[p] = loadPair(c + k0 * stride + 2 * p);
        for (unsigned k = k0; k-- > 0;)
            hornerStep<EP>(low, xx, c + k * stride);
    }
    double smallest = 1.0;
    {
        Pair m = low[0] + loadPair(excluded.data());
#pragma GCC unroll 16
        for (unsigned p = 1; p < EP; ++p) {
            const Pair v = low[p] + loadPair(excluded.data() + 2 * p);
            m = v < m ? v : m;
        }
        smallest = std::min(smallest, std::min(m[0], m[1]));
    }
    // The tail after term K, sum_(k > K) x^k / k! <= x^(K+1) / (K+1)! / (1 - x / (K + 2)),
    // below the smallest entry with room for the doubling of relative errors
    // in each squaring (the factor e^-x of the entries and of the tail is left out of both).
    double target = std::max(smallest, kTinyEntry) * 0x1p-54;
    if (squarings)
        target /= static_cast<double>(std::uint64_t(1) << std::min(squarings, 60u));
    double next = rc.invFactorial[k0 + 1];
    for (unsigned k = 0; k <= k0; ++k)
        next *= x;
    unsigned K = k0;
    while (K < kMaxTerms && next > target * (1.0 - x * rc.inv[K + 2])) {
        ++K;
        next *= x * rc.inv[K + 1];
    }
    if (K > k0) {
        extendTerms<N>(K);
        const double* c = terms.data();
        Pair high[EP];
#pragma GCC unroll 16
        for (unsigned p = 0; p < EP; ++p)
            high[p] = loadPair(c + K * stride + 2 * p);
        for (unsigned k = K; --k > k0;)
            hornerStep<EP>(high, xx, c + k * stride);
        double xk = x;
        for (unsigned k = 0; k < k0; ++k)
            xk *= x;
        const Pair xxk = {xk, xk};
#pragma GCC unroll 16
        for (unsigned p = 0; p < EP; ++p)
            low[p] += xxk * high[p];
    }
    termsUsed = K + 1;
    const double ex = std::exp(-x);
    {
        const Pair exx = {ex, ex};
        alignas(16) double sums[Tri::stride];
#pragma GCC unroll 16
        for (unsigned p = 0; p < EP; ++p) {
            const Pair v = low[p] * exx;
            std::memcpy(sums + 2 * p, &v, sizeof v);
        }
#pragma GCC unroll 16
        for (unsigned i = 0; i < N; ++i)
#pragma GCC unroll 16
            for (unsigned j = i; j < N; ++j)
                S[i][j] = S[j][i] = sums[Tri::at(i, j)];
    }

    for (unsigned s = 0; s < squarings; ++s) {
        double A[N][N];
#pragma GCC unroll 16
        for (unsigned i = 0; i < N; ++i)
#pragma GCC unroll 16
            for (unsigned j = 0; j < N; ++j)
                A[i][j] = S[i][j];
#pragma GCC unroll 16
        for (unsigned i = 0; i < N; ++i)
#pragma GCC unroll 16
            for (unsigned j = i; j < N; ++j) {
                double d = 0.0;
#pragma GCC unroll 16
                for (unsigned l = 0; l < N; ++l)
                    d += A[i][l] * A[l][j];
                S[i][j] = S[j][i] = d;
            }
        // The rows of P back to sum 1 (in the symmetric form: S sqrt(pi) = sqrt(pi)).
        double f[N];
#pragma GCC unroll 16
        for (unsigned i = 0; i < N; ++i) {
            double r = 0.0;
#pragma GCC unroll 16
            for (unsigned j = 0; j < N; ++j)
                r += S[i][j] * sqrtPi[j];
            r /= sqrtPi[i];
            f[i] = r > 0.0 && std::isfinite(r) ? 1.0 / std::sqrt(r) : 1.0;
        }
        // Once the matrix no longer changes (by 2^-46 relative) it is the
        // equilibrium: the rest of the squarings would only accumulate rounding.
        bool settled = true;
#pragma GCC unroll 16
        for (unsigned i = 0; i < N; ++i)
#pragma GCC unroll 16
            for (unsigned j = 0; j < N; ++j) {
                S[i][j] *= f[i] * f[j];
                settled &= !(A[i][j] > kTinyEntry) || std::fabs(S[i][j] - A[i][j]) <= 0x1p-46 * A[i][j];
            }
        ++squaringsUsed;
        if (settled)
            break;
    }
    // Rounding can put an entry that is all but 1 a hair above it.
    const double* ratio = ratios.data();
#pragma GCC unroll 16
    for (unsigned i = 0; i < N; ++i) {
        double* row = P[i];
#pragma GCC unroll 16
        for (unsigned j = 0; j < N; ++j)
            row[j] = std::min(1.0, S[i][j] * ratio[i * N + j]);
    }
}

void ReversibleExp::transitionMatrix(double t, double** P)
{
    switch (n) {
    case 2:
        return smallTransitionMatrix<2>(t, P);
    case 3:
        return smallTransitionMatrix<3>(t, P);
    case 4:
        return smallTransitionMatrix<4>(t, P);
    default:
        break;
    }
    symmetricExp(t);
    // Rounding can put an entry that is all but 1 a hair above it.
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j)
            P[i][j] = std::min(1.0, sum[i * n + j] * sqrtPi[j] / sqrtPi[i]);
}

} // namespace velmora
