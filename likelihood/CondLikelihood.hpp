#ifndef VELMORA_LIKELIHOOD_CONDLIKELIHOOD_HPP
#define VELMORA_LIKELIHOOD_CONDLIKELIHOOD_HPP

#include "likelihood/AlignedAllocator.hpp"

#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <vector>

namespace velmora {

// The conditional likelihoods of one node in one direction: for every subset,
// rate category, pattern and state (state fastest), one aligned block of
// doubles, plus one underflow exponent per pattern.
class CondLikelihood {
public:
    typedef std::vector<double, AlignedAllocator<double> > DataVect;

    CondLikelihood(const std::vector<unsigned>& patterns, const std::vector<unsigned>& rates,
                   const std::vector<unsigned>& states);

    // Doubles and exponents that the given dimensions need.
    static std::size_t calcLength(const std::vector<unsigned>& patterns, const std::vector<unsigned>& rates,
                                  const std::vector<unsigned>& states);
    static unsigned calcTotalPatterns(const std::vector<unsigned>& patterns);

    double* getCLA() { return cla; }
    const double* getCLA() const { return cla; }
    int* getUF() { return uf; }
    const int* getUF() const { return uf; }
    int getUFNumEdges() const { return underflowNumEdges; }
    void setUFNumEdges(int n) { underflowNumEdges = n; }
    void zeroUF();

    std::size_t getCLASize() const { return data.size(); }
    unsigned getTotalPatterns() const { return totalPatterns; }

private:
    CondLikelihood(const CondLikelihood&) = delete;
    CondLikelihood& operator=(const CondLikelihood&) = delete;

    double* cla;
    DataVect data;
    int* uf;
    std::vector<int> underflowExponents;
    int underflowNumEdges;
    unsigned totalPatterns;
};

typedef boost::shared_ptr<CondLikelihood> CondLikelihoodShPtr;

} // namespace velmora

#endif
