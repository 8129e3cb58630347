/*
 * Keeps a stack of free arrays sized for the current dimensions and makes new ones when it runs
 * dry. Dimensions must be set before the first array is taken, because new arrays are sized from
 * the stored vectors. Arrays handed out are not tracked; they are checked by size when they come
 * back.
 */
#include "likelihood/CondLikelihoodStorage.hpp"

#include <limits>

namespace velmora {

CondLikelihoodStorage::CondLikelihoodStorage() : numCreated(0), fillCount(1) {}

CondLikelihoodStorage::~CondLikelihoodStorage()
{
    clearStorage();
}

CondLikelihoodShPtr CondLikelihoodStorage::getCondLikelihood()
{
    if (storage.empty())
        fillTo(fillCount);
    CondLikelihoodShPtr c = storage.back();
    storage.pop_back();
    return c;
}

bool CondLikelihoodStorage::fits(const CondLikelihood& c) const
{
    // Compares totals, not the vectors: patterns {100, 50} and {50, 100} fit alike if both subsets
    // have the same rates and states.
    return c.getCLASize() == CondLikelihood::calcLength(numPatterns, numRates, numStates) &&
           c.getTotalPatterns() == CondLikelihood::calcTotalPatterns(numPatterns);
}

void CondLikelihoodStorage::returnCondLikelihood(CondLikelihoodShPtr c)
{
    // An array made under other dimensions would break the pool's invariant.
    if (c && fits(*c))
        storage.push_back(c);
}

void CondLikelihoodStorage::fillTo(unsigned n)
{
    // n is a target for the free arrays, not a number to add: with 2 stored, fillTo(5) makes 3.
    while (storage.size() < n) {
        storage.push_back(CondLikelihoodShPtr(new CondLikelihood(numPatterns, numRates, numStates)));
        ++numCreated;
    }
}

void CondLikelihoodStorage::setDimensions(const std::vector<unsigned>& patterns, const std::vector<unsigned>& rates,
                                          const std::vector<unsigned>& states)
{
    if (patterns.empty())
        return;
    if (!numPatterns.empty()) {
        // Arrays made for larger data serve smaller data: readers index them
        // with the current dimensions from the start.
        const bool longEnough = CondLikelihood::calcLength(numPatterns, numRates, numStates) >=
                                CondLikelihood::calcLength(patterns, rates, states);
        const bool enoughPatterns =
            CondLikelihood::calcTotalPatterns(numPatterns) >= CondLikelihood::calcTotalPatterns(patterns);
        // The stored dimensions stay at the larger size: after 1000 patterns, a request for 800
        // with equal rates and states changes nothing.
        if (longEnough && enoughPatterns)
            return;
    }
    clearStorage();
    numPatterns = patterns;
    numRates = rates;
    numStates = states;
}

void CondLikelihoodStorage::adoptDimensions(const std::vector<unsigned>& patterns, const std::vector<unsigned>& rates,
                                            const std::vector<unsigned>& states)
{
    if (patterns.empty() || (patterns == numPatterns && rates == numRates && states == numStates))
        return;
    clearStorage();
    numPatterns = patterns;
    numRates = rates;
    numStates = states;
}

unsigned CondLikelihoodStorage::calcBytesPerCLA() const
{
    const std::size_t bytes = sizeof(double) * CondLikelihood::calcLength(numPatterns, numRates, numStates);
    // The figure is reported as unsigned; saturate rather than wrap.
    return bytes > std::numeric_limits<unsigned>::max() ? std::numeric_limits<unsigned>::max()
                                                        : static_cast<unsigned>(bytes);
}

void CondLikelihoodStorage::clearStorage()
{
    // Drops only the pool's references; arrays still held by nodes live on, though numCreated no
    // longer counts them.
    storage.clear();
    numCreated = 0;
}

} // namespace velmora
