#include "mcmc/EdgeMove.hpp"

#include "likelihood/TreeLikelihood.hpp"
#include "mcmc/EdgeLenParams.hpp"
#include "mcmc/FocalTreeTopoProbCalculator.hpp"
#include "mcmc/JointPriorManager.hpp"
#include "mcmc/MCMCChainManager.hpp"
#include "mcmc/TreeLengthDistribution.hpp"
#include "models/ModelFormat.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/Lot.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"

#include <cmath>

namespace velmora {

// ---- the priors that apply to the edge lengths ---------------------------------------------

EdgeLenPriorLink::EdgeLenPriorLink(const MCMCUpdater& u)
    : mover(u), chain(u.getChainManager()), jpm(u.getJointPriorManager()), treeLength(jpm->isTreeLengthPrior()),
      classTerms(false)
{
    // The finalized list: what the chain sweeps.
    const MCMCUpdaterVect& all = chain->getAllUpdaters();
    const MCMCChainManager::IndexRange r = chain->getEdgeLenParamsRange();
    for (unsigned i = r.first; i < r.second && i < all.size(); ++i) {
        MCMCUpdater* p = all[i].get();
        if (p->isMasterParameter())
            classTerms = true;
        else if (EdgeLenParam* e = dynamic_cast<EdgeLenParam*>(p))
            edgeParams.push_back(e);
    }
    if (!treeLength && !classTerms && edgeParams.empty())
        throw XLikelihood(mover.describe() + ": no prior applies to the edge lengths: its chain has no edge-length "
                                             "parameters (addMCMCUpdaters makes them from the model's edge-length "
                                             "priors) and its joint prior no tree length prior");
}

EdgeLenParam* EdgeLenPriorLink::paramOfEdge(TreeNode* nd) const
{
    for (EdgeLenParam* p : edgeParams)
        if (p->getTreeNode() == nd)
            return p;
    return nullptr;
}

double EdgeLenPriorLink::reportEdge(TreeNode* nd)
{
    boost::shared_ptr<Tree> tree = mover.getTree();
    if (treeLength) {
        jpm->treeLengthModified("tree_length", tree);
    } else if (classTerms) {
        // The edge's own class, as the joint prior counts it: the subroot's edge is external.
        jpm->treeLengthModified(nd->isTip() || nd->isSubroot() ? "external_edgelen" : "internal_edgelen", tree);
    } else {
        EdgeLenParam* p = paramOfEdge(nd);
        if (!p)
            throw XLikelihood(modelFormat("%s: the edge of node %u has no edge-length parameter in the chain, so no "
                                          "prior applies to its length",
                                          mover.describe().c_str(), nd->getNodeNumber()));
        jpm->univariateModified(p->getName(), nd->getEdgeLen());
    }
    return jpm->getLogJointPrior();
}

double EdgeLenPriorLink::reportAllEdges()
{
    boost::shared_ptr<Tree> tree = mover.getTree();
    if (treeLength)
        jpm->treeLengthModified("tree_length", tree);
    else if (classTerms)
        jpm->allEdgeLensModified(tree);
    else
        for (EdgeLenParam* p : edgeParams)
            jpm->univariateModified(p->getName(), p->getCurrValueFromModel());
    return jpm->getLogJointPrior();
}

bool EdgeLenPriorLink::firstParamUsesWorkingPrior() const
{
    const MCMCUpdaterVect& all = chain->getAllUpdaters();
    const MCMCChainManager::IndexRange r = chain->getEdgeLenParamsRange();
    if (r.first >= r.second || r.first >= all.size())
        return false;
    const MCMCUpdater& first = *all[r.first];
    return first.useWorkingPrior() && first.getWorkingPriorDist();
}

void EdgeLenPriorLink::checkReference() const
{
    if (treeLength) {
        if (!mover.getTreeLikelihood()->getTreeLengthRefDist())
            throw XLikelihood(mover.describe() + " uses a working prior: under a tree length prior that is the tree "
                                                 "likelihood's tree length reference distribution "
                                                 "(setTreeLengthRefDist), which is not set");
    } else if (!firstParamUsesWorkingPrior() && !mover.getReferenceDistribution()) {
        throw XLikelihood(mover.describe() + " uses a working prior: while the chain's edge-length parameters have "
                                             "no working prior, that is the move's reference distribution "
                                             "(setReferenceDistribution), which is not set");
    }
}

double EdgeLenPriorLink::referenceLnDensity() const
{
    checkReference();
    boost::shared_ptr<Tree> tree = mover.getTree();
    if (treeLength)
        return mover.getTreeLikelihood()->getTreeLengthRefDist()->getLnPDF(tree);
    if (!firstParamUsesWorkingPrior()) {
        const std::pair<double, double> p = mover.getReferenceDistribution()->calcTopologyLnProb(*tree, true);
        return p.first + p.second;
    }
    double s = 0.0;
    const MCMCUpdaterVect& all = chain->getAllUpdaters();
    const MCMCChainManager::IndexRange r = chain->getEdgeLenParamsRange();
    for (unsigned i = r.first; i < r.second && i < all.size(); ++i)
        if (!all[i]->isFixed())
            s += all[i]->recalcWorkingPrior();
    return s;
}

// ---- the move ----------------------------------------------------------------------------

EdgeMove::EdgeMove() : lambda(1.0), origEdgelen(0.0), chosenNode(nullptr), likeRootNode(nullptr)
{
    move = true;
}

EdgeMove::~EdgeMove() = default;

void EdgeMove::setTuningParameter(double x)
{
    if (!(x > 0.0) || !std::isfinite(x))
        throw XLikelihood(modelFormat("%s: the tuning value lambda of an edge move must be positive and finite, but "
                                      "%g was supplied",
                                      describe().c_str(), x));
    lambda = x;
}

void EdgeMove::proposeNewState()
{
    Tree& t = requireTree();
    TreeLikelihood& L = requireTreeLikelihood();
    const unsigned n = t.getNNodes();
    if (n < 3)
        throw XLikelihood(describe() + ": its tree has no edge to move");
    // Every node after the root (the first in preorder) has an edge.
    const unsigned k = requireLot().sampleUInt(n - 1);
    TreeNode* nd = t.getFirstPreorder()->getNextPreorder();
    for (unsigned i = 0; i < k; ++i)
        nd = nd->getNextPreorder();
    chosenNode = nd;
    origEdgelen = nd->getEdgeLen();
    const double u = lot->uniform();
    nd->setEdgeLen(std::exp(lambda * (u - 0.5)) * origEdgelen);
    // Only the arrays that see the edge from the likelihood root's side
    // depend on its length; they go to the cache. The arrays the evaluation
    // needs from the root look the other way and stay valid.
    likeRootNode = nd->isInternal() ? nd : nd->getParent();
    L.setLikelihoodRoot(likeRootNode);
    L.invalidateAwayFromNode(*likeRootNode);
}

double EdgeMove::getLnHastingsRatio() const
{
    if (!chosenNode)
        return 0.0;
    return std::log(chosenNode->getEdgeLen()) - std::log(origEdgelen);
}

void EdgeMove::clearProposal()
{
    chosenNode = nullptr;
    likeRootNode = nullptr;
    origEdgelen = 0.0;
}

void EdgeMove::undoProposal()
{
    if (!chosenNode)
        return;
    chosenNode->setEdgeLen(origEdgelen);
    requireTreeLikelihood().restoreCachedCLAsAwayFromNode(likeRootNode);
}

void EdgeMove::accept()
{
    MCMCUpdater::accept();
    if (likeRootNode) {
        // The cached copies are of the old length.
        TreeLikelihood& L = requireTreeLikelihood();
        L.discardCachedCLAsAwayFromNode(likeRootNode);
        L.discardNodeCachedCLAs(likeRootNode, nullptr);
    }
    clearProposal();
}

void EdgeMove::revert()
{
    MCMCUpdater::revert();
    TreeNode* nd = chosenNode;
    undoProposal();
    if (nd)
        EdgeLenPriorLink(*this).reportEdge(nd);
    clearProposal();
}

bool EdgeMove::update()
{
    if (fixed)
        return false;
    Tree& t = requireTree();
    requireTreeLikelihood();
    requireLot();
    boost::shared_ptr<MCMCChainManager> chain = getChainManager();
    boost::shared_ptr<JointPriorManager> jpm = getJointPriorManager();
    EdgeLenPriorLink link(*this);
    // The working prior enters only under standard heating below power 1.
    const bool refEnters = usingWorkingPrior && standardHeating && heatingPower < 1.0;
    if (refEnters)
        link.checkReference();
    checkSamplable(true);
    if (!t.hasEdgeLens())
        throw XLikelihood(describe() + ": its tree has no edge lengths");

    const double lnL0 = heatingPower > 0.0 ? chain->getLastLnLike() : 0.0;
    const double lnP0 = jpm->getLogJointPrior();
    const double lnR0 = refEnters ? link.referenceLnDensity() : 0.0;
    proposeNewState();
    const std::string what = modelFormat("the edge length of node %u", chosenNode->getNodeNumber());
    const double x = chosenNode->getEdgeLen();
    double lnP1, lnL1, lnR1;
    try {
        lnP1 = link.reportEdge(chosenNode);
        checkLnDensity(lnP1, "log prior", what, x);
        lnL1 = calcLnLikeAtPower(what, x);
        lnR1 = refEnters ? link.referenceLnDensity() : 0.0;
        checkLnDensity(lnR1, "working prior density", what, x);
    } catch (...) {
        try {
            TreeNode* nd = chosenNode;
            undoProposal();
            link.reportEdge(nd);
        } catch (...) {
        }
        clearProposal();
        chain->invalidateLastLnLike();
        throw;
    }

    const double prev = calcHeatedLnPosterior(lnL0, lnP0, lnR0);
    const double curr = calcHeatedLnPosterior(lnL1, lnP1, lnR1);
    const double lnr = (curr - prev) + getLnHastingsRatio();
    const bool accepted = acceptLnRatio(lnr, true);
    if (accepted) {
        chain->setLastLnLike(lnL1);
        accept();
    } else {
        revert();
    }
    lambda = adaptTuningValue(lambda, accepted);
    return accepted;
}

} // namespace velmora
