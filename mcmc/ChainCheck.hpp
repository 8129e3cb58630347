#ifndef VELMORA_MCMC_CHAINCHECK_HPP
#define VELMORA_MCMC_CHAINCHECK_HPP

#include <boost/shared_ptr.hpp>
#include <string>

namespace velmora {

class MCMCChainManager;
class Tree;
class TreeLikelihood;

// The debug check of a chain's state after an update, for the tests of every
// parameter and move:
// - the log-likelihood the chain holds equals a fresh one, computed by a
//   second likelihood (the reference, on the same data and partition model)
//   on a copy of the tree, so that the chain's arrays, likelihood root and
//   random numbers are left untouched;
// - the state is the one the chain noted last (no update left a state
//   without telling the chain);
// - every prior term is at the value the state holds (reporting them all
//   again changes nothing), and the running total equals the sum of the terms
//   recomputed;
// - no cached conditional likelihood array is left on the tree.
// An updater at power 0 computes no log-likelihood and leaves the held one
// unknown, which the check then skips.
class ChainCheck {
public:
    ChainCheck(boost::shared_ptr<TreeLikelihood> reference, double tolerance);

    // Raises XLikelihood, naming after (what ran last), at the first difference.
    void run(MCMCChainManager& chain, const std::string& after);
    unsigned getNumChecks() const { return numChecks; }
    double getTolerance() const { return tolerance; }

    // A tree of the same shape, node numbers of tips and edge lengths (exact),
    // with no node data.
    static boost::shared_ptr<Tree> copyTree(Tree& t);

private:
    bool close(double a, double b) const;
    double freshLnLike(TreeLikelihood& chainLikelihood, Tree& tree);

    boost::shared_ptr<TreeLikelihood> reference;
    double tolerance;
    unsigned numChecks;
};

} // namespace velmora

#endif
