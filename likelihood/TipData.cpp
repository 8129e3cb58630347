/*
 * Builds and frees the per-tip matrices and conditional likelihood arrays, and keeps a
 * process-wide set of the addresses of living objects. Both constructors size the matrices from
 * the model and then register the object; the destructor unregisters it, returns borrowed arrays
 * to the pool and frees the matrices.
 */
#include "likelihood/TipData.hpp"

#include "likelihood/ThreeDArray.hpp"
#include "models/PartitionModel.hpp"

#include <unordered_set>

namespace velmora {

namespace {

// Never destroyed, so that data freed during interpreter shutdown still find it.
std::unordered_set<const TipData*>& liveTipData()
{
    static std::unordered_set<const TipData*>* s = new std::unordered_set<const TipData*>();
    return *s;
}

} // namespace

bool TipData::isLive(const TipData* d)
{
    // Compares the address without following it, so d may dangle; null gives false.
    return liveTipData().count(d) != 0;
}

TipData::TipData(const PartitionModel& model, const PositionsVect& positions, const CodesVect& codes,
                 CondLikelihoodStorageShPtr pool)
    : state(-1), dataStamp(0), stateListPos(positions), stateCodes(codes), claPool(pool)
{
    allocate(model, true);
    // Registered last: if allocate throws, the destructor does not run and no stale address stays
    // in the set.
    liveTipData().insert(this);
}

TipData::TipData(const PartitionModel& model, CondLikelihoodStorageShPtr pool)
    : state(-1), dataStamp(0), claPool(pool)
{
    allocate(model, false);
    liveTipData().insert(this);
}

TipData::~TipData()
{
    liveTipData().erase(this);
    release();
}

// Sizes come from the models now, so data made after a model change fit it.
void TipData::allocate(const PartitionModel& model, bool forLikelihood)
{
    const unsigned nSubsets = model.getNumSubsets();
    const std::vector<unsigned> states = model.getNumStatesVect();
    const std::vector<unsigned> rates = model.getNumRatesVect();
    numRates = rates;
    numStates = states;
    stateListPos.resize(nSubsets);
    stateCodes.resize(nSubsets);
    // Nulls come first so that release can run after a failure partway through the loop.
    pMatrixTranspose.assign(nSubsets, nullptr);
    numRows.assign(nSubsets, 0);
    try {
        for (unsigned s = 0; s < nSubsets; ++s) {
            // With 3 listed positions and 4 states, a likelihood gets 3 + 4 + 1 = 8 rows and a
            // simulation 4.
            const unsigned rows =
                forLikelihood ? static_cast<unsigned>(stateListPos[s].size()) + states[s] + 1 : states[s];
            numRows[s] = states[s] == 0 ? 0 : rows;
            pMatrixTranspose[s] = newThreeDArray(rates[s], numRows[s], states[s]);
        }
    } catch (...) {
        release();
        throw;
    }
}

void TipData::release()
{
    // Arrays go back to the pool before the pointers are reset, since a reset alone would not hand
    // them over.
    if (claPool) {
        if (parentalCLA)
            claPool->returnCondLikelihood(parentalCLA);
        if (cachedParentalCLA)
            claPool->returnCondLikelihood(cachedParentalCLA);
    }
    parentalCLA.reset();
    cachedParentalCLA.reset();
    for (double***& a : pMatrixTranspose)
        deleteThreeDArray(a);
    pMatrixTranspose.clear();
}

bool TipData::fitsModel(const PartitionModel& model) const
{
    return model.getNumSubsets() == pMatrixTranspose.size() && model.getNumRatesVect() == numRates &&
           model.getNumStatesVect() == numStates;
}

CondLikelihoodShPtr TipData::getParentalCLA()
{
    // Borrowing an array already makes parentalCLAValid true, so the caller must fill it before it
    // is read.
    if (!parentalCLA)
        parentalCLA = claPool->getCondLikelihood();
    return parentalCLA;
}

} // namespace velmora
