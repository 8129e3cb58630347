/*
 * Binds slice-sampled parameters to edge lengths and to the hyperparameters of their priors.
 * Evaluating a parameter at x writes x into the tree or model, computes the log-likelihood and
 * finishes through finishEvaluation; reportPrior passes the value to the joint prior. For a single
 * edge, beforeDraw moves the likelihood root next to the edge and invalidates the arrays its
 * length affects, and afterDraw drops the cached copies. The master parameter for a class of edges
 * walks the tree to sum their working prior densities.
 */
#include "mcmc/EdgeLenParams.hpp"

#include "likelihood/TreeLikelihood.hpp"
#include "mcmc/JointPriorManager.hpp"
#include "mcmc/MCMCChainManager.hpp"
#include "mcmc/TreeLengthDistribution.hpp"
#include "models/Model.hpp"
#include "models/ModelFormat.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/ProbabilityDistribution.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"

#include <cmath>

namespace velmora {

// ---- one edge -----------------------------------------------------------------------

EdgeLenParam::EdgeLenParam(int i) : SliceParam("EdgeLenParam", 0.01), node(nullptr), index(i) {}

bool EdgeLenParam::computesTreeLengthPrior() const
{
    return true;
}

TreeNode& EdgeLenParam::requireNode() const
{
    if (!node)
        throw XLikelihood(describe() + " (EdgeLenParam) has no edge: edge-length parameters are made by a model's "
                                       "createParameters");
    requireTree(); // the tree owns the node: without it the node may be gone
    return *node;
}

void EdgeLenParam::checkReady() const
{
    SliceParam::checkReady();
    TreeNode& nd = requireNode();
    // The node must still hang in the tree (a rebuilt tree keeps old nodes as
    // spares); the walk up is bounded by the tree's size.
    const TreeNode* top = &nd;
    // The counter stops the climb after as many steps as the tree has nodes, so damaged parent
    // links cannot loop forever.
    for (unsigned n = tree->getNNodes(); top->getParent() && n > 0; --n)
        top = top->getParent();
    // The climb must end at this tree's own root. The root itself is refused too, since no edge
    // leads to it.
    if (top != tree->getFirstPreorder() || &nd == top)
        throw XLikelihood(describe() + ": its node is no longer an edge of its tree");
}

void EdgeLenParam::sendCurrValueToModel(double x)
{
    requireNode().setEdgeLen(x);
}

double EdgeLenParam::getCurrValueFromModel() const
{
    return requireNode().getEdgeLen();
}

std::string EdgeLenParam::getSplitReprAsString()
{
    Split& s = requireNode().getSplit();
    // A split and its complement describe the same edge, so the side without bit 0 is used for
    // both: of bits 0 to 3, a split with 0 and 1 set is shown as the one with 2 and 3 set. The
    // inversion is done on the node's own split.
    if (s.isBitSet(0))
        s.invertSplit();
    return s.createPatternRepresentation();
}

double EdgeLenParam::operator()(double x)
{
    // Set before anything can raise, so that a failed evaluation does not leave the values of an
    // earlier point behind. Zero, negative, infinite and NaN lengths then return without touching
    // the tree.
    currLnLike = logZero();
    currLnPrior = 0.0;
    if (!(x > 0.0) || !(x < HUGE_VAL))
        return zeroDensity(x);
    requireNode().setEdgeLen(x);
    // From the likelihood root that update set next to this edge.
    return finishEvaluation(x, calcLnLikeAtPower(name, x));
}

// The node must already have length x, because a tree length prior is evaluated from the tree and
// does not receive x.
double EdgeLenParam::reportPrior(double x)
{
    boost::shared_ptr<JointPriorManager> jpm = getJointPriorManager();
    if (jpm->isTreeLengthPrior())
        jpm->treeLengthModified("tree_length", tree);
    else
        jpm->univariateModified(name, x);
    return jpm->getLogJointPrior();
}

// Under a tree length prior the edge reports to that term.
void EdgeLenParam::checkPriorTerm(const JointPriorManager& jpm) const
{
    if (!jpm.isTreeLengthPrior())
        SliceParam::checkPriorTerm(jpm);
}

// A reference distribution of the tree length takes precedence over the edge's own. It reads the
// lengths from the tree, so x has to be set there first.
double EdgeLenParam::referenceLnDensity(double x) const
{
    if (likelihood && likelihood->getTreeLengthRefDist())
        return likelihood->getTreeLengthRefDist()->getLnPDF(tree);
    return SliceParam::referenceLnDensity(x);
}

bool EdgeLenParam::hasReferenceDensity() const
{
    return (likelihood && likelihood->getTreeLengthRefDist()) || SliceParam::hasReferenceDensity();
}

void EdgeLenParam::beforeDraw()
{
    TreeLikelihood& L = requireTreeLikelihood();
    // A tip cannot serve as the root here, so its parent is taken. Either way the root lies at one
    // end of the edge, and repeated evaluations at new lengths need little recomputation.
    L.setLikelihoodRoot(node->isInternal() ? node : node->getParent());
    L.invalidateAwayFromNode(*node);
}

// The arrays left valid were computed at the drawn length; the cached copies
// (of the length before the draw) would be stale if any later step restored them.
void EdgeLenParam::afterDraw()
{
    TreeLikelihood& L = requireTreeLikelihood();
    L.discardCachedCLAsAwayFromNode(node);
    L.discardNodeCachedCLAs(node, nullptr);
}

// Puts back length x0 first, then discards the arrays computed at other lengths, then reports the
// prior, which may read the tree. Errors are swallowed so that they do not replace the one that
// stopped the draw.
void EdgeLenParam::restoreAfterFailedDraw(double x0)
{
    try {
        node->setEdgeLen(x0);
        TreeLikelihood& L = requireTreeLikelihood();
        L.discardAllCLAs(tree);
        L.setLikelihoodRoot(nullptr);
        reportPrior(x0);
    } catch (...) {
    }
    // Outside the try block, so the held log-likelihood is marked unknown even when the restoring
    // failed. The chain may already be gone, hence the test of the lock.
    if (boost::shared_ptr<MCMCChainManager> c = chainManager.lock())
        c->invalidateLastLnLike();
}

// ---- the edges of one class ---------------------------------------------------------------

EdgeLenMasterParam::EdgeLenMasterParam(int c) : edgeClass(c)
{
    masterParam = true;
}

bool EdgeLenMasterParam::computesTreeLengthPrior() const
{
    return true;
}

std::string EdgeLenMasterParam::getWorkingPriorDescr() const
{
    const char* word = edgeClass == 0 ? "internal" : (edgeClass == 1 ? "external" : "all");
    if (prior && workingPrior)
        return modelFormat("%s will be used for lengths of %s edges", workingPrior->getDistDescription().c_str(), word);
    if (multivarPrior && multivarWorkingPrior)
        return modelFormat("%s will be used for lengths of %s edges",
                           multivarWorkingPrior->getDistDescription().c_str(), word);
    return "no generic edge working prior exists at this point";
}

// Adds one log density per edge of the class, all under the same working prior: class 0 takes
// internal nodes, class 1 the others, and any other number takes both. The root is skipped because
// it has no edge.
double EdgeLenMasterParam::recalcWorkingPrior() const
{
    // Without a working prior there is no reference density to add.
    if (fixed || !isPriorSteward() || !workingPrior || !tree)
        return 0.0;
    double s = 0.0;
    for (TreeNode* nd = tree->getFirstPreorder(); nd; nd = nd->getNextPreorder()) {
        if (nd->isRoot())
            continue;
        const bool belongs = edgeClass == 0 ? nd->isInternal() : (edgeClass == 1 ? !nd->isInternal() : true);
        if (!belongs)
            continue;
        // An edge whose density raises XProbDist adds nothing, and the sum goes on with the next
        // edge.
        try {
            s += workingPrior->GetLnPDF(nd->getEdgeLen());
        } catch (const XProbDist&) {
        }
    }
    return s;
}

// ---- hyperparameters ----------------------------------------------------------------------

HyperPriorParam::HyperPriorParam() : SliceParam("HyperPriorParam", 0.1), which(0)
{
    // Without a number there is no telling which hyperparameter is meant, so only the constructor
    // that takes one can be used.
    throw XLikelihood("*** fatal error: default constructor used for HyperPriorParam ***");
}

HyperPriorParam::HyperPriorParam(int w) : SliceParam("HyperPriorParam", 0.1), which(w)
{
    hyperParam = true;
}

void HyperPriorParam::checkReady() const
{
    SliceParam::checkReady();
    requireModel();
}

void HyperPriorParam::sendCurrValueToModel(double x)
{
    // Here 1 selects the internal hyperparameter and any other number the external one, unlike the
    // edge classes above, where 0 is internal.
    Model& m = requireModel();
    (which == 1 ? m.internalEdgelenHyperparam : m.externalEdgelenHyperparam) = x;
}

double HyperPriorParam::getCurrValueFromModel() const
{
    const Model& m = requireModel();
    return which == 1 ? m.internalEdgelenHyperparam : m.externalEdgelenHyperparam;
}

double HyperPriorParam::operator()(double x)
{
    currLnLike = logZero();
    currLnPrior = 0.0;
    if (!(x > 0.0) || !(x < HUGE_VAL))
        return zeroDensity(x);
    // The model is written only after x has passed the range test, so an impossible value never
    // reaches it.
    sendCurrValueToModel(x);
    // Whatever the power, and from the current likelihood root: the
    // hyperparameter changes no array.
    const double lnL = requireTreeLikelihood().calcLnL(tree);
    checkLnDensity(lnL, "log-likelihood", name, x);
    return finishEvaluation(x, lnL);
}

double HyperPriorParam::reportPrior(double x)
{
    boost::shared_ptr<JointPriorManager> jpm = getJointPriorManager();
    // The tree goes along with x because the prior of the edge lengths depends on the
    // hyperparameter, so more than its own term can change. The total is read afterwards.
    jpm->edgeLenHyperparamModified(name, tree, x);
    return jpm->getLogJointPrior();
}

} // namespace velmora
