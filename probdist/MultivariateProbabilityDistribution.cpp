/*
 * Defines the virtual destructor of the multivariate interface outside its class.
 */
#include "probdist/MultivariateProbabilityDistribution.hpp"

namespace velmora {

MultivariateProbabilityDistribution::~MultivariateProbabilityDistribution() {}

} // namespace velmora
