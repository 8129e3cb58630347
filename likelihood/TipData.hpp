#ifndef VELMORA_LIKELIHOOD_TIPDATA_HPP
#define VELMORA_LIKELIHOOD_TIPDATA_HPP

#include "likelihood/CondLikelihoodStorage.hpp"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <vector>

namespace velmora {

class PartitionModel;

// The likelihood's state on a tip: the array that looks away from the tip
// (and its cached copy), the tip's local codes per subset, and scratch space
// for its transposed transition matrices. Owned by the tip's node.
class TipData {
public:
    typedef std::vector<std::vector<unsigned> > PositionsVect;
    typedef std::vector<std::vector<signed char> > CodesVect;

    // For a likelihood: rows per rate = local ambiguity codes + states + 1.
    TipData(const PartitionModel& model, const PositionsVect& positions, const CodesVect& codes,
            CondLikelihoodStorageShPtr pool);
    // For a simulation: rows per rate = states.
    TipData(const PartitionModel& model, CondLikelihoodStorageShPtr pool);
    ~TipData();

    CondLikelihoodShPtr getParentalCLA();
    CondLikelihoodShPtr& parentalSlot() { return parentalCLA; }
    CondLikelihoodShPtr& cachedParentalSlot() { return cachedParentalCLA; }
    bool parentalCLAValid() const { return bool(parentalCLA); }
    bool parentalCLACached() const { return bool(cachedParentalCLA); }
    // Whether d is a TipData that has not been destroyed: Python may still hold
    // a reference to data that a node has since replaced.
    static bool isLive(const TipData* d);

    signed char getState() const { return state; }
    void setState(signed char s) { state = s; }

    // The pool the arrays come from, which tells the likelihood that made the data.
    const CondLikelihoodStorage* getPool() const { return claPool.get(); }
    // The copy of the data the codes were taken from (a likelihood's own
    // count of its data copies); 0 for data made for a simulation.
    std::uint64_t getDataStamp() const { return dataStamp; }
    void setDataStamp(std::uint64_t s) { dataStamp = s; }

    const PositionsVect& getStateListPos() const { return stateListPos; }
    const CodesVect& getStateCodes() const { return stateCodes; }
    // [rate][code row][parent state] of subset s; null for an empty subset.
    double*** getTransposedPMatrices(unsigned s) const
    {
        return s < pMatrixTranspose.size() ? pMatrixTranspose[s] : nullptr;
    }
    unsigned getNumSubsets() const { return static_cast<unsigned>(pMatrixTranspose.size()); }
    unsigned getNumRows(unsigned s) const { return s < numRows.size() ? numRows[s] : 0; }
    // Whether the matrices were sized for the subsets, rates and states that
    // the model has now (a model changed afterwards needs new data).
    bool fitsModel(const PartitionModel& model) const;

private:
    TipData(const TipData&) = delete;
    TipData& operator=(const TipData&) = delete;

    void allocate(const PartitionModel& model, bool forLikelihood);
    void release();

    CondLikelihoodShPtr parentalCLA;
    CondLikelihoodShPtr cachedParentalCLA;
    signed char state;
    std::uint64_t dataStamp;
    PositionsVect stateListPos;
    CodesVect stateCodes;
    std::vector<double***> pMatrixTranspose;
    std::vector<unsigned> numRows;
    std::vector<unsigned> numRates;
    std::vector<unsigned> numStates;
    CondLikelihoodStorageShPtr claPool;
};

} // namespace velmora

#endif
