#include "mcmc/TreeScalerMove.hpp"

#include "likelihood/TreeLikelihood.hpp"
#include "mcmc/EdgeMove.hpp"
#include "mcmc/JointPriorManager.hpp"
#include "mcmc/MCMCChainManager.hpp"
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
    if (!(x > 0.0) || !std::isfinite(x))
        throw XLikelihood(modelFormat("%s: the tuning value lambda of a tree scaler move must be positive and "
                                      "finite, but %g was supplied",
                                      describe().c_str(), x));
    lambda = x;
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
    newTreeLen = std::exp(lambda * (u - 0.5)) * oldTreeLen;
    scale = newTreeLen / oldTreeLen;
    std::size_t k = 0;
    for (TreeNode* nd = t.getFirstPreorder()->getNextPreorder(); nd; nd = nd->getNextPreorder())
        nd->setEdgeLen(oldLengths[k++] * scale);
}

double TreeScalerMove::getLnHastingsRatio() const
{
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
    currLnPrior = EdgeLenPriorLink(*this).reportAllEdges();
}

bool TreeScalerMove::update()
{
    if (fixed)
        return false;
    requireTree();
    TreeLikelihood& L = requireTreeLikelihood();
    requireLot();
    boost::shared_ptr<MCMCChainManager> chain = getChainManager();
    boost::shared_ptr<JointPriorManager> jpm = getJointPriorManager();
    EdgeLenPriorLink link(*this);
    // The working prior enters only under standard heating below power 1.
    const bool refEnters = usingWorkingPrior && standardHeating && heatingPower < 1.0;
    if (refEnters)
        link.checkReference();
    checkSamplable(true);

    const double lnP0 = jpm->getLogJointPrior();
    const double lnL0 = heatingPower > 0.0 ? chain->getLastLnLike() : 0.0;
    const double lnR0 = refEnters ? link.referenceLnDensity() : 0.0;
    proposeNewState();
    double lnP1, lnL1, lnR1;
    try {
        lnP1 = link.reportAllEdges();
        checkLnDensity(lnP1, "log prior", "the tree length", newTreeLen);
        currLnPrior = lnP1;
        L.setLikelihoodRoot(nullptr);
        lnL1 = calcLnLikeAtPower("the tree length", newTreeLen);
        lnR1 = refEnters ? link.referenceLnDensity() : 0.0;
        checkLnDensity(lnR1, "working prior density", "the tree length", newTreeLen);
    } catch (...) {
        try {
            undoProposal();
            link.reportAllEdges();
        } catch (...) {
        }
        chain->invalidateLastLnLike();
        throw;
    }

    const double prev = calcHeatedLnPosterior(lnL0, lnP0, lnR0);
    const double curr = calcHeatedLnPosterior(lnL1, lnP1, lnR1);
    const double lnr = (curr - prev) + getLnHastingsRatio();
    double lnu = 0.0;
    const bool accepted = acceptLnRatio(lnr, true, &lnu);
    if (saveDebugInfo)
        debugInfo = modelFormat("%s, forward_scaler = %.5f, prev_ln_prior = %.5f, curr_ln_prior = %.5f, "
                                "prev_ln_like = %.5f, curr_ln_like = %.5f, lnu = %.5f, ln_accept_ratio = %.5f",
                                accepted ? "ACCEPT" : "REJECT", scale, lnP0, lnP1, lnL0, lnL1, lnu, lnr);
    if (accepted) {
        chain->setLastLnLike(lnL1);
        accept();
        // Without an evaluation the arrays on the tree are of the old lengths.
        if (!(heatingPower > 0.0))
            L.discardAllCLAs(tree);
    } else {
        revert();
    }
    lambda = adaptTuningValue(lambda, accepted);
    return accepted;
}

} // namespace velmora
