#ifndef VELMORA_LIKELIHOOD_CONDLIKELIHOODSTORAGE_HPP
#define VELMORA_LIKELIHOOD_CONDLIKELIHOODSTORAGE_HPP

#include "likelihood/CondLikelihood.hpp"

#include <boost/shared_ptr.hpp>
#include <deque>
#include <vector>

namespace velmora {

// A pool of conditional likelihood arrays: they are created on demand, handed
// out and taken back, never freed while the run lasts. Used as a stack.
class CondLikelihoodStorage {
public:
    CondLikelihoodStorage();
    ~CondLikelihoodStorage();

    CondLikelihoodShPtr getCondLikelihood();
    void returnCondLikelihood(CondLikelihoodShPtr c);
    void fillTo(unsigned n);
    void setDimensions(const std::vector<unsigned>& patterns, const std::vector<unsigned>& rates,
                       const std::vector<unsigned>& states);
    // Takes exactly these dimensions, dropping the free arrays unless they
    // already have them: for new data, which every array of old data is
    // useless to.
    void adoptDimensions(const std::vector<unsigned>& patterns, const std::vector<unsigned>& rates,
                         const std::vector<unsigned>& states);
    unsigned calcBytesPerCLA() const;
    void clearStorage();

    unsigned getNumCreated() const { return numCreated; }
    unsigned getNumStored() const { return static_cast<unsigned>(storage.size()); }
    const std::vector<unsigned>& getNumPatterns() const { return numPatterns; }
    const std::vector<unsigned>& getNumRates() const { return numRates; }
    const std::vector<unsigned>& getNumStates() const { return numStates; }

private:
    CondLikelihoodStorage(const CondLikelihoodStorage&) = delete;
    CondLikelihoodStorage& operator=(const CondLikelihoodStorage&) = delete;

    bool fits(const CondLikelihood& c) const;

    std::vector<unsigned> numPatterns;
    std::vector<unsigned> numRates;
    std::vector<unsigned> numStates;
    unsigned numCreated;
    unsigned fillCount;
    std::deque<CondLikelihoodShPtr> storage;
};

typedef boost::shared_ptr<CondLikelihoodStorage> CondLikelihoodStorageShPtr;

} // namespace velmora

#endif
