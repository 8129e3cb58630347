/*
 * Supplies the univariate base's generator switch, which rejects null before changing the pointer,
 * so a failed call keeps the current generator.
 */
#include "probdist/ProbabilityDistribution.hpp"

namespace velmora {

const char* const kNullLotMessage = "attempt made to install a non-existent pseudorandom number generator";

ProbabilityDistribution::~ProbabilityDistribution() {}

void ProbabilityDistribution::setLot(Lot* other)
{
    if (!other)
        throw XProbDist(kNullLotMessage);
    lot = other;
}

} // namespace velmora
