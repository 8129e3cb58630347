/*
 * Tests whether what a chain holds after an update agrees with values computed anew, and raises
 * XLikelihood at the first disagreement. The noted state is tested first, then the joint prior,
 * then leftover cached arrays, and last the log-likelihood, which needs a full computation. The
 * reference likelihood does that one on a copy of the tree, so the chain's own arrays stay as they
 * are. Numbers are compared within one tolerance, relative for large values and absolute for small
 * ones.
 */
#include "mcmc/ChainCheck.hpp"

#include "likelihood/TreeLikelihood.hpp"
#include "mcmc/JointPriorManager.hpp"
#include "mcmc/MCMCChainManager.hpp"
#include "models/ModelFormat.hpp"
#include "models/XLikelihood.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cmath>

namespace velmora {

ChainCheck::ChainCheck(boost::shared_ptr<TreeLikelihood> ref, double tol) : reference(ref), tolerance(tol), numChecks(0)
{
    // The negated comparison also refuses NaN, which fails every ordering test.
    if (!(tol >= 0.0) || !std::isfinite(tol))
        throw XLikelihood(modelFormat("the tolerance of a chain check must be a finite number of at least 0, but %g "
                                      "was supplied",
                                      tol));
}

bool ChainCheck::close(double a, double b) const
{
    // Two equal infinities stop here, since their difference would be NaN and fail the test below.
    // A NaN on either side matches nothing.
    if (a == b)
        return true;
    // With a tolerance of 1e-6, values near -5000 may differ by 0.005, but 0.2 and 0.3 are held to
    // 1e-6, as the scale does not drop below 1.
    return std::fabs(a - b) <= tolerance * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
}

boost::shared_ptr<Tree> ChainCheck::copyTree(Tree& t)
{
    TreeNode* first = t.getFirstPreorder();
    if (!first)
        throw XLikelihood("chain check: the chain's tree is empty");
    std::string newick;
    t.writeNewick(newick, 15, true, false, false);
    boost::shared_ptr<Tree> c = boost::make_shared<Tree>();
    c->buildFromString(newick, false);
    c->setRootedness(t.isRooted());
    // The text rounds edge lengths; the exact ones are copied node by node,
    // the two preorders running in step.
    TreeNode* a = first;
    TreeNode* b = c->getFirstPreorder();
    for (; a && b; a = a->getNextPreorder(), b = b->getNextPreorder()) {
        // Internal nodes are compared by position alone, so their numbers may differ in the copy.
        if (a->isTip() != b->isTip() || (a->isTip() && a->getNodeNumber() != b->getNodeNumber()))
            throw XLikelihood("chain check: the copy of the chain's tree does not match it node for node");
        b->setEdgeLen(a->getEdgeLen());
    }
    // The loop ends as soon as one tree runs out, so a node left over on either side means the
    // sizes differ.
    if (a || b)
        throw XLikelihood("chain check: the copy of the chain's tree has another number of nodes");
    return c;
}

double ChainCheck::freshLnLike(TreeLikelihood& L, Tree& tree)
{
    if (L.getNoData())
        return 0.0;
    if (!reference)
        throw XLikelihood("chain check: the chain's likelihood has data, so the check needs a reference likelihood "
                          "on the same data (setChainCheck(reference, tolerance))");
    if (reference.get() == &L)
        throw XLikelihood("chain check: the reference likelihood must be a second one, not the chain's own");
    // Sharing one model object makes both likelihoods read the same parameter values; an equal but
    // separate model would miss the chain's updates.
    if (reference->getPartitionModel() != L.getPartitionModel())
        throw XLikelihood("chain check: the reference likelihood must share the chain likelihood's partition model");
    if (reference->getPatterns() != L.getPatterns() || reference->getPatternCounts() != L.getPatternCounts())
        throw XLikelihood("chain check: the reference likelihood holds other data than the chain's likelihood");
    boost::shared_ptr<Tree> copy = copyTree(tree);
    reference->prepareForLikelihood(copy);
    return reference->calcLnL(copy);
}

void ChainCheck::run(MCMCChainManager& chain, const std::string& after)
{
    ++numChecks;
    const std::string where = "chain check after " + (after.empty() ? std::string("(no updater)") : after);

    if (!chain.isStateNoted())
        throw XLikelihood(where + ": the state is not the one the chain noted last: something changed it without "
                                  "telling the chain (a change from outside the chain is taken in before its next "
                                  "update)");
    boost::shared_ptr<JointPriorManager> jpm = chain.getJointPriorManager();
    if (jpm) {
        // Read before the resync, which may change the total: a step from -10 to -12 here exposes
        // a term whose new value was not reported.
        const double before = jpm->getLogJointPrior();
        chain.resyncPriorTerms();
        const double synced = jpm->getLogJointPrior();
        if (!close(before, synced))
            throw XLikelihood(modelFormat("%s: a prior term was not at the value the state holds: the joint prior "
                                          "was %.12g, and %.12g with every value reported again",
                                          where.c_str(), before, synced));
        // Compared with the synced total, so that a drift of the running sum is told apart from a
        // stale term.
        const double fresh = jpm->calcFreshLogJointPrior();
        if (!close(synced, fresh))
            throw XLikelihood(modelFormat("%s: the joint prior's running total is %.12g, but its terms recomputed sum "
                                          "to %.12g",
                                          where.c_str(), synced, fresh));
    }

    MCMCUpdaterShPtr u = chain.getLikelihoodUpdater();
    if (!u)
        return;
    TreeLikelihood& L = *u->getTreeLikelihood();
    Tree& tree = *u->getTree();
    if (L.debugCheckForUncachedCLAs(u->getTree()))
        throw XLikelihood(where + ": cached conditional likelihood arrays are left on the tree");
    if (!chain.isLastLnLikeKnown())
        return;
    const double held = chain.peekLastLnLike();
    if (std::isnan(held))
        throw XLikelihood(where + ": the chain holds a log-likelihood that is not a number");
    const double fresh = freshLnLike(L, tree);
    if (close(held, fresh))
        return;
    throw XLikelihood(modelFormat("%s: the chain holds the log-likelihood %.12g, but a fresh computation gives %.12g",
                                  where.c_str(), held, fresh));
}

} // namespace velmora
