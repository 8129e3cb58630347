#include "mcmc/TopoProbCalculator.hpp"

#include "models/XLikelihood.hpp"
#include "trees/Tree.hpp"

#include <cmath>

namespace velmora {

TopoProbCalculator::~TopoProbCalculator() {}

// -ln((2b - 5)!!) for b taxa: one of all fully resolved unrooted topologies.
double TopoProbCalculator::GetLnTopoProb(boost::shared_ptr<Tree> t)
{
    if (!t)
        throw XLikelihood("GetLnTopoProb needs a tree, but none was given");
    const double b = static_cast<double>(t->getNObservables());
    // Three or fewer taxa have a single unrooted topology; the formula below
    // would take the log-gamma of a non-positive number.
    if (b <= 3.0)
        return 0.0;
    return -(std::lgamma(2.0 * b - 4.0) - (b - 3.0) * std::log(2.0) - std::lgamma(b - 2.0));
}

} // namespace velmora
