/*
 * Sizes and allocates one block of doubles plus one int per pattern. The constructor calls
 * calcLength while initializing data, so an oversized request throws before either block is
 * allocated. It then points cla and uf into the two vectors, which are never resized, so the raw
 * pointers stay valid.
 */
#include "likelihood/CondLikelihood.hpp"

#include <algorithm>
#include <cstdint>
#include <new>

namespace velmora {

std::size_t CondLikelihood::calcLength(const std::vector<unsigned>& patterns, const std::vector<unsigned>& rates,
                                       const std::vector<unsigned>& states)
{
    // Surplus entries of a longer vector are ignored. Patterns {100, 50}, rates {4, 1} and states
    // {4, 4} give 1600 + 200 = 1800.
    const std::size_t n = std::min(patterns.size(), std::min(rates.size(), states.size()));
    std::size_t len = 0;
    for (std::size_t s = 0; s < n; ++s) {
        // Computed in size_t and checked: no product of 32-bit sizes may wrap.
        const std::size_t pr = static_cast<std::size_t>(patterns[s]) * rates[s];
        if (states[s] != 0 && pr > SIZE_MAX / sizeof(double) / states[s])
            throw std::bad_alloc();
        const std::size_t term = pr * states[s];
        // The check above keeps term within the limit, so this subtraction cannot wrap.
        if (len > SIZE_MAX / sizeof(double) - term)
            throw std::bad_alloc();
        len += term;
    }
    return len;
}

unsigned CondLikelihood::calcTotalPatterns(const std::vector<unsigned>& patterns)
{
    unsigned total = 0;
    for (unsigned p : patterns)
        total += p;
    return total;
}

CondLikelihood::CondLikelihood(const std::vector<unsigned>& patterns, const std::vector<unsigned>& rates,
                               const std::vector<unsigned>& states)
    : cla(nullptr), data(calcLength(patterns, rates, states), 0.0), uf(nullptr),
      underflowExponents(calcTotalPatterns(patterns), 0), underflowNumEdges(-1),
      totalPatterns(calcTotalPatterns(patterns))
{
    cla = data.empty() ? nullptr : data.data();
    uf = underflowExponents.empty() ? nullptr : underflowExponents.data();
}

void CondLikelihood::zeroUF()
{
    std::fill(underflowExponents.begin(), underflowExponents.end(), 0);
}

} // namespace velmora
