/*
 * Declares a record that joins a distribution to the thing it is evaluated on and caches the
 * result. The setters fill it and compute the density at once; later changes to the public fields
 * or the shared tree take effect only when recalcLogDensity is called again.
 */
#ifndef VELMORA_MCMC_PRIORDISTRIBUTION_HPP
#define VELMORA_MCMC_PRIORDISTRIBUTION_HPP

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

namespace velmora {

// Forward declarations are enough for the shared_ptr members; code that calls into these classes
// needs their full headers.
class ProbabilityDistribution;
class MultivariateProbabilityDistribution;
class TopoProbCalculator;
class TreeLengthDistribution;
class Tree;

// One named term of the joint prior: which distribution it evaluates at which
// value, vector, tree or topology, and its log density at the last recomputation.
class PriorDistribution {
public:
    // Only the two edge-length setters move kind away from kOther.
    enum { kOther = 0, kInternalEdges = 2, kExternalEdges = 3 };

    PriorDistribution();

    void setUnivariateDistribution(const std::string& k, boost::shared_ptr<ProbabilityDistribution> d, double x);
    void setMultivariateDistribution(const std::string& k, boost::shared_ptr<MultivariateProbabilityDistribution> d,
                                     const std::vector<double>& v);
    void setTopologyDistribution(const std::string& k, boost::shared_ptr<TopoProbCalculator> d,
                                 boost::shared_ptr<Tree> t);
    void setTreeLengthDistribution(const std::string& k, boost::shared_ptr<TreeLengthDistribution> d,
                                   boost::shared_ptr<Tree> t);
    void setInternalEdgelenDistribution(const std::string& k, boost::shared_ptr<ProbabilityDistribution> d,
                                        boost::shared_ptr<Tree> t);
    void setExternalEdgelenDistribution(const std::string& k, boost::shared_ptr<ProbabilityDistribution> d,
                                        boost::shared_ptr<Tree> t);

    // Refreshes logDensity and returns it; throws XLikelihood when a term that needs a tree has
    // none.
    double recalcLogDensity();

    int kind;
    std::string key;
    boost::shared_ptr<ProbabilityDistribution> univarDist;
    boost::shared_ptr<MultivariateProbabilityDistribution> multivarDist;
    boost::shared_ptr<TopoProbCalculator> topoProbCalc;
    boost::shared_ptr<TreeLengthDistribution> treeLenDist;
    // An input for a univariate term, but overwritten with the summed edge length for an
    // edge-length term.
    double value;
    std::vector<double> values;
    boost::shared_ptr<Tree> tree;
    // Goes stale when value, values or the tree's edges change.
    double logDensity;
};

typedef boost::shared_ptr<PriorDistribution> PriorDistributionShPtr;

} // namespace velmora

#endif
