#include "likelihood/UnderflowCorrector.hpp"

#include "likelihood/LikelihoodKernels.hpp"
#include "models/XLikelihood.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace velmora {

UnderflowCorrector::UnderflowCorrector() : totalPatterns(0), triggerEdges(50), correctToValue(10000.0) {}

void UnderflowCorrector::clear()
{
    numRates.clear();
    numPatterns.clear();
    numStates.clear();
    totalPatterns = 0;
    patternMaxima.clear();
    firstFactors.clear();
    secondFactors.clear();
}

void UnderflowCorrector::setDimensions(const std::vector<unsigned>& patterns, const std::vector<unsigned>& rates,
                                       const std::vector<unsigned>& states)
{
    numPatterns = patterns;
    numRates = rates;
    numStates = states;
    totalPatterns = CondLikelihood::calcTotalPatterns(patterns);
}

void UnderflowCorrector::correct(CondLikelihood& D, const CondLikelihood& left, const CondLikelihood& right,
                                 const std::vector<double>&, bool multiplying)
{
    if (totalPatterns == 0)
        return;
    // An array made for smaller data (a tree prepared before new data were
    // copied) would be read and written past its end.
    if (D.getTotalPatterns() < totalPatterns || left.getTotalPatterns() < totalPatterns ||
        right.getTotalPatterns() < totalPatterns ||
        D.getCLASize() < CondLikelihood::calcLength(numPatterns, numRates, numStates))
        throw XLikelihood("A conditional likelihood array is smaller than the data: prepare the tree again after "
                          "copying data or changing a model");
    const bool oneSource = &left == &right;
    // A new array comes from one internal child and a tip, or from two
    // internal children; a further child multiplied into D has D as left.
    const int count = left.getUFNumEdges() + (oneSource ? 0 : right.getUFNumEdges()) + (multiplying ? 1 : 2);
    // The base exponents go straight into D, whose own are read before they are written.
    const int* a = left.getUF();
    const int* b = right.getUF();
    int* d = D.getUF();
    const unsigned n = totalPatterns;
    if (!oneSource) {
        // D is left, or apart from both: each exponent is read before it is written.
        unsigned g = 0;
        for (; g + 4 <= n; g += 4) {
            const int s0 = a[g] + b[g], s1 = a[g + 1] + b[g + 1], s2 = a[g + 2] + b[g + 2], s3 = a[g + 3] + b[g + 3];
            d[g] = s0;
            d[g + 1] = s1;
            d[g + 2] = s2;
            d[g + 3] = s3;
        }
        for (; g < n; ++g)
            d[g] = a[g] + b[g];
    } else if (a != d) {
        std::copy(a, a + n, d);
    }
    if (count < static_cast<int>(std::min<unsigned>(triggerEdges, std::numeric_limits<int>::max()))) {
        D.setUFNumEdges(count);
        return;
    }
    rescale(D);
    D.setUFNumEdges(0);
}

namespace {

// e^t for |t| up to kTableHalf (and two more on either side, which the
// search below may read): the same values as std::exp gives, computed once.
constexpr int kTableHalf = 700;

const double* powersOfE()
{
    static const std::vector<double> table = [] {
        std::vector<double> t(2 * kTableHalf + 5);
        for (int i = -kTableHalf - 2; i <= kTableHalf + 2; ++i)
            t[i + kTableHalf + 2] = std::exp(static_cast<double>(i));
        return t;
    }();
    return table.data() + kTableHalf + 2;
}

// floor(ln(J / m)) for the largest entry m > 0 of a pattern. Found in the
// table where the ratio lies clearly between two powers of e (there the
// logarithm, off by less than 1e-13, has the same floor); computed with the
// logarithm near a power of e and outside the table.
int scaleExponent(double J, double m, const double* expOf)
{
    const double ratio = J / m;
    if (ratio >= expOf[-kTableHalf] && ratio < expOf[kTableHalf]) {
        // ratio lies in [2^e, 2^(e+1)) (a normal double here), so its floor
        // logarithm is c - 1, c or c + 1 for c = e ln 2 truncated.
        std::uint64_t bits;
        std::memcpy(&bits, &ratio, sizeof bits);
        const int e = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
        const int c = static_cast<int>(e * 0.6931471805599453);
        const int k = c - 1 + (ratio >= expOf[c]) + (ratio >= expOf[c + 1]);
        if (ratio >= expOf[k] * (1.0 + 1e-12) && ratio <= expOf[k + 1] * (1.0 - 1e-12))
            return k;
    }
    // For a subnormal maximum the ratio itself overflows; its logarithm does not.
    const double lt = std::floor(std::isfinite(ratio) ? std::log(ratio) : std::log(J) - std::log(m));
    return std::isfinite(lt) ? static_cast<int>(std::max(-100000.0, std::min(100000.0, lt))) : 0;
}

} // namespace

void UnderflowCorrector::rescale(CondLikelihood& D)
{
    const std::size_t nSubsets = numPatterns.size();
    double* cla = D.getCLA();

    // Largest entry of every pattern over all rates and states.
    patternMaxima.assign(totalPatterns, 0.0);
    std::size_t off = 0;
    unsigned first = 0;
    for (std::size_t s = 0; s < nSubsets; ++s) {
        const KernelBlock b = {numRates[s], numPatterns[s], numStates[s]};
        if (b.rates && b.patterns && b.states)
            LikelihoodKernels::patternMaxima(patternMaxima.data() + first, cla + off, b);
        off += static_cast<std::size_t>(b.rates) * b.patterns * b.states;
        first += numPatterns[s];
    }

    // A pattern whose entries are all zero (or not finite) cannot be brought
    // nearer the target: it keeps a scale exponent of 0.
    const double* expOf = powersOfE();
    firstFactors.resize(totalPatterns);
    secondFactors.resize(totalPatterns);
    int* uf = D.getUF();
    bool halves = false;
    for (unsigned g = 0; g < totalPatterns; ++g) {
        const double m = patternMaxima[g];
        const int t = m > 0.0 && std::isfinite(m) ? scaleExponent(correctToValue, m, expOf) : 0;
        uf[g] += t;
        // e^t itself overflows beyond t = 709 while the scaled entries do not.
        if (t > kTableHalf || t < -kTableHalf) {
            firstFactors[g] = std::exp(static_cast<double>(t / 2));
            secondFactors[g] = std::exp(static_cast<double>(t - t / 2));
            halves = true;
        } else {
            firstFactors[g] = expOf[t];
            secondFactors[g] = 1.0;
        }
    }

    off = 0;
    first = 0;
    for (std::size_t s = 0; s < nSubsets; ++s) {
        const KernelBlock b = {numRates[s], numPatterns[s], numStates[s]};
        if (b.rates && b.patterns && b.states) {
            LikelihoodKernels::scalePatterns(cla + off, firstFactors.data() + first, b);
            if (halves)
                LikelihoodKernels::scalePatterns(cla + off, secondFactors.data() + first, b);
        }
        off += static_cast<std::size_t>(b.rates) * b.patterns * b.states;
        first += numPatterns[s];
    }
}

void UnderflowCorrector::resetCLA(CondLikelihood& D) const
{
    if (totalPatterns == 0)
        return;
    D.setUFNumEdges(2);
    D.zeroUF();
}

double UnderflowCorrector::getCorrection(unsigned g, const CondLikelihood& C) const
{
    if (totalPatterns == 0 || g >= C.getTotalPatterns())
        return 0.0;
    return static_cast<double>(C.getUF()[g]);
}

} // namespace velmora
