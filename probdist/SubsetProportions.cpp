#include "probdist/SubsetProportions.hpp"

#include <cmath>

namespace velmora {

SubsetProportions::SubsetProportions() : logProd(0.0) {}

void SubsetProportions::setSubsetProportions(const std::vector<double>& p)
{
    proportions.clear();
    if (p.empty())
        return; // the log product keeps its old value
    proportions = p;
    recalcLogProd();
}

void SubsetProportions::setSubsetProportionsFromNumSites(const std::vector<unsigned>& counts)
{
    proportions.clear();
    // A 64-bit sum: site counts that add up past 2^32 must not wrap.
    std::uint64_t sum = 0;
    for (unsigned c : counts)
        sum += c;
    if (sum == 0)
        return; // the log product keeps its old value
    proportions.resize(counts.size());
    countsToProportions(counts, proportions.begin(), sum);
    recalcLogProd();
}

void SubsetProportions::recalcLogProd()
{
    logProd = 0.0;
    for (std::size_t i = 0; i + 1 < proportions.size(); ++i)
        logProd += std::log(proportions[i]);
}

} // namespace velmora
