/*
 * Proposes a new tree length by multiplying the edge lengths by one random factor, then accepts or
 * rejects the result. update records the densities of the current state, calls proposeNewState,
 * reports the new lengths to the joint prior, evaluates the likelihood where it is needed and
 * hands both sets of densities to settleProposal. The lengths saved by proposeNewState are what
 * undoProposal puts back, so reverting makes sense only after a proposal. An error during the
 * evaluation restores the old lengths before it passes on to the caller.
 */
#include "mcmc/TreeScalerMove.hpp"

#include "likelihood/TreeLikelihood.hpp"
#include "mcmc/EdgeMove.hpp"
#include "mcmc/JointPriorManager.hpp"
#include "mcmc/MCMCChainManager.hpp"
#include "mcmc/MoveStep.hpp"
#include "models/ModelFormat.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/Lot.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"

#include <cmath>

namespace velmora {

TreeScalerMove::TreeScalerMove()
    : lambda(0.5), numEdges(0), oldTreeLen(0.0), newTreeLen(0.0), scale(1.0)
{
    move = true;
}

TreeScalerMove::~TreeScalerMove() = default;

bool TreeScalerMove::computesTopologyPrior() const
{
    return true;
}

bool TreeScalerMove::computesTreeLengthPrior() const
{
    return true;
}

void TreeScalerMove::setTuningParameter(double x)
{
    lambda = checkedTuningValue(*this, x, "lambda of a tree scaler move");
}

void TreeScalerMove::proposeNewState()
{
    Tree& t = requireTree();
    oldLengths = t.edgeLens(); // raises for a tree without edge lengths
    numEdges = static_cast<unsigned>(oldLengths.size());
    oldTreeLen = 0.0;
    for (double x : oldLengths)
        oldTreeLen += x;
    const double u = requireLot().uniform();
    // The log of the factor is uniform and centred on 0, so growing and shrinking are equally
    // likely: lambda = 0.5 keeps the factor between exp(-0.25) = 0.779 and exp(0.25) = 1.284.
    newTreeLen = std::exp(lambda * (u - 0.5)) * oldTreeLen;
    scale = newTreeLen / oldTreeLen;
    std::size_t k = 0;
    for (TreeNode* nd = t.getFirstPreorder()->getNextPreorder(); nd; nd = nd->getNextPreorder())
        nd->setEdgeLen(oldLengths[k++] * scale);
}

double TreeScalerMove::getLnHastingsRatio() const
{
    // Scaling m edges by one factor has the Hastings ratio factor^m, here in logs: 10 edges scaled
    // by 1.1 give 10 * 0.0953 = 0.953.
    return (std::log(newTreeLen) - std::log(oldTreeLen)) * numEdges;
}

void TreeScalerMove::undoProposal()
{
    requireTree().replaceEdgeLens(oldLengths);
    TreeLikelihood& L = requireTreeLikelihood();
    L.setLikelihoodRoot(nullptr);
    L.discardAllCLAs(tree);
}

void TreeScalerMove::revert()
{
    MCMCUpdater::revert();
    undoProposal();
    // The joint prior still holds the terms of the rejected lengths until the restored ones are
    // reported.
    currLnPrior = EdgeLenPriorLink(*this).reportAllEdges();
}

bool TreeScalerMove::update()
{
    if (fixed)
        return false;
    EdgeLenPriorLink link(*this);
    MCMCChainManager& chain = link.getChain();
    TreeLikelihood& L = *likelihood;
    const bool refEnters = link.checkTarget();

    MoveDensities d;
    // The current state's densities must be read before proposeNewState overwrites the edge
    // lengths.
    d.lnP0 = link.getJointPriorManager().getLogJointPrior();
    d.lnL0 = heatingPower > 0.0 ? chain.getLastLnLike() : 0.0;
    d.lnR0 = refEnters ? link.referenceLnDensity() : 0.0;
    proposeNewState();
    try {
        d.lnP1 = link.reportAllEdges();
        checkLnDensity(d.lnP1, "log prior", "the tree length", newTreeLen);
        currLnPrior = d.lnP1;
        L.setLikelihoodRoot(nullptr);
        // A state the prior rules out (infinite lengths) is never accepted;
        // its likelihood need not, and may not, be computed.
        d.lnL1 = d.lnP1 > logZero() ? calcLnLikeAtPower("the tree length", newTreeLen) : logZero();
        d.lnR1 = refEnters ? link.referenceLnDensity() : 0.0;
        checkLnDensity(d.lnR1, "working prior density", "the tree length", newTreeLen);
    } catch (...) {
        // A second failure while restoring is swallowed so that the caller sees the original
        // error.
        try {
            undoProposal();
            link.reportAllEdges();
        } catch (...) {
        }
        chain.invalidateLastLnLike();
        throw;
    }
    const bool accepted = settleProposal(*this, chain, d, [&](bool acc, double lnr, double lnu) {
        if (saveDebugInfo)
            debugInfo = modelFormat("%s, forward_scaler = %.5f, prev_ln_prior = %.5f, curr_ln_prior = %.5f, "
                                    "prev_ln_like = %.5f, curr_ln_like = %.5f, lnu = %.5f, ln_accept_ratio = %.5f",
                                    acc ? "ACCEPT" : "REJECT", scale, d.lnP0, d.lnP1, d.lnL0, d.lnL1, lnu, lnr);
    });
    // Without an evaluation the arrays on the tree are of the old lengths.
    if (accepted && !(heatingPower > 0.0))
        L.discardAllCLAs(tree);
    lambda = adaptTuningValue(lambda, accepted);
    return accepted;
}

} // namespace velmora
