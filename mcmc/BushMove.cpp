/*
 * Proposes trees with one internal edge more or fewer, either by splitting a polytomy or by
 * merging an internal edge into its parent node, and accepts or rejects them with a Hastings ratio
 * and a Jacobian. finalize() must have seen the tree, and setEdgeLenDistMean() must have been
 * called with a generator in place, before update() runs. The proposal changes the tree in place
 * and records in members what undo() needs to rebuild it. Both accept() and revert() end by
 * clearing that record.
 */
#include "mcmc/BushMove.hpp"

#include "likelihood/TreeLikelihood.hpp"
#include "mcmc/JointPriorManager.hpp"
#include "mcmc/LargetSimonMove.hpp"
#include "mcmc/MCMCChainManager.hpp"
#include "models/ModelFormat.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/DistributionFunctions.hpp"
#include "probdist/ExponentialDistribution.hpp"
#include "probdist/Lot.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeManip.hpp"
#include "trees/TreeNode.hpp"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {
const char* const kTopologyKey = "tree_topology";

// True for a non-root node with at least three children, which together with its parent edge makes
// a degree of four or more. Two children give degree three, which cannot be split.
bool isPolytomy(const TreeNode* nd)
{
    const TreeNode* c = nd->getLeftChild();
    return !nd->isRoot() && c && c->getRightSib() && c->getRightSib()->getRightSib();
}
} // namespace

// edgeLenMean has a value from the start, but newEdgeDist stays empty until setEdgeLenDistMean(),
// and checkReady() refuses to run without it.
BushMove::BushMove() : nTips(0), nodesWhenResolved(0), addProposed(false), edgeLenMean(1.0)
{
    move = true;
    resetProposal();
}

BushMove::~BushMove() = default;

// The kind of the last proposal (addEdgeMoveProposed) stays for the caller.
void BushMove::resetProposal()
{
    polytomies.clear();
    newEdgeLen = 0.0;
    degree = 0;
    polytomyCount = 0;
    deletedEdgeLen = 0.0;
    polytomyNode = newNode = lastMovedChild = nullptr;
    lnJacobian = lnHastings = 0.0;
    formerChildren.clear();
    deletedLeftSib = deletedNode = nullptr;
    // From here undo() does nothing, so this function may run only after any pending change has
    // been taken back or accepted.
    pending = false;
}

bool BushMove::computesTopologyPrior() const
{
    return true;
}

bool BushMove::changesTopology() const
{
    return true;
}

// Meaningful only between a proposal and its outcome: update() ends in resetProposal(), which sets
// this and the Jacobian back to zero.
double BushMove::getLnHastingsRatio() const
{
    return lnHastings;
}

double BushMove::getLnJacobian() const
{
    return lnJacobian;
}

void BushMove::finalize()
{
    nTips = requireTree().getNTips();
    // The root counts as a tip, so a resolved tree has nTips - 2 internal nodes. With 5 tips that
    // gives 5 + 3 = 8 nodes, against 6 for the star tree.
    nodesWhenResolved = 2 * nTips - 2;
    // The star tree's centre has degree nTips, the largest possible, so its table is built in
    // advance; others are built on first use.
    if (nTips >= 4)
        getSplitTable(nTips);
}

void BushMove::setEdgeLenDistMean(double mean)
{
    if (!lot)
        throw XLikelihood("Must set the pseudorandom number generator before calling setEdgeLenDistMean");
    // Written as a negated comparison so that NaN is refused too.
    if (!(mean > 0.0) || !std::isfinite(mean))
        throw XLikelihood(modelFormat("setEdgeLenDistMean: the mean length of a new edge must be positive and finite, "
                                      "but %g was supplied",
                                      mean));
    edgeLenMean = mean;
    newEdgeDist.reset(new ExponentialDistribution(1.0 / mean));
    newEdgeDist->SetMeanAndVariance(mean, mean);
    newEdgeDist->setLot(lot.get());
}

// Log of the number of ways to divide d spokes into two groups of at least two, 2^(d-1) - d - 1.
// For d = 4 that is 8 - 4 - 1 = 3, and for d = 5 it is 10. It needs d >= 4, since d = 3 gives the
// log of zero.
double BushMove::lnSplitCount(unsigned d)
{
    // Exact in doubles while 2^(d-1) is; beyond, the -d - 1 is a relative
    // correction below 2^-46.
    if (d <= 53)
        return std::log(std::ldexp(1.0, static_cast<int>(d) - 1) - d - 1.0);
    // Takes 2^(d-1) out as a factor, so the power itself is never formed and cannot overflow for
    // large d.
    const double ln2 = std::log(2.0);
    return (d - 1.0) * ln2 + std::log1p(-(d + 1.0) * std::exp(-(d - 1.0) * ln2));
}

// Entry i is the probability of drawing a group of i + 2 spokes. For d = 5 the denominator is 32 -
// 10 - 2 = 20 and both entries are 10/20. The returned reference stays valid when further tables
// are added, because map elements do not move.
const std::vector<double>& BushMove::getSplitTable(unsigned d)
{
    std::map<unsigned, std::vector<double> >::iterator it = splitTables.find(d);
    if (it != splitTables.end())
        return it->second;
    std::vector<double> p;
    if (d >= 4) {
        // P(s) = C(d, s) / (2^d - 2d - 2), in logarithms.
        const double lnDenom = std::log(2.0) + lnSplitCount(d);
        const double lnDFact = lnGamma(d + 1.0);
        for (unsigned s = 2; s <= d - 2; ++s)
            p.push_back(std::exp(lnDFact - lnGamma(s + 1.0) - lnGamma(d - s + 1.0) - lnDenom));
    }
    return splitTables.emplace(d, p).first->second;
}

// The refusals that keep the move from sampling a target it cannot honour.
void BushMove::checkTarget() const
{
    if (usingWorkingPrior && standardHeating && heatingPower < 1.0)
        throw XLikelihood(describe() + " (BushMove) has no reference density for trees with polytomies, so it cannot "
                                       "be heated with a working prior (standard heating below power 1); use "
                                       "likelihood heating, or leave the working prior off for this move");
    checkSamplable(false);
}

void BushMove::checkReady()
{
    if (nTips == 0)
        throw XLikelihood("Must call finalize() before calling update() for BushMove");
    requireTreeLikelihood();
    requireLot();
    if (!newEdgeDist)
        throw XLikelihood(describe() + " (BushMove) has no distribution for the lengths of new edges: call "
                                       "setEdgeLenDistMean first");
    Tree& t = requireTree();
    // The star and resolved tests compare node counts with values derived from nTips, so a stale
    // tip count would misjudge both.
    if (t.getNTips() != nTips)
        throw XLikelihood(modelFormat("%s (BushMove): the tree has %u tips, but finalize() saw %u; call finalize() "
                                      "again",
                                      describe().c_str(), t.getNTips(), nTips));
    // With three tips the star tree is also the resolved one, which would leave neither an edge to
    // delete nor a polytomy to split.
    if (nTips < 4)
        throw XLikelihood(describe() + " (BushMove) needs a tree of at least four tips (the root tip counted): with "
                                       "fewer, the star tree is the only tree");
}

void BushMove::proposeNewState()
{
    checkReady();
    Tree& t = *tree;
    Lot& r = *lot;
    const unsigned m = t.getNNodes();
    const bool resolved = m == nodesWhenResolved;
    const bool star = m == nTips + 1;
    // A resolved tree can only lose an edge and a star tree can only gain one; otherwise the
    // choice is even. Forced cases draw no random number.
    addProposed = !resolved && (star || r.uniform() < 0.5);
    polytomies.clear();
    for (TreeNode* nd = t.getFirstPreorder(); nd; nd = nd->getNextPreorder())
        if (isPolytomy(nd))
            polytomies.push_back(nd);
    const unsigned numPolytomies = static_cast<unsigned>(polytomies.size());
    const unsigned numInternals = t.getNInternals();
    const double ln2 = std::log(2.0);
    if (addProposed) {
        if (numPolytomies == 0)
            throw XLikelihood(describe() + " (BushMove): the tree is not fully resolved but has no polytomy (does an "
                                           "internal node have a single child?)");
        splitPolytomy(polytomies[r.sampleUInt(numPolytomies)]);
        // Minus the log of the exponential density at the new length. With mean 0.5 and length
        // 0.25 it is ln 0.5 + 0.5, about -0.19.
        lnJacobian = std::log(edgeLenMean) + newEdgeLen / edgeLenMean;
        // The forward step picks one of numPolytomies nodes and one of the splits of its degree.
        // The reverse picks one internal edge of the new tree, which has as many as there were
        // internal nodes before.
        lnHastings = std::log(static_cast<double>(numPolytomies)) + lnSplitCount(degree) -
                     std::log(static_cast<double>(numInternals));
        // Corrects for forced choices, where one direction has probability 1 and the other 1/2.
        // From the 5-tip star the ratio is 1 * 10 / 1, halved to 5. With 4 tips both directions
        // are forced and nothing is added.
        const bool resolvedNow = m + 1 == nodesWhenResolved;
        if (star && !resolvedNow)
            lnHastings -= ln2;
        else if (!star && resolvedNow)
            lnHastings += ln2;
    } else {
        TreeNode* v = findInternalEdgeNode(t, r.sampleUInt(m - nTips - 1));
        if (!v)
            throw XLikelihood(describe() + " (BushMove): the tree's internal edges do not match its node counts");
        mergeEdge(v, numPolytomies);
        lnJacobian = -deletedEdgeLen / edgeLenMean - std::log(edgeLenMean);
        // Mirror image of the add case, using the polytomy count and degree after the merge. A
        // resolved 5-tip tree has 2 internal edges and merges to one degree-4 polytomy with 3
        // splits, giving 2/3, which the step below halves to 1/3.
        lnHastings = std::log(numInternals - 1.0) - std::log(static_cast<double>(polytomyCount)) - lnSplitCount(degree);
        const bool starNow = m - 1 == nTips + 1;
        if (resolved && !starNow)
            lnHastings -= ln2;
        else if (!resolved && starNow)
            lnHastings += ln2;
    }
    // The joint prior must hear of the change before update() reads it; undo() sends the same two
    // notices.
    boost::shared_ptr<JointPriorManager> jpm = getJointPriorManager();
    jpm->allEdgeLensModified(tree);
    jpm->topologyModified(kTopologyKey, tree);
}

// The arrays that depend on the polytomy node are cached around it on the
// tree as it was; the walk that restores them on rejection, around the same
// node on the same tree, meets exactly the same slots.
void BushMove::splitPolytomy(TreeNode* u)
{
    Tree& t = *tree;
    TreeLikelihood& L = requireTreeLikelihood();
    TreeManip& manip = getTreeManip();
    Lot& r = *lot;
    // The edge to the parent counts as a spoke as well.
    degree = u->countChildren() + 1;
    const std::vector<double>& table = getSplitTable(degree);
    const double u1 = r.uniform();
    // Covers rounding, when the summed probabilities end just below 1 and u1 lies above them.
    // Normally the loop picks the first size whose running sum exceeds u1: for degree 5, u1 = 0.7
    // gives s = 3.
    unsigned s = degree - 2;
    double cum = 0.0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        cum += table[i];
        if (cum > u1) {
            s = static_cast<unsigned>(i) + 2;
            break;
        }
    }
    newEdgeDist->setLot(lot.get());
    const double len = newEdgeDist->sample();

    const Tree::Stamp before = t.getStructureStamp();
    formerChildren.clear();
    for (TreeNode* c = u->getLeftChild(); c; c = c->getRightSib())
        formerChildren.push_back(c);
    L.invalidateAwayFromNode(*u);
    TreeNode* w = t.getNewNode();
    // A spare node may still hold arrays of an earlier tree.
    L.discardNodeCLAs(w, nullptr);
    w->setEdgeLen(len);
    // Read back from the node, so that the Jacobian uses the length the tree really holds.
    newEdgeLen = w->getEdgeLen();
    w->setNodeNumber(t.getNNodes());
    if (!L.getNoData())
        L.prepareNodeInternalData(w);
    manip.insertSubtree(w, u, 1, nullptr);
    polytomyNode = u;
    newNode = w;
    // Set as soon as the new node is in the tree, so that a failure while children are being moved
    // is still undone; undo() skips children that never left.
    pending = true;

    // Drawing s spokes without replacement makes every group of that size equally likely. A split
    // can arise from either of its two groups, hence the factor of two in the table's denominator.
    spokes.assign(1, u->getParent());
    spokes.insert(spokes.end(), formerChildren.begin(), formerChildren.end());
    moved.clear();
    bool parentDrawn = false;
    for (unsigned i = 0; i < s; ++i) {
        const unsigned k = r.sampleUInt(static_cast<unsigned>(spokes.size()));
        parentDrawn = parentDrawn || spokes[k] == u->getParent();
        moved.push_back(spokes[k]);
        spokes.erase(spokes.begin() + k);
    }
    // The polytomy node keeps its parent edge, so the group without the parent must move. If the
    // parent and A are drawn from five spokes, the other three go to the new node, and the old one
    // keeps A and the new node as children.
    if (parentDrawn)
        moved.swap(spokes);
    for (TreeNode* c : moved) {
        manip.detachSubtree(c);
        manip.insertSubtree(c, w, 0, nullptr);
    }
    L.setLikelihoodRoot(u);
    t.invalidateNodeCounts();
    L.noteLocalTopologyChange(tree, before);
}

void BushMove::mergeEdge(TreeNode* v, unsigned numPolytomies)
{
    Tree& t = *tree;
    TreeLikelihood& L = requireTreeLikelihood();
    TreeManip& manip = getTreeManip();
    TreeNode* p = v->getParent();
    const unsigned b = v->countChildren();
    const unsigned c = p->countChildren();
    // The parent has c + 1 spokes and v has b + 1; the merge removes the shared edge from both,
    // leaving b + c.
    degree = b + c;
    // Merging two resolved nodes creates a polytomy, merging two polytomies leaves one, and a
    // mixed pair keeps the count.
    polytomyCount = numPolytomies + ((b <= 2 && c <= 2) ? 1 : 0) - ((b >= 3 && c >= 3) ? 1 : 0);
    deletedEdgeLen = v->getEdgeLen();
    deletedLeftSib = v->FindLeftSib();
    deletedNode = v;
    polytomyNode = p;

    const Tree::Stamp before = t.getStructureStamp();
    L.invalidateAwayFromNode(*p);
    // In a deletion newNode holds the first child moved, not a new node. Together with
    // lastMovedChild it marks the run of siblings that undo() hands back, so the children must
    // stay adjacent and in order.
    newNode = v->getLeftChild();
    pending = true;
    while (TreeNode* child = v->getLeftChild()) {
        lastMovedChild = child;
        manip.detachSubtree(child);
        manip.insertSubtree(child, p, 0, nullptr);
    }
    // v goes to the spares with its arrays (its filial one stays valid for
    // its clade), ready for a revert.
    manip.deleteLeaf(v, true);
    L.setLikelihoodRoot(p);
    t.invalidateNodeCounts();
    L.noteLocalTopologyChange(tree, before);
}

// Puts the tree, the likelihood arrays and the prior back as they were before the proposal. It may
// be called at any time, since without a pending change it returns at once.
void BushMove::undo()
{
    if (!pending)
        return;
    Tree& t = *tree;
    TreeLikelihood& L = *likelihood;
    TreeManip& manip = getTreeManip();
    const Tree::Stamp before = t.getStructureStamp();
    TreeNode* u = polytomyNode;
    if (addProposed) {
        TreeNode* w = newNode;
        L.discardNodeCLAs(w, nullptr);
        // Every former child goes back to its place: right of its former
        // left sibling, which by then stands where it stood.
        for (std::size_t i = 0; i < formerChildren.size(); ++i) {
            TreeNode* c = formerChildren[i];
            if (c->getParent() != w)
                continue;
            manip.detachSubtree(c);
            if (i == 0)
                manip.insertSubtree(c, u, 1, nullptr);
            else
                manip.insertSubtree(c, u, 0, formerChildren[i - 1]);
        }
        manip.detachSubtree(w);
        t.storeInternalNode(w);
    } else {
        TreeNode* v = t.getNewNode(); // the spare stored last: the deleted node
        // Checked before the tree is touched: the wrong spare is stored again and the tree keeps
        // its merged form.
        if (v != deletedNode) {
            t.storeInternalNode(v);
            throw XLikelihood(describe() + " (BushMove): the deleted node is no longer the last spare of the tree, so "
                                           "the deletion cannot be taken back");
        }
        v->setEdgeLen(deletedEdgeLen);
        if (deletedLeftSib)
            manip.insertSubtree(v, u, 0, deletedLeftSib);
        else
            manip.insertSubtree(v, u, 1, nullptr);
        for (TreeNode* c = newNode;;) {
            // The next sibling is read first, because detaching the child takes it out of this
            // list.
            TreeNode* next = c->getRightSib();
            manip.detachSubtree(c);
            manip.insertSubtree(c, v, 0, nullptr);
            if (c == lastMovedChild)
                break;
            c = next;
        }
    }
    L.setLikelihoodRoot(u);
    L.restoreCachedCLAsAwayFromNode(u);
    t.invalidateNodeCounts();
    L.noteLocalTopologyChange(tree, before);
    pending = false;
    boost::shared_ptr<JointPriorManager> jpm = getJointPriorManager();
    jpm->allEdgeLensModified(tree);
    jpm->topologyModified(kTopologyKey, tree);
    currLnPrior = jpm->getLogJointPrior();
}

void BushMove::accept()
{
    MCMCUpdater::accept();
    // Null when no proposal was made. Otherwise the cached arrays existed only to serve a
    // rejection and can go, as can those the deleted node kept.
    if (polytomyNode) {
        TreeLikelihood& L = *likelihood;
        L.setLikelihoodRoot(polytomyNode);
        L.discardCachedCLAsAwayFromNode(polytomyNode);
        L.discardNodeCachedCLAs(polytomyNode, nullptr);
        if (deletedNode)
            L.discardNodeCLAs(deletedNode, nullptr);
    }
    resetProposal();
}

void BushMove::revert()
{
    MCMCUpdater::revert();
    // Must precede resetProposal(), which clears the nodes and the flag that undo() relies on.
    undo();
    resetProposal();
}

bool BushMove::update()
{
    if (fixed)
        return false;
    checkReady();
    TreeLikelihood& L = *likelihood;
    boost::shared_ptr<MCMCChainManager> chain = getChainManager();
    boost::shared_ptr<JointPriorManager> jpm = getJointPriorManager();
    checkTarget();

    const double lnL0 = heatingPower > 0.0 ? chain->getLastLnLike() : 0.0;
    const double lnP0 = jpm->getLogJointPrior();
    double lnL1 = 0.0, lnP1 = 0.0;
    bool accepted = false;
    // From here the tree may be altered, so any exception has to restore it before leaving.
    try {
        proposeNewState();
        const char* what = addProposed ? "the new edge length" : "the deleted edge length";
        const double value = addProposed ? newEdgeLen : deletedEdgeLen;
        lnL1 = calcLnLikeAtPower(what, value);
        lnP1 = jpm->getLogJointPrior();
        checkLnDensity(lnP1, "log prior", what, value);
        const double prev = calcHeatedLnPosterior(lnL0, lnP0, 0.0);
        const double curr = calcHeatedLnPosterior(lnL1, lnP1, 0.0);
        accepted = acceptLnRatio((curr - prev) + lnHastings + lnJacobian, false);
    } catch (...) {
        // A second failure inside undo() is swallowed so that the caller receives the original
        // exception.
        try {
            undo();
        } catch (...) {
        }
        L.setLikelihoodRoot(nullptr);
        resetProposal();
        throw;
    }
    currLnLike = lnL1;
    currLnPrior = lnP1;
    if (saveDebugInfo)
        debugInfo = modelFormat("Bush: %s (%s)", addProposed ? "add" : "del", accepted ? "accepted" : "rejected");
    if (accepted) {
        handStateToChain(*chain, lnL1);
        accept();
    } else {
        // The prior needs no such line, because undo() recomputes currLnPrior from the restored
        // tree.
        currLnLike = lnL0;
        revert();
        chain->noteStateRestored();
    }
    return accepted;
}

} // namespace velmora
