/*
 * Rescales one random edge length as a Metropolis-Hastings proposal and keeps the chain's joint
 * prior, working prior and likelihood arrays in step with it. EdgeLenPriorLink works out once, at
 * construction, which kind of prior governs the edges, and its later calls branch on that choice.
 * EdgeMove::update measures the old state, proposes, reports the new length to the prior,
 * evaluates the new state and passes both sets of densities to settleProposal. The joint prior
 * manager holds running state, so a length change has to be reported after it is made and again
 * after it is undone.
 */
#include "mcmc/EdgeMove.hpp"

#include "likelihood/TreeLikelihood.hpp"
#include "mcmc/EdgeLenParams.hpp"
#include "mcmc/FocalTreeTopoProbCalculator.hpp"
#include "mcmc/JointPriorManager.hpp"
#include "mcmc/MCMCChainManager.hpp"
#include "mcmc/MoveStep.hpp"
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
    mover.requireTree();
    mover.requireTreeLikelihood();
    mover.requireLot();
    // The finalized list: what the chain sweeps.
    const MCMCUpdaterVect& all = chain->getAllUpdaters();
    // The sweep range is half-open, and the loop also stops at the end of the list, so a range
    // reaching past it reads nothing out of bounds.
    const MCMCChainManager::IndexRange r = chain->getEdgeLenParamsRange();
    for (unsigned i = r.first; i < r.second && i < all.size(); ++i)
        edgeLenUpdaters.push_back(all[i].get());
    // A single master parameter is enough to switch the whole link to class terms. The per-edge
    // parameters are still collected, but reportEdge and reportAllEdges then ignore them.
    for (MCMCUpdater* p : edgeLenUpdaters) {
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

// Linear search by node pointer. Null means that the edge has no parameter of its own, which
// reportEdge turns into an exception.
EdgeLenParam* EdgeLenPriorLink::paramOfEdge(TreeNode* nd) const
{
    for (EdgeLenParam* p : edgeParams)
        if (p->getTreeNode() == nd)
            return p;
    return nullptr;
}

// Reads the length from the tree, so the caller must have set or restored it first. Calling this
// again after an undo is what brings the prior's running total back to the old state.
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

// The first parameter in sweep order decides for all of them. Both the switch and an actual
// distribution are needed, and an empty list counts as no working prior.
bool EdgeLenPriorLink::firstParamUsesWorkingPrior() const
{
    if (edgeLenUpdaters.empty())
        return false;
    const MCMCUpdater& first = *edgeLenUpdaters.front();
    return first.useWorkingPrior() && first.getWorkingPriorDist();
}

bool EdgeLenPriorLink::checkTarget() const
{
    const bool enters = workingPriorEnters(mover);
    if (enters)
        checkReference();
    mover.checkSamplable(true);
    return enters;
}

// Tests the cases in the same order as referenceLnDensity, which dereferences these distributions
// without checking them. checkTarget therefore has to run before that density is asked for.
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
    boost::shared_ptr<Tree> tree = mover.getTree();
    if (treeLength)
        return mover.getTreeLikelihood()->getTreeLengthRefDist()->getLnPDF(tree);
    if (!firstParamUsesWorkingPrior()) {
        // The pair holds the topology term and the summed edge-length term, both logs, so their
        // sum is the joint log density of the tree.
        const std::pair<double, double> p = mover.getReferenceDistribution()->calcTopologyLnProb(*tree, true);
        return p.first + p.second;
    }
    double s = 0.0;
    // A fixed parameter adds no term to the working prior.
    for (const MCMCUpdater* p : edgeLenUpdaters)
        if (!p->isFixed())
            s += p->recalcWorkingPrior();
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
    lambda = checkedTuningValue(*this, x, "lambda of an edge move");
}

// The draw k runs from 0 to n - 2 and counts steps from the root's successor in preorder: with n =
// 5, k = 0 picks the second node and k = 3 the last. The multiplier is symmetric on the log scale.
// With lambda = 1, u = 0.5 leaves the length alone, while u near 0 or 1 scales it by about 0.61 or
// 1.65.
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

// A multiplier proposal on a length has the Hastings ratio new/old, whose log is lambda (u - 0.5).
// Going from 0.1 to 0.15 gives ln 1.5, about 0.405. With no proposal pending the answer is 0.
double EdgeMove::getLnHastingsRatio() const
{
    if (!chosenNode)
        return 0.0;
    return std::log(chosenNode->getEdgeLen()) - std::log(origEdgelen);
}

// A null chosenNode is the sign that no proposal is pending, which getLnHastingsRatio and
// undoProposal test.
void EdgeMove::clearProposal()
{
    chosenNode = nullptr;
    likeRootNode = nullptr;
    origEdgelen = 0.0;
}

// Leaves the joint prior untouched: the callers report the restored edge themselves. It must run
// before clearProposal, which forgets the old length and the node.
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
    // The link reads the restored length, so this has to follow undoProposal, and chosenNode may
    // be cleared only afterwards.
    if (nd)
        EdgeLenPriorLink(*this).reportEdge(nd);
    clearProposal();
}

bool EdgeMove::update()
{
    if (fixed)
        return false;
    // Building the link and checking the target come before any change to the tree, so a refusal
    // here leaves nothing to undo.
    EdgeLenPriorLink link(*this);
    MCMCChainManager& chain = link.getChain();
    const bool refEnters = link.checkTarget();
    if (!tree->hasEdgeLens())
        throw XLikelihood(describe() + ": its tree has no edge lengths");

    MoveDensities d;
    // The old state's densities must be read before proposeNewState changes the edge. At heating
    // power 0 the likelihood does not count, and the chain's last value is not asked for.
    d.lnL0 = heatingPower > 0.0 ? chain.getLastLnLike() : 0.0;
    d.lnP0 = link.getJointPriorManager().getLogJointPrior();
    d.lnR0 = refEnters ? link.referenceLnDensity() : 0.0;
    proposeNewState();
    const std::string what = modelFormat("the edge length of node %u", chosenNode->getNodeNumber());
    const double x = chosenNode->getEdgeLen();
    // From here the tree, the arrays and the prior may all reflect the proposed length, so an
    // exception has to restore them before it leaves.
    try {
        d.lnP1 = link.reportEdge(chosenNode);
        checkLnDensity(d.lnP1, "log prior", what, x);
        // A state the prior rules out (an infinite length) is never
        // accepted; its likelihood need not, and may not, be computed.
        d.lnL1 = d.lnP1 > logZero() ? calcLnLikeAtPower(what, x) : logZero();
        d.lnR1 = refEnters ? link.referenceLnDensity() : 0.0;
        checkLnDensity(d.lnR1, "working prior density", what, x);
    } catch (...) {
        // A second failure during the clean-up is swallowed so that the final throw passes on the
        // original exception. The chain's stored likelihood is dropped as well, so that a later
        // step does not start from it.
        try {
            TreeNode* nd = chosenNode;
            undoProposal();
            link.reportEdge(nd);
        } catch (...) {
        }
        clearProposal();
        chain.invalidateLastLnLike();
        throw;
    }
    // The outcome also feeds the tuning: lambda is adapted after the proposal is settled, so the
    // Hastings ratio and the proposal it belongs to use the same value.
    const bool accepted = settleProposal(*this, chain, d, nullptr);
    lambda = adaptTuningValue(lambda, accepted);
    return accepted;
}

} // namespace velmora
