/*
 * Proposes a random change to a tree's edge lengths, sometimes also to its branching, and decides
 * by the Metropolis-Hastings rule whether the chain keeps it. update() measures the old state,
 * calls proposeNewState(), measures the new one and ends in accept() or revert(). undo() works
 * from the nodes, old lengths and swap recorded while proposing, so these may not be reset before
 * the decision is carried out. The tree, its likelihood arrays and the joint prior's terms must
 * change together, so the code that edits the tree also moves the likelihood root and reports to
 * the prior manager.
 */
#include "mcmc/LargetSimonMove.hpp"

#include "likelihood/TreeLikelihood.hpp"
#include "mcmc/FocalTreeTopoProbCalculator.hpp"
#include "mcmc/JointPriorManager.hpp"
#include "mcmc/MCMCChainManager.hpp"
#include "models/ModelFormat.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/Lot.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeManip.hpp"
#include "trees/TreeNode.hpp"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {
const char* const kTopologyKey = "tree_topology";

// Counts from 0 and passes over skip without counting it. The loop has no test for the end of the
// sibling list, so k must be smaller than the number of children other than skip. With children A,
// B, C and skip = B, k = 1 gives C.
TreeNode* nthChild(TreeNode* parent, unsigned k, const TreeNode* skip)
{
    TreeNode* c = parent->getLeftChild();
    for (;; c = c->getRightSib()) {
        if (c == skip)
            continue;
        if (k-- == 0)
            return c;
    }
}
} // namespace

TreeNode* findInternalEdgeNode(Tree& t, unsigned k)
{
    for (TreeNode* nd = t.getFirstPreorder(); nd; nd = nd->getNextPreorder()) {
        const TreeNode* par = nd->getParent();
        // The count comes last in the condition, so short-circuiting lowers k only at nodes that
        // qualify: k = 1 passes the first internal edge and returns the second.
        if (nd->isInternal() && par && !par->isRoot() && k-- == 0)
            return nd;
    }
    return nullptr;
}

LargetSimonMove::LargetSimonMove() : lambda(0.2), pathLen(0.0), newPathLen(0.0), pending(false)
{
    move = true;
    reset();
}

LargetSimonMove::~LargetSimonMove() = default;

// Forgets the recorded proposal without touching the tree: selected nodes stay selected and
// changed lengths stay changed. It therefore has to come after the work of accept() or undo(), not
// before.
void LargetSimonMove::reset()
{
    topoChanged = false;
    swapFirst = swapSecond = nullptr;
    ndX = ndY = ndZ = nullptr;
    x = y = z = 0.0;
    slideCase = 0;
    factor = 1.0;
    starProposal = false;
    starNode = nullptr;
    starOldLen = 0.0;
    pending = false;
}

bool LargetSimonMove::isPriorSteward() const
{
    // The chain manager adds recalcWorkingPrior() to its total only for stewards, so the move
    // counts there only while a working prior is in use.
    return usingWorkingPrior;
}

bool LargetSimonMove::computesTopologyPrior() const
{
    return true;
}

bool LargetSimonMove::changesTopology() const
{
    return true;
}

void LargetSimonMove::setTuningParameter(double v)
{
    // A factor exp(lambda(u - 0.5)) that under- or overflows would zero or
    // blow up the path.
    if (!(v > 0.0) || !(v <= 1000.0))
        throw XLikelihood(modelFormat("setTuningParameter: the Larget-Simon tuning value lambda must lie in (0, 1000], "
                                      "but %g was supplied",
                                      v));
    // The negated conditions above refuse NaN as well. At the bound the largest factor is
    // exp(500), about 1.4e217 and still finite; exp overflows a double a little above 709.
    lambda = v;
}

double LargetSimonMove::sampleWorkingPrior() const
{
    if (!refDist)
        throw XLikelihood(describe() + " (LargetSimonMove) has no reference distribution to sample "
                                       "(setUseWorkingPrior(True), then setReferenceDistribution)");
    refDist->SampleTree(tree, lot);
    return 0.0;
}

double LargetSimonMove::recalcWorkingPrior() const
{
    if (fixed)
        return 0.0;
    if (!refDist)
        throw XLikelihood(describe() + " (LargetSimonMove) uses a working prior but has no reference distribution "
                                       "(setUseWorkingPrior(True), then setReferenceDistribution)");
    const std::pair<double, double> p = refDist->calcTopologyLnProb(requireTree(), true);
    return p.first + p.second;
}

double LargetSimonMove::getLnHastingsRatio() const
{
    if (starProposal)
        return std::log(starNode->getEdgeLen()) - std::log(starOldLen);
    return 3.0 * (std::log(newPathLen) - std::log(pathLen));
}

// The reference density enters the heated posterior only under standard
// heating below power 1; there it must exist.
void LargetSimonMove::checkTarget() const
{
    if (usingWorkingPrior && standardHeating && heatingPower < 1.0 && !refDist)
        throw XLikelihood(describe() + " (LargetSimonMove) is heated with a working prior but has no reference "
                                       "distribution for its trees: set one with setReferenceDistribution (after "
                                       "setUseWorkingPrior(True)), or use likelihood heating");
    checkSamplable(bool(refDist));
}

bool LargetSimonMove::renumberInternals(unsigned first, const TreeNode* target)
{
    bool found = false;
    for (TreeNode* nd = tree->getFirstPreorder(); nd; nd = nd->getNextPreorder()) {
        found = found || nd == target;
        if (nd->isInternal())
            nd->setNodeNumber(first++);
    }
    return found;
}

TreeNode* LargetSimonMove::likelihoodRootFor(TreeNode* nd)
{
    // A star proposal can pick a tip's edge, and then the tip's parent takes its place as root; Y
    // is internal and stands for itself.
    return nd->isTip() ? nd->getParent() : nd;
}

void LargetSimonMove::proposeNewState()
{
    // One internal node means no internal edge, so defaultProposeNewState() would have
    // getNInternals() - 1 = 0 candidates to draw from.
    if (requireTree().getNInternals() == 1)
        starTreeProposeNewState();
    else
        defaultProposeNewState();
}

void LargetSimonMove::starTreeProposeNewState()
{
    reset();
    Tree& t = *tree;
    TreeLikelihood& L = requireTreeLikelihood();
    Lot& r = requireLot();
    // The first node in preorder has no edge above it and is left out: 5 nodes give 4 candidates,
    // and the walk takes k steps from the second node.
    unsigned k = r.sampleUInt(t.getNNodes() - 1);
    TreeNode* nd = t.getFirstPreorder()->getNextPreorder();
    while (k-- > 0)
        nd = nd->getNextPreorder();
    starProposal = true;
    starNode = nd;
    starOldLen = nd->getEdgeLen();
    // Set once the old length is on record and before the length changes, so that undo() can put
    // it back if a later step throws.
    pending = true;
    const double u = r.uniform();
    nd->setEdgeLen(std::exp(lambda * (u - 0.5)) * starOldLen);
    nd->selectNode();
    L.setLikelihoodRoot(likelihoodRootFor(nd));
    L.invalidateAwayFromNode(*nd);
    L.cacheNodeCLAs(nd, nullptr);
    getJointPriorManager()->allEdgeLensModified(tree);
}

void LargetSimonMove::defaultProposeNewState()
{
    reset();
    Tree& t = *tree;
    TreeLikelihood& L = requireTreeLikelihood();
    Lot& r = requireLot();
    const Tree::Stamp before = t.getStructureStamp();

    // Of n internal nodes, n - 1 have an internal edge, the subroot being excluded. A null result
    // means that the counts and the links disagree.
    ndY = findInternalEdgeNode(t, r.sampleUInt(t.getNInternals() - 1));
    if (!ndY)
        throw XLikelihood(describe() + " (LargetSimonMove): the tree's internal edges do not match its node counts");
    y = ndY->getEdgeLen();
    ndX = nthChild(ndY, r.sampleUInt(ndY->countChildren()), nullptr);
    x = ndX->getEdgeLen();
    TreeNode* p = ndY->getParent();
    // Z may be any edge that meets Y's parent except Y's own. A parent with 3 children gives 3
    // choices: k = 0 is the edge above the parent, k = 1 and k = 2 are Y's two siblings.
    const unsigned k = r.sampleUInt(p->countChildren());
    ndZ = k == 0 ? p : nthChild(p, k - 1, ndY);
    z = ndZ->getEdgeLen();
    pending = true;

    pathLen = y + x + z;
    const double u1 = r.uniform();
    factor = std::exp(lambda * (u1 - 0.5));
    // With lambda = 0.2 the factor lies between exp(-0.1) = 0.905 and exp(0.1) = 1.105. The three
    // edges keep their proportions until slide() moves a node.
    newPathLen = factor * pathLen;
    const double newX = factor * x;
    const double newY = factor * y;
    const double newZ = factor * z;
    ndX->setEdgeLen(newX);
    ndY->setEdgeLen(newY);
    ndZ->setEdgeLen(newZ);
    const double pos = r.uniform() * newPathLen;
    slide(pos, newX, newY, newZ);

    // Every array that depends on the three edges looks towards Y; they go to
    // their cache slots, and the relinking is declared local.
    L.setLikelihoodRoot(ndY);
    L.invalidateAwayFromNode(*ndY);
    L.cacheNodeCLAs(ndY, nullptr);
    L.noteLocalTopologyChange(tree, before);

    boost::shared_ptr<JointPriorManager> jpm = getJointPriorManager();
    // The prior terms must follow before update() reads the joint prior, or the new likelihood
    // would be paired with the old prior.
    jpm->allEdgeLensModified(tree);
    if (topoChanged)
        jpm->topologyModified(kTopologyKey, tree);
    ndX->selectNode();
    ndY->selectNode();
    ndZ->selectNode();
}

// The sliding node ends at distance pos from its end of the path, the other
// internal node keeps its distance from the other end; passing it carries the
// sliding node's side subtrees along. The comparisons use the scaled lengths
// as computed, not the stored (floored) ones.
void LargetSimonMove::slide(double pos, double newX, double newY, double newZ)
{
    TreeLikelihood& L = *likelihood;
    TreeManip& manip = getTreeManip();
    const bool zIsParent = ndZ == ndY->getParent();
    const bool ySlides = lot->uniform() >= 0.5;
    // With ndZ a sibling of Y, cases 1 to 3 have Y sliding and 7 to 9 its parent. Adding 3 gives 4
    // to 6 and 10 to 12, where ndZ is Y's parent and the path ends with the edge above it.
    const int offset = zIsParent ? 3 : 0;
    if (ySlides) {
        // Here pos counts from X's end. With scaled lengths 1, 2 and 4 for X, Y and Z, pos = 0.5
        // stays on X's edge, pos = 2 falls on Y's, and pos = 5 is past 1 + 2 = 3, so the branching
        // changes.
        topoChanged = pos >= newX + newY;
        if (pos < newX) {
            slideCase = 1 + offset;
            L.shiftEdgeLength((newX - pos) / newX, ndY, ndX);
        } else if (!topoChanged) {
            slideCase = 2 + offset;
            L.shiftEdgeLength(-(pos - newX) / newY, ndY, ndX);
        } else {
            slideCase = 3 + offset;
            // The share of Z's edge that the slide covers: pos = 5 with lengths 1, 2 and 4 gives
            // (5 - 3) / 4 = 0.5. X's edge takes all of Y's and becomes 3, and Z's 4 is split into
            // 2 for the middle edge and 2 beyond the sliding node.
            const double f = (pos - newX - newY) / newZ;
            L.shiftEdgeLength(-1.0, ndY, ndX);
            swapFirst = ndX;
            if (!zIsParent) {
                swapSecond = ndZ;
                manip.swapNodes(ndX, ndZ);
                L.shiftEdgeLength(f, ndY, ndZ);
            } else {
                swapSecond = ndZ->getParent();
                manip.swapSibsWithParentSibs(ndX);
                // The exchange puts Z's old length on Y's edge, so the share to move on is the
                // remainder 1 - f, where the sibling form above moves f.
                L.swapEdgeLengths(ndY, ndZ);
                L.shiftEdgeLength(1.0 - f, ndZ, ndY);
            }
        }
    } else {
        // The mirror image: pos counts from Z's end and Y's parent slides. With lengths 1, 2 and
        // 4, pos = 3 stays on Z's edge, pos = 5 falls on Y's, and pos = 6.5 is past 4 + 2 = 6 with
        // g = 0.5.
        topoChanged = pos >= newZ + newY;
        if (topoChanged) {
            slideCase = 9 + offset;
            const double g = (pos - newZ - newY) / newX;
            swapFirst = ndX;
            if (!zIsParent) {
                L.shiftEdgeLength(-1.0, ndY, ndZ);
                L.shiftEdgeLength(g, ndY, ndX);
                swapSecond = ndZ;
                manip.swapNodes(ndX, ndZ);
            } else {
                L.shiftEdgeLength(-1.0, ndZ, ndY);
                swapSecond = ndZ->getParent();
                manip.swapSibsWithParentSibs(ndX);
                L.swapEdgeLengths(ndY, ndZ);
                L.shiftEdgeLength(g, ndY, ndX);
            }
        } else if (pos >= newZ) {
            slideCase = 7 + offset;
            L.shiftEdgeLength((pos - newZ) / newY, ndZ, ndY);
        } else {
            slideCase = 8 + offset;
            L.shiftEdgeLength(-(newZ - pos) / newZ, ndZ, ndY);
        }
    }
}

void LargetSimonMove::undo()
{
    // Nothing is recorded before a proposal or after an earlier undo(), so a repeated call returns
    // at once.
    if (!pending)
        return;
    Tree& t = *tree;
    TreeLikelihood& L = *likelihood;
    const Tree::Stamp before = t.getStructureStamp();
    TreeNode* focal;
    if (starProposal) {
        starNode->setEdgeLen(starOldLen);
        starNode->unselectNode();
        focal = starNode;
    } else {
        if (topoChanged) {
            // swapSecond tells the two kinds of swap apart: it is ndZ after swapNodes() and ndZ's
            // parent after swapSibsWithParentSibs(). Making the same call again reverses the swap.
            if (swapSecond == ndZ)
                getTreeManip().swapNodes(swapFirst, swapSecond);
            else
                getTreeManip().swapSibsWithParentSibs(swapFirst);
        }
        ndX->setEdgeLen(x);
        ndY->setEdgeLen(y);
        ndZ->setEdgeLen(z);
        ndX->unselectNode();
        ndY->unselectNode();
        ndZ->unselectNode();
        focal = ndY;
    }
    L.setLikelihoodRoot(likelihoodRootFor(focal));
    L.restoreCachedCLAsAwayFromNode(focal);
    L.restoreNodeParentalCLA(focal, nullptr);
    L.noteLocalTopologyChange(tree, before);
    pending = false;
    boost::shared_ptr<JointPriorManager> jpm = getJointPriorManager();
    jpm->allEdgeLensModified(tree);
    if (topoChanged)
        jpm->topologyModified(kTopologyKey, tree);
    currLnPrior = jpm->getLogJointPrior();
}

void LargetSimonMove::accept()
{
    MCMCUpdater::accept();
    // Chosen before reset() clears the nodes. It is null when nothing was proposed, and then no
    // cached arrays are dropped.
    TreeNode* focal = starProposal ? starNode : ndY;
    if (focal) {
        TreeLikelihood& L = *likelihood;
        L.setLikelihoodRoot(likelihoodRootFor(focal));
        L.discardCachedCLAsAwayFromNode(focal);
        L.discardNodeCachedCLAs(focal, nullptr);
    }
    for (TreeNode* nd : {starNode, ndX, ndY, ndZ})
        if (nd)
            nd->unselectNode();
    reset();
}

void LargetSimonMove::revert()
{
    MCMCUpdater::revert();
    undo();
    reset();
}

bool LargetSimonMove::update()
{
    if (fixed)
        return false;
    Tree& t = requireTree();
    TreeLikelihood& L = requireTreeLikelihood();
    requireLot();
    boost::shared_ptr<MCMCChainManager> chain = getChainManager();
    boost::shared_ptr<JointPriorManager> jpm = getJointPriorManager();
    checkTarget();
    if (t.getNInternals() < 1)
        throw XLikelihood(describe() + " (LargetSimonMove) needs a tree with at least one internal node");
    if (!t.hasEdgeLens())
        throw XLikelihood(describe() + " (LargetSimonMove): its tree has no edge lengths");

    // Fetched before the proposal, because getLastLnLike() may have to evaluate the tree as it
    // stands, and before the root is read below, because it may also clear that root. At power 0
    // the likelihood has no weight and is not asked for.
    const double lnL0 = heatingPower > 0.0 ? chain->getLastLnLike() : 0.0;
    const double lnP0 = jpm->getLogJointPrior();
    TreeNode* prevRoot = L.getLikelihoodRoot();
    const int prevRootNumber = prevRoot ? L.getLikelihoodRootNodeNum() : -1;
    const unsigned n = t.getNTips();
    const bool prevRootInTree = renumberInternals(n, prevRoot);
    t.recalcAllSplits(n);
    const bool withReference = usingWorkingPrior && standardHeating && heatingPower < 1.0;
    const double lnR0 = withReference ? recalcWorkingPrior() : 0.0;

    double lnL1 = 0.0, lnP1 = 0.0, lnR1 = 0.0, prev = 0.0, curr = 0.0, lnr = 0.0, lnu = -1.0;
    bool accepted = false;
    try {
        proposeNewState();
        const char* what = starProposal ? "the proposed edge length" : "the proposed path length";
        const double value = starProposal ? starNode->getEdgeLen() : newPathLen;
        lnL1 = calcLnLikeAtPower(what, value);
        lnP1 = jpm->getLogJointPrior();
        checkLnDensity(lnP1, "log prior", what, value);
        lnR1 = withReference ? recalcWorkingPrior() : 0.0;
        checkLnDensity(lnR1, "working prior density", what, value);
        prev = calcHeatedLnPosterior(lnL0, lnP0, lnR0);
        curr = calcHeatedLnPosterior(lnL1, lnP1, lnR1);
        lnr = getLnHastingsRatio() + (curr - prev) + getLnJacobian();
        accepted = acceptLnRatio(lnr, false, &lnu);
    } catch (...) {
        // A failure inside undo() is swallowed so that the caller gets the first exception, the
        // one that explains what went wrong.
        try {
            undo();
        } catch (...) {
        }
        L.setLikelihoodRoot(prevRootInTree ? prevRoot : nullptr);
        reset();
        throw;
    }
    currLnLike = lnL1;
    currLnPrior = lnP1;
    // Written before accept() or revert(), since both reset the fields it prints.
    if (saveDebugInfo)
        writeDebugInfo(accepted, lnL0, lnL1, lnP0, lnP1, lnR0, lnR1, lnu, lnr, prev, curr, prevRootNumber);
    if (accepted) {
        handStateToChain(*chain, lnL1);
        accept();
    } else {
        currLnLike = lnL0;
        // Picked before revert(), whose reset() nulls starNode and ndY.
        TreeNode* focal = starProposal ? likelihoodRootFor(starNode) : ndY;
        revert();
        chain->noteStateRestored();
        // The arrays are as before the proposal: the previous root serves
        // again when it is still a node of this tree.
        L.setLikelihoodRoot(prevRootInTree ? prevRoot : focal);
    }
    // Adaptation keeps to the bound of setTuningParameter: beyond it the
    // scaling factor overflows and the path lengths turn NaN.
    lambda = std::min(adaptTuningValue(lambda, accepted), 1000.0);
    return accepted;
}

void LargetSimonMove::writeDebugInfo(bool accepted, double lnL0, double lnL1, double lnP0, double lnP1, double lnR0,
                                     double lnR1, double lnu, double lnr, double prev, double curr, int prevRoot)
{
    const char* verdict = accepted ? "accepted" : "rejected";
    if (starProposal) {
        debugInfo = modelFormat("LS: %.5f -> %.5f (%s)", starOldLen, starNode->getEdgeLen(), verdict);
        return;
    }
    boost::shared_ptr<MCMCChainManager> chain = getChainManager();
    // The new lengths are read from the nodes and so include the slide, unlike the merely scaled
    // ones passed to slide().
    debugInfo = modelFormat("%s, prev_ln_like = %.5f, getLastLnLike() = %.5f, curr_ln_like = %.5f, topology %s, case = "
                            "%d, x=%f, y=%f, z=%f, newX=%f, newY=%f, newZ=%f, lnu = %.5f, lnr = %.5f, curr = %.5f, "
                            "prev = %.5f",
                            accepted ? "ACCEPT" : "REJECT", lnL0, chain->peekLastLnLike(), lnL1,
                            topoChanged ? "changed" : "unchanged", slideCase, x, y, z, ndX->getEdgeLen(),
                            ndY->getEdgeLen(), ndZ->getEdgeLen(), lnu, lnr, curr, prev);
    // Standard heating applies the power to likelihood and prior together, the other kind to the
    // likelihood alone. For p = 0.5, a log-likelihood of -100 and a log prior of -10, without a
    // working prior, that is -55 against -60.
    const double p = heatingPower;
    if (standardHeating && usingWorkingPrior) {
        debugInfo += modelFormat("\n  prev_posterior = %g = %g*(%g + %g) + (1.0 - %g)*%g", prev, p, lnL0, lnP0, p, lnR0);
        debugInfo += modelFormat("\n  curr_posterior = %g = %g*(%g + %g) + (1.0 - %g)*%g", curr, p, lnL1, lnP1, p, lnR1);
    } else if (standardHeating) {
        debugInfo += modelFormat("\n  prev_posterior = %g = %g*(%g + %g)", prev, p, lnL0, lnP0);
        debugInfo += modelFormat("\n  curr_posterior = %g = %g*(%g + %g)", curr, p, lnL1, lnP1);
    } else {
        debugInfo += modelFormat("\n  prev_posterior = %g = %g*%g + %g", prev, p, lnL0, lnP0);
        debugInfo += modelFormat("\n  curr_posterior = %g = %g*%g + %g", curr, p, lnL1, lnP1);
    }
    debugInfo += prevRoot < 0 ? std::string("\n  prev_likelihood_root = NULL")
                              : modelFormat("\n  prev_likelihood_root = %d", prevRoot);
    const int currRoot = likelihood->getLikelihoodRoot() ? likelihood->getLikelihoodRootNodeNum() : -1;
    debugInfo += currRoot < 0 ? std::string("\n  curr_likelihood_root = NULL")
                              : modelFormat("\n  curr_likelihood_root = %d", currRoot);
}

} // namespace velmora
