/*
 * Allocates an internal node's transition matrices up front, takes likelihood arrays from the pool
 * on first request, and records live objects in a process-wide set. Holding the pool by shared
 * pointer keeps it alive until release has returned the arrays.
 */
#include "likelihood/InternalData.hpp"

#include "likelihood/ThreeDArray.hpp"
#include "models/PartitionModel.hpp"

#include <unordered_set>

namespace velmora {

namespace {

// Never destroyed, so that data freed during interpreter shutdown still find it.
std::unordered_set<const InternalData*>& liveInternalData()
{
    static std::unordered_set<const InternalData*>* s = new std::unordered_set<const InternalData*>();
    return *s;
}

} // namespace

bool InternalData::isLive(const InternalData* d)
{
    // Compares the address without reading through it; a newer object at the same address also
    // counts as live.
    return liveInternalData().count(d) != 0;
}

InternalData::InternalData(const PartitionModel& model, CondLikelihoodStorageShPtr pool) : state(-1), claPool(pool)
{
    // Sizes come from the models now, so data made after a model change fit it.
    const unsigned nSubsets = model.getNumSubsets();
    const std::vector<unsigned> states = model.getNumStatesVect();
    const std::vector<unsigned> rates = model.getNumRatesVect();
    numRates = rates;
    numStates = states;
    pMatrices.assign(nSubsets, nullptr);
    try {
        for (unsigned s = 0; s < nSubsets; ++s)
            pMatrices[s] = newThreeDArray(rates[s], states[s], states[s]);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the matrices made so far are
        // freed here.
        release();
        throw;
    }
    liveInternalData().insert(this);
}

InternalData::~InternalData()
{
    liveInternalData().erase(this);
    release();
}

void InternalData::release()
{
    if (claPool) {
        for (CondLikelihoodShPtr* slot : {&parentalCLA, &cachedParentalCLA, &filialCLA, &cachedFilialCLA})
            if (*slot)
                claPool->returnCondLikelihood(*slot);
    }
    parentalCLA.reset();
    cachedParentalCLA.reset();
    filialCLA.reset();
    cachedFilialCLA.reset();
    for (double***& a : pMatrices)
        deleteThreeDArray(a);
    pMatrices.clear();
}

bool InternalData::fitsModel(const PartitionModel& model) const
{
    // Only the counts matter: a model whose parameters changed but not its dimensions still fits.
    return model.getNumSubsets() == pMatrices.size() && model.getNumRatesVect() == numRates &&
           model.getNumStatesVect() == numStates;
}

CondLikelihoodShPtr InternalData::getParentalCLA()
{
    // An array fresh from the pool may hold values from earlier use, since the pool does not clear
    // it.
    if (!parentalCLA)
        parentalCLA = claPool->getCondLikelihood();
    return parentalCLA;
}

CondLikelihoodShPtr InternalData::getFilialCLA()
{
    if (!filialCLA)
        filialCLA = claPool->getCondLikelihood();
    return filialCLA;
}

} // namespace velmora
