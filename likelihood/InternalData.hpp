#ifndef VELMORA_LIKELIHOOD_INTERNALDATA_HPP
#define VELMORA_LIKELIHOOD_INTERNALDATA_HPP

#include "likelihood/CondLikelihoodStorage.hpp"

#include <boost/shared_ptr.hpp>
#include <vector>

namespace velmora {

class PartitionModel;

// The likelihood's state on an internal node: the arrays looking away from
// and towards its clade (with cached copies) and scratch space for the
// transition matrices of the edge above it. Owned by the node.
class InternalData {
public:
    InternalData(const PartitionModel& model, CondLikelihoodStorageShPtr pool);
    ~InternalData();

    CondLikelihoodShPtr getParentalCLA();
    CondLikelihoodShPtr getFilialCLA();
    CondLikelihoodShPtr& parentalSlot() { return parentalCLA; }
    CondLikelihoodShPtr& cachedParentalSlot() { return cachedParentalCLA; }
    CondLikelihoodShPtr& filialSlot() { return filialCLA; }
    CondLikelihoodShPtr& cachedFilialSlot() { return cachedFilialCLA; }
    bool parentalCLAValid() const { return bool(parentalCLA); }
    bool parentalCLACached() const { return bool(cachedParentalCLA); }
    bool filialCLAValid() const { return bool(filialCLA); }
    bool filialCLACached() const { return bool(cachedFilialCLA); }
    // Whether d is an InternalData that has not been destroyed.
    static bool isLive(const InternalData* d);

    signed char getState() const { return state; }
    void setState(signed char s) { state = s; }

    // The pool the arrays come from, which tells the likelihood that made the data.
    const CondLikelihoodStorage* getPool() const { return claPool.get(); }

    // [rate][from state][to state] of subset s; null for an empty subset.
    double*** getPMatrices(unsigned s) const { return s < pMatrices.size() ? pMatrices[s] : nullptr; }
    unsigned getNumSubsets() const { return static_cast<unsigned>(pMatrices.size()); }
    // Whether the matrices were sized for the subsets, rates and states that
    // the model has now (a model changed afterwards needs new data).
    bool fitsModel(const PartitionModel& model) const;

private:
    InternalData(const InternalData&) = delete;
    InternalData& operator=(const InternalData&) = delete;

    void release();

    CondLikelihoodShPtr parentalCLA;
    CondLikelihoodShPtr cachedParentalCLA;
    CondLikelihoodShPtr filialCLA;
    CondLikelihoodShPtr cachedFilialCLA;
    signed char state;
    std::vector<double***> pMatrices;
    std::vector<unsigned> numRates;
    std::vector<unsigned> numStates;
    CondLikelihoodStorageShPtr claPool;
};

} // namespace velmora

#endif
