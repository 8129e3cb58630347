#ifndef VELMORA_MCMC_TOPOPROBCALCULATOR_HPP
#define VELMORA_MCMC_TOPOPROBCALCULATOR_HPP

#include <boost/shared_ptr.hpp>

namespace velmora {

class Tree;

// Log prior probability of a tree's topology. The base class is the uniform
// prior over fully resolved unrooted topologies.
class TopoProbCalculator {
public:
    virtual ~TopoProbCalculator();
    virtual double GetLnTopoProb(boost::shared_ptr<Tree> t);
};

typedef boost::shared_ptr<TopoProbCalculator> TopoProbCalculatorShPtr;

} // namespace velmora

#endif
