#include "likelihood/UnderflowCorrector.hpp"

#include "models/XLikelihood.hpp"

#include <algorithm>
#include <cmath>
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
    baseExponents.clear();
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
    int count;
    baseExponents.resize(totalPatterns);
    const int* a = left.getUF();
    const int* b = right.getUF();
    if (!multiplying) {
        // A new array from one internal child and a tip, or from two internal children.
        count = left.getUFNumEdges() + (oneSource ? 0 : right.getUFNumEdges()) + 2;
        for (unsigned g = 0; g < totalPatterns; ++g)
            baseExponents[g] = a[g] + (oneSource ? 0 : b[g]);
    } else {
        // A further child multiplied into D: left is D itself.
        count = left.getUFNumEdges() + (oneSource ? 0 : right.getUFNumEdges()) + 1;
        for (unsigned g = 0; g < totalPatterns; ++g)
            baseExponents[g] = a[g] + (oneSource ? 0 : b[g]);
    }
    if (count < static_cast<int>(std::min<unsigned>(triggerEdges, std::numeric_limits<int>::max()))) {
        std::copy(baseExponents.begin(), baseExponents.end(), D.getUF());
        D.setUFNumEdges(count);
        return;
    }
    rescale(D, baseExponents);
    D.setUFNumEdges(0);
}

void UnderflowCorrector::rescale(CondLikelihood& D, const std::vector<int>& base)
{
    patternMaxima.assign(totalPatterns, 0.0);
    const std::size_t nSubsets = numPatterns.size();
    double* cla = D.getCLA();

    // Largest entry of every pattern over all rates and states.
    double* p = cla;
    unsigned first = 0;
    for (std::size_t s = 0; s < nSubsets; ++s) {
        for (unsigned r = 0; r < numRates[s]; ++r)
            for (unsigned q = 0; q < numPatterns[s]; ++q) {
                double& m = patternMaxima[first + q];
                for (unsigned x = 0; x < numStates[s]; ++x, ++p)
                    if (*p > m)
                        m = *p;
            }
        first += numPatterns[s];
    }

    // A pattern whose entries are all zero (or not finite) cannot be brought
    // nearer the target: it keeps a scale exponent of 0.
    std::vector<int> shift(totalPatterns, 0);
    int* uf = D.getUF();
    for (unsigned g = 0; g < totalPatterns; ++g) {
        const double m = patternMaxima[g];
        int t = 0;
        if (m > 0.0 && std::isfinite(m)) {
            // For a subnormal maximum the ratio itself overflows; its logarithm does not.
            const double ratio = correctToValue / m;
            const double lt = std::floor(std::isfinite(ratio) ? std::log(ratio)
                                                              : std::log(correctToValue) - std::log(m));
            if (std::isfinite(lt))
                t = static_cast<int>(std::max(-100000.0, std::min(100000.0, lt)));
        }
        shift[g] = t;
        uf[g] = base[g] + t;
    }

    p = cla;
    first = 0;
    for (std::size_t s = 0; s < nSubsets; ++s) {
        for (unsigned r = 0; r < numRates[s]; ++r)
            for (unsigned q = 0; q < numPatterns[s]; ++q) {
                const int t = shift[first + q];
                if (t == 0) {
                    p += numStates[s];
                    continue;
                }
                // e^t itself overflows beyond t = 709 while the scaled entries
                // do not: apply it in two halves then.
                if (t > 700 || t < -700) {
                    const double h1 = std::exp(static_cast<double>(t / 2));
                    const double h2 = std::exp(static_cast<double>(t - t / 2));
                    for (unsigned x = 0; x < numStates[s]; ++x, ++p)
                        *p = (*p * h1) * h2;
                } else {
                    const double f = std::exp(static_cast<double>(t));
                    for (unsigned x = 0; x < numStates[s]; ++x, ++p)
                        *p *= f;
                }
            }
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
