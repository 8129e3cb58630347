#ifndef VELMORA_PROBDIST_SUBSETPROPORTIONS_HPP
#define VELMORA_PROBDIST_SUBSETPROPORTIONS_HPP

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <vector>

namespace velmora {

// The share of the sites in each data subset, with the log of the product of all
// shares but the last kept ready (a relative-rate density needs it on every call).
class SubsetProportions {
public:
    SubsetProportions();

    void setSubsetProportions(const std::vector<double>& p);
    void setSubsetProportionsFromNumSites(const std::vector<unsigned>& counts);
    const std::vector<double>& getSubsetProportions() const { return proportions; }
    double getLogProdProportions() const { return logProd; }

    // Writes count_i / sum for each count into out, in order; returns the end of what it wrote.
    template <class OutIt>
    static OutIt countsToProportions(const std::vector<unsigned>& counts, OutIt out, std::uint64_t sum)
    {
        const double s = static_cast<double>(sum);
        for (unsigned c : counts)
            *out++ = static_cast<double>(c) / s;
        return out;
    }

private:
    void recalcLogProd();

    std::vector<double> proportions;
    double logProd;
};

typedef boost::shared_ptr<SubsetProportions> SubsetProportionsShPtr;

} // namespace velmora

#endif
