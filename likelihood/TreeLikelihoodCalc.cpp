// The evaluation side of the tree likelihood: transition matrices, the
// kernels over whole arrays, the walk over edges away from the likelihood
// root, the array caching rules and the harvest across the root's edge.

#include "likelihood/LikelihoodKernels.hpp"
#include "likelihood/TreeLikelihood.hpp"

#include "models/ModelFormat.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/ProbabilityDistribution.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"

#include <cmath>

namespace velmora {

namespace {

CondLikelihoodShPtr* parentalSlotOf(TreeNode* nd)
{
    if (!nd)
        return nullptr;
    if (nd->isTip())
        return nd->getTipData() ? &nd->getTipData()->parentalSlot() : nullptr;
    return nd->getInternalData() ? &nd->getInternalData()->parentalSlot() : nullptr;
}

CondLikelihoodShPtr* cachedParentalSlotOf(TreeNode* nd)
{
    if (!nd)
        return nullptr;
    if (nd->isTip())
        return nd->getTipData() ? &nd->getTipData()->cachedParentalSlot() : nullptr;
    return nd->getInternalData() ? &nd->getInternalData()->cachedParentalSlot() : nullptr;
}

CondLikelihoodShPtr* filialSlotOf(TreeNode* nd)
{
    return nd && !nd->isTip() && nd->getInternalData() ? &nd->getInternalData()->filialSlot() : nullptr;
}

CondLikelihoodShPtr* cachedFilialSlotOf(TreeNode* nd)
{
    return nd && !nd->isTip() && nd->getInternalData() ? &nd->getInternalData()->cachedFilialSlot() : nullptr;
}

void returnSlot(CondLikelihoodStorage& pool, CondLikelihoodShPtr* slot)
{
    if (slot && *slot) {
        pool.returnCondLikelihood(*slot);
        slot->reset();
    }
}

void cacheSlot(CondLikelihoodStorage& pool, CondLikelihoodShPtr* valid, CondLikelihoodShPtr* cached)
{
    if (!valid || !cached || !*valid)
        return;
    returnSlot(pool, cached);
    *cached = *valid;
    valid->reset();
}

void restoreSlot(CondLikelihoodStorage& pool, CondLikelihoodShPtr* valid, CondLikelihoodShPtr* cached)
{
    if (!valid || !cached)
        return;
    returnSlot(pool, valid);
    if (*cached) {
        *valid = *cached;
        cached->reset();
    }
}

} // namespace

// ---- dimensions --------------------------------------------------------------

std::size_t TreeLikelihood::subsetOffset(unsigned s) const
{
    std::size_t off = 0;
    for (unsigned i = 0; i < s; ++i)
        off += static_cast<std::size_t>(rateMeans[i].size()) * (subsetFirstPattern[i + 1] - subsetFirstPattern[i]) *
               partitionModel->getNumStatesVect()[i];
    return off;
}

// Everything the kernels index is checked once per evaluation, so that a tree
// that was never prepared, was prepared for other data or is malformed gives
// an error instead of reading outside an array.
bool TreeLikelihood::checkTreeForLikelihood(Tree& tree, const TreeNode* focal)
{
    if (patterns.empty())
        throw XLikelihood("calcLnL: the likelihood holds no data; copy data (copyDataFromDiscreteMatrix or "
                          "copyDataFromSimData) and call prepareForLikelihood(tree) first");
    const unsigned nSubsets = partitionModel->getNumSubsets();
    if (subsetFirstPattern.size() != nSubsets + 1 || rateMeans.size() != nSubsets || rateProbs.size() != nSubsets)
        throw XLikelihood(modelFormat("calcLnL: the data are divided into %u subsets, but the partition model has %u; "
                                      "copy the data again",
                                      static_cast<unsigned>(subsetFirstPattern.size()) - 1, nSubsets));
    const std::vector<unsigned>& states = partitionModel->getNumStatesVect();
    const std::vector<unsigned>& rates = partitionModel->getNumRatesVect();
    std::vector<unsigned> numPatterns(nSubsets);
    for (unsigned s = 0; s < nSubsets; ++s) {
        numPatterns[s] = subsetFirstPattern[s + 1] - subsetFirstPattern[s];
        if (rateMeans[s].size() != rates[s] || rateProbs[s].size() != rates[s])
            throw XLikelihood(modelFormat("calcLnL: the model of subset %u now has %u rate categories, but the "
                                          "likelihood was set up for %u; call recalcRelativeRates and "
                                          "prepareForLikelihood(tree) again",
                                          s + 1, rates[s], static_cast<unsigned>(rateMeans[s].size())));
    }
    if (claPool->getNumPatterns().size() != nSubsets ||
        CondLikelihood::calcLength(claPool->getNumPatterns(), claPool->getNumRates(), claPool->getNumStates()) <
            CondLikelihood::calcLength(numPatterns, rates, states) ||
        CondLikelihood::calcTotalPatterns(claPool->getNumPatterns()) < CondLikelihood::calcTotalPatterns(numPatterns))
        throw XLikelihood("calcLnL: the array pool does not fit the data; call recalcRelativeRates and "
                          "prepareForLikelihood(tree) again");

    TreeNode* root = tree.getFirstPreorder();
    if (!root || !root->getLeftChild() || root->getLeftChild()->getRightSib() || root->getLeftChild()->isTip())
        throw XLikelihood("calcLnL: the tree needs a root tip whose one child is an internal node with at least two "
                          "children");
    const bool rooted = tree.isRooted();
    bool focalFound = focal == nullptr;
    for (TreeNode* nd = root; nd; nd = nd->getNextPreorder()) {
        if (nd == focal)
            focalFound = true;
        if (nd == root && rooted)
            continue;
        if (nd->isTip()) {
            const TipData* d = nd->getTipData();
            if (!d)
                throw XLikelihood(modelFormat("calcLnL: tip %u has no likelihood data; call prepareForLikelihood(tree) "
                                              "first",
                                              nd->getNodeNumber()));
            if (d->getNumSubsets() != nSubsets || d->getStateCodes().size() != nSubsets ||
                d->getStateListPos().size() != nSubsets || !d->fitsModel(*partitionModel))
                throw XLikelihood(modelFormat("calcLnL: the data on tip %u were made for another partition model; "
                                              "call prepareForLikelihood(tree) again",
                                              nd->getNodeNumber()));
            for (unsigned s = 0; s < nSubsets; ++s) {
                if (d->getStateCodes()[s].size() != numPatterns[s] ||
                    d->getNumRows(s) != (states[s] ? d->getStateListPos()[s].size() + states[s] + 1 : 0) ||
                    (numPatterns[s] && rates[s] && states[s] && !d->getTransposedPMatrices(s)))
                    throw XLikelihood(modelFormat("calcLnL: the data on tip %u do not match the likelihood's data "
                                                  "(made for other data or for a simulation); call "
                                                  "prepareForLikelihood(tree) again",
                                                  nd->getNodeNumber()));
            }
        } else {
            const InternalData* d = nd->getInternalData();
            if (!d)
                throw XLikelihood("calcLnL: an internal node has no likelihood data; call prepareForLikelihood(tree) "
                                  "first");
            if (d->getNumSubsets() != nSubsets || !d->fitsModel(*partitionModel))
                throw XLikelihood("calcLnL: the data on an internal node were made for another partition model; call "
                                  "prepareForLikelihood(tree) again");
            if (!nd->getLeftChild()->getRightSib())
                throw XLikelihood("calcLnL: every internal node needs at least two children");
        }
    }
    return focalFound;
}

// ---- evaluation ----------------------------------------------------------------

double TreeLikelihood::calcLnL(boost::shared_ptr<Tree> tree)
{
    if (!tree)
        throw XLikelihood("calcLnL needs a tree, but None was given");
    if (noData)
        return 0.0;
    // A root left from another tree (or from nodes since freed) is only
    // compared, never followed: the evaluation then starts afresh.
    const bool rootInTree = checkTreeForLikelihood(*tree, likelihoodRoot);
    const bool modelChanged = syncWithModels();
    ++nEvals;
    if (!rootInTree || (likelihoodRoot && likelihoodRoot->isTip()))
        likelihoodRoot = nullptr;
    if (!likelihoodRoot)
        likelihoodRoot = discardAllCLAs(tree);
    else if (modelChanged)
        discardAllCLAs(tree);
    lastTree = tree.get();
    return calcLnLChecked(likelihoodRoot, tree);
}

double TreeLikelihood::calcLnLFromNode(TreeNode& node, boost::shared_ptr<Tree> tree)
{
    if (!tree)
        throw XLikelihood("calcLnLFromNode needs a tree, but None was given");
    if (noData)
        return 0.0;
    if (!checkTreeForLikelihood(*tree, &node))
        throw XLikelihood("calcLnLFromNode: the node does not belong to this tree");
    if (node.isTip())
        throw XLikelihood(modelFormat("calcLnLFromNode: the likelihood root must be an internal node, but tip %u was "
                                      "given",
                                      node.getNodeNumber()));
    // Arrays of another tree's last evaluation may predate a model change.
    if (syncWithModels() || lastTree != tree.get())
        discardAllCLAs(tree);
    lastTree = tree.get();
    return calcLnLChecked(&node, tree);
}

// The arrays hung on the nodes hold no record of the model they were computed
// with: a change of any subset's model (its time stamp), of the models
// themselves or of the subset relative rates since the last evaluation makes
// them all stale. The rate means follow the model as long as the number of
// categories is unchanged (a new number needs new node data). Answers whether
// anything changed.
bool TreeLikelihood::syncWithModels()
{
    const unsigned nSubsets = partitionModel->getNumSubsets();
    bool changed = modelStamps.size() != nSubsets || relRatesSeen.size() != nSubsets;
    modelStamps.resize(nSubsets, std::make_pair(static_cast<const Model*>(nullptr), 0u));
    relRatesSeen.resize(nSubsets, 0.0);
    const std::vector<unsigned>& rates = partitionModel->getNumRatesVect();
    for (unsigned s = 0; s < nSubsets; ++s) {
        ModelShPtr m = partitionModel->getModel(s);
        const std::pair<const Model*, unsigned> stamp(m.get(), m->getTimeStamp());
        if (stamp != modelStamps[s]) {
            changed = true;
            if (s < rateMeans.size() && s < rates.size() && rateMeans[s].size() == rates[s] &&
                rateProbs[s].size() == rateMeans[s].size())
                m->recalcGammaRatesAndProbs(rateMeans[s], rateProbs[s]);
            modelStamps[s] = stamp;
        }
        const double rr = partitionModel->getSubsetRelRate(s);
        if (!(rr == relRatesSeen[s])) {
            changed = true;
            relRatesSeen[s] = rr;
        }
    }
    return changed;
}

double TreeLikelihood::calcLnLChecked(TreeNode* node, boost::shared_ptr<Tree> tree)
{
    // A rooted tree's root tip carries no data: its likelihood is the
    // subroot's clade, whatever node the walk starts from.
    TreeNode* focal = tree->isRooted() ? tree->getFirstPreorder()->getLeftChild() : node;
    collectEdgesAway(focal, &TreeLikelihood::validEdgePredicate);
    while (!edgeStack.empty()) {
        const std::pair<TreeNode*, TreeNode*> e = edgeStack.back();
        edgeStack.pop_back();
        refreshCLA(e.first, e.second);
    }
    return harvestEdgeLnL(focal, tree);
}

// The walk of edges directed away from focal; pairs (far, near) are left on
// edgeStack, to be taken from the back. pred answering true prunes the pair
// and (for a down-walk) the subtree behind it.
void TreeLikelihood::collectEdgesAway(TreeNode* focal, EdgePredicate pred)
{
    edgeStack.clear();
    auto nextSib = [](TreeNode* nd, TreeNode* excluded) {
        TreeNode* s = nd->getRightSib();
        if (s && s == excluded)
            s = s->getRightSib();
        return s;
    };
    auto downWalk = [&](TreeNode* start, TreeNode* excluded) {
        nodeScratch.clear();
        TreeNode* cur = start;
        if (cur && cur == excluded)
            cur = cur->getRightSib();
        for (;;) {
            if (!cur) {
                if (nodeScratch.empty())
                    break;
                cur = nodeScratch.back();
                nodeScratch.pop_back();
                continue;
            }
            if ((this->*pred)(cur, cur->getParent())) {
                cur = nextSib(cur, excluded);
                continue;
            }
            edgeStack.push_back(std::make_pair(cur, cur->getParent()));
            if (TreeNode* s = nextSib(cur, excluded))
                nodeScratch.push_back(s);
            cur = cur->getLeftChild();
        }
    };
    if (!focal)
        return;
    downWalk(focal->getLeftChild(), nullptr);
    TreeNode* child = focal;
    for (TreeNode* a = child->getParent(); a; a = child->getParent()) {
        if ((this->*pred)(a, child))
            break;
        edgeStack.push_back(std::make_pair(a, child));
        downWalk(a->getLeftChild(), child);
        child = a;
    }
}

bool TreeLikelihood::isValidEdgeCLA(TreeNode* node, TreeNode* neighbour)
{
    if (!node || node->isTip())
        return true;
    if (neighbour == node->getParent() || !neighbour || neighbour == node) {
        CondLikelihoodShPtr* slot = filialSlotOf(node);
        return slot && *slot;
    }
    CondLikelihoodShPtr* slot = parentalSlotOf(neighbour);
    return slot && *slot;
}

CondLikelihoodShPtr TreeLikelihood::getExistingCLAForEdge(TreeNode* node, TreeNode* neighbour) const
{
    if (!node)
        return CondLikelihoodShPtr();
    CondLikelihoodShPtr* slot = (neighbour == node->getParent() || !neighbour || neighbour == node)
                                    ? filialSlotOf(node)
                                    : parentalSlotOf(neighbour);
    return slot ? *slot : CondLikelihoodShPtr();
}

CondLikelihoodShPtr TreeLikelihood::getCLAForEdge(TreeNode* node, TreeNode* neighbour)
{
    if (!node)
        throw XLikelihood("getCLAForEdge needs a node");
    CondLikelihoodShPtr* slot = (neighbour == node->getParent() || !neighbour || neighbour == node)
                                    ? filialSlotOf(node)
                                    : parentalSlotOf(neighbour);
    if (!slot)
        throw XLikelihood("getCLAForEdge: the node has no likelihood data for this edge");
    if (!*slot)
        *slot = claPool->getCondLikelihood();
    return *slot;
}

// ---- caching, restoring and discarding ------------------------------------------

bool TreeLikelihood::invalidateEdgeCLA(TreeNode* far, TreeNode* near)
{
    if (near == far->getParent())
        cacheSlot(*claPool, parentalSlotOf(far), cachedParentalSlotOf(far));
    else
        cacheSlot(*claPool, filialSlotOf(near), cachedFilialSlotOf(near));
    return false;
}

bool TreeLikelihood::restoreEdgeCLA(TreeNode* far, TreeNode* near)
{
    if (near == far->getParent())
        restoreSlot(*claPool, parentalSlotOf(far), cachedParentalSlotOf(far));
    else
        restoreSlot(*claPool, filialSlotOf(near), cachedFilialSlotOf(near));
    return false;
}

void TreeLikelihood::invalidateAwayFromNode(TreeNode& node)
{
    if (noData)
        return;
    collectEdgesAway(&node, &TreeLikelihood::invalidateEdgeCLA);
    edgeStack.clear();
}

void TreeLikelihood::restoreCachedCLAsAwayFromNode(TreeNode* node)
{
    if (noData || !node)
        return;
    collectEdgesAway(node, &TreeLikelihood::restoreEdgeCLA);
    edgeStack.clear();
}

void TreeLikelihood::discardCachedCLAsAwayFromNode(TreeNode* node)
{
    if (noData || !node)
        return;
    collectEdgesAway(node, &TreeLikelihood::discardNodeCachedCLAs);
    edgeStack.clear();
}

bool TreeLikelihood::cacheNodeCLAs(TreeNode* node, TreeNode*)
{
    if (noData || !node)
        return false;
    cacheSlot(*claPool, parentalSlotOf(node), cachedParentalSlotOf(node));
    cacheSlot(*claPool, filialSlotOf(node), cachedFilialSlotOf(node));
    return false;
}

bool TreeLikelihood::restoreNodeParentalCLA(TreeNode* node, TreeNode*)
{
    if (noData || !node)
        return false;
    restoreSlot(*claPool, parentalSlotOf(node), cachedParentalSlotOf(node));
    return false;
}

bool TreeLikelihood::discardNodeCachedCLAs(TreeNode* node, TreeNode*)
{
    if (noData || !node)
        return false;
    returnSlot(*claPool, cachedParentalSlotOf(node));
    returnSlot(*claPool, cachedFilialSlotOf(node));
    return false;
}

bool TreeLikelihood::discardNodeCLAs(TreeNode* node, TreeNode*)
{
    if (noData || !node)
        return false;
    returnSlot(*claPool, parentalSlotOf(node));
    returnSlot(*claPool, cachedParentalSlotOf(node));
    returnSlot(*claPool, filialSlotOf(node));
    returnSlot(*claPool, cachedFilialSlotOf(node));
    return false;
}

TreeNode* TreeLikelihood::discardAllCLAs(boost::shared_ptr<Tree> tree)
{
    if (!tree)
        throw XLikelihood("discardAllCLAs needs a tree, but None was given");
    TreeNode* first = tree->getFirstPreorder();
    TreeNode* node = first ? first->getNextPreorder() : nullptr;
    if (!node)
        throw XLikelihood("The tree has no subroot: it needs a root tip with one child");
    if (!noData) {
        collectEdgesAway(node, &TreeLikelihood::discardNodeCLAs);
        edgeStack.clear();
        discardNodeCLAs(node, nullptr);
    }
    return node;
}

bool TreeLikelihood::debugCheckForUncachedCLAs(boost::shared_ptr<Tree> tree) const
{
    if (!tree)
        throw XLikelihood("debugCheckForUncachedCLAs needs a tree, but None was given");
    for (TreeNode* nd = tree->getFirstPreorder(); nd; nd = nd->getNextPreorder()) {
        CondLikelihoodShPtr* p = cachedParentalSlotOf(nd);
        CondLikelihoodShPtr* f = cachedFilialSlotOf(nd);
        if ((p && *p) || (f && *f))
            return true;
    }
    return false;
}

std::vector<double> TreeLikelihood::getCategoryLowerBoundaries(unsigned s) const
{
    checkSubsetIndex(s, "getCategoryLowerBoundaries");
    std::vector<double> means, bounds;
    partitionModel->getModel(s)->calcGammaRateCategories(means, bounds);
    return bounds;
}

void TreeLikelihood::shiftEdgeLength(double f, TreeNode* a, TreeNode* b)
{
    if (!a || !b)
        throw XLikelihood("shiftEdgeLength needs two nodes");
    const double la = a->getEdgeLen(), lb = b->getEdgeLen();
    if (f < 0.0) {
        a->setEdgeLen(la + la * f);
        b->setEdgeLen(lb - la * f);
    } else {
        a->setEdgeLen(la + lb * f);
        b->setEdgeLen(lb - lb * f);
    }
}

void TreeLikelihood::swapEdgeLengths(TreeNode* a, TreeNode* b)
{
    if (!a || !b)
        throw XLikelihood("swapEdgeLengths needs two nodes");
    const double la = a->getEdgeLen();
    a->setEdgeLen(b->getEdgeLen());
    b->setEdgeLen(la);
}

// ---- transition matrices ---------------------------------------------------------

void TreeLikelihood::calcTransitionMatrices(unsigned s, double*** P, double t)
{
    if (!P)
        return;
    const std::vector<double>& means = rateMeans[s];
    const unsigned R = static_cast<unsigned>(means.size());
    const double rho = partitionModel->getSubsetRelRate(s);
    lengthScratch.resize(R);
    for (unsigned r = 0; r < R; ++r) {
        double len = t * rho * means[r];
        // An unset edge length (the largest double) times a rate above 1 is
        // infinite; the matrix of the largest finite length is the one meant.
        if (!std::isfinite(len) && !std::isnan(len))
            len = len > 0 ? DBL_MAX : 0.0;
        lengthScratch[r] = len;
    }
    ModelShPtr model = partitionModel->getModel(s);
    model->calcPMatrices(P, lengthScratch.data(), R);
    const unsigned n = model->getNStates();
    for (unsigned r = 0; r < R; ++r) {
        const double* p = P[r][0];
        for (unsigned i = 0; i < n * n; ++i)
            if (!std::isfinite(p[i]))
                throw XLikelihood(modelFormat("The transition probabilities of subset %u for edge length %g (rate "
                                              "category %u) are not finite",
                                              s + 1, t, r + 1));
    }
}

void TreeLikelihood::calcTipTransitionMatrices(unsigned s, double*** T, const std::vector<unsigned>& positions,
                                               double t)
{
    if (!T)
        return;
    calcTransitionMatrices(s, T, t);
    const unsigned R = static_cast<unsigned>(rateMeans[s].size());
    const unsigned n = partitionModel->getNumStatesVect()[s];
    const StateList& list = stateList[s];
    for (unsigned r = 0; r < R; ++r) {
        double* m = T[r][0];
        for (unsigned x = 0; x < n; ++x)
            for (unsigned y = x + 1; y < n; ++y)
                std::swap(m[x * n + y], m[y * n + x]);
        double* missing = m + static_cast<std::size_t>(n) * n;
        for (unsigned x = 0; x < n; ++x)
            missing[x] = 1.0;
        for (std::size_t k = 0; k < positions.size(); ++k) {
            double* row = m + (n + 1 + k) * n;
            const unsigned pos = positions[k];
            const int count = pos < list.size() ? list[pos] : -1;
            if (count < 0 || pos + static_cast<std::size_t>(count) >= list.size())
                throw XLikelihood(modelFormat("An ambiguity code of subset %u has no entry in its state list", s + 1));
            bool any = false;
            for (unsigned x = 0; x < n; ++x)
                row[x] = 0.0;
            for (int c = 0; c < count; ++c) {
                const int a = list[pos + 1 + c];
                if (a < 0 || a >= static_cast<int>(n))
                    continue; // a gap among the members adds nothing
                const double* member = m + static_cast<std::size_t>(a) * n;
                for (unsigned x = 0; x < n; ++x)
                    row[x] += member[x];
                any = true;
            }
            if (!any)
                for (unsigned x = 0; x < n; ++x)
                    row[x] = 1.0;
        }
    }
}

void TreeLikelihood::calcSimTipMatrices(unsigned s, TipData* tip, double t)
{
    double*** T = tip ? tip->getTransposedPMatrices(s) : nullptr;
    if (!T)
        return;
    calcTransitionMatrices(s, T, t);
    const unsigned R = static_cast<unsigned>(rateMeans[s].size());
    const unsigned n = partitionModel->getNumStatesVect()[s];
    for (unsigned r = 0; r < R; ++r) {
        double* m = T[r][0];
        for (unsigned x = 0; x < n; ++x)
            for (unsigned y = x + 1; y < n; ++y)
                std::swap(m[x * n + y], m[y * n + x]);
    }
}

// ---- kernels over whole arrays --------------------------------------------------

#define VELMORA_FOR_EACH_BLOCK(body)                                                                           \
    do {                                                                                                       \
        const unsigned nSubsets_ = static_cast<unsigned>(rateMeans.size());                                    \
        const std::vector<unsigned>& states_ = partitionModel->getNumStatesVect();                             \
        std::size_t off = 0;                                                                                   \
        for (unsigned s = 0; s < nSubsets_; ++s) {                                                             \
            const KernelBlock b = {static_cast<unsigned>(rateMeans[s].size()),                                 \
                                   subsetFirstPattern[s + 1] - subsetFirstPattern[s], states_[s]};             \
            if (b.rates && b.patterns && b.states) {                                                           \
                body;                                                                                          \
            }                                                                                                  \
            off += static_cast<std::size_t>(b.rates) * b.patterns * b.states;                                  \
        }                                                                                                      \
    } while (0)

void TreeLikelihood::calcCLATwoTips(CondLikelihood& D, const TipData& tip1, const TipData& tip2)
{
    VELMORA_FOR_EACH_BLOCK(LikelihoodKernels::twoTips(D.getCLA() + off, tip1.getTransposedPMatrices(s),
                                                      tip1.getStateCodes()[s].data(), tip2.getTransposedPMatrices(s),
                                                      tip2.getStateCodes()[s].data(), b));
    underflowCorrector.resetCLA(D);
}

void TreeLikelihood::calcCLAOneTip(CondLikelihood& D, const TipData& tip, const InternalData& data,
                                   const CondLikelihood& A)
{
    VELMORA_FOR_EACH_BLOCK(LikelihoodKernels::oneTip(D.getCLA() + off, tip.getTransposedPMatrices(s),
                                                     tip.getStateCodes()[s].data(), data.getPMatrices(s),
                                                     A.getCLA() + off, b));
    underflowCorrector.correct(D, A, A, patternCounts, false);
}

void TreeLikelihood::calcCLANoTips(CondLikelihood& D, const InternalData& data1, const CondLikelihood& A,
                                   const InternalData& data2, const CondLikelihood& B)
{
    VELMORA_FOR_EACH_BLOCK(LikelihoodKernels::noTips(D.getCLA() + off, data1.getPMatrices(s), A.getCLA() + off,
                                                     data2.getPMatrices(s), B.getCLA() + off, b));
    underflowCorrector.correct(D, A, B, patternCounts, false);
}

void TreeLikelihood::conditionOnTipChild(CondLikelihood& D, const TipData& tip)
{
    VELMORA_FOR_EACH_BLOCK(LikelihoodKernels::conditionOnTip(D.getCLA() + off, tip.getTransposedPMatrices(s),
                                                             tip.getStateCodes()[s].data(), b));
    underflowCorrector.correct(D, D, D, patternCounts, true);
}

void TreeLikelihood::conditionOnInternalChild(CondLikelihood& D, const InternalData& data, const CondLikelihood& A)
{
    VELMORA_FOR_EACH_BLOCK(LikelihoodKernels::conditionOnInternal(D.getCLA() + off, data.getPMatrices(s),
                                                                  A.getCLA() + off, b));
    underflowCorrector.correct(D, D, A, patternCounts, true);
}

#undef VELMORA_FOR_EACH_BLOCK

// ---- one array ---------------------------------------------------------------------

namespace {

// One neighbour's contribution: a tip (its transposed matrices and codes) or
// an internal node's matrices with the array behind it.
struct Contribution {
    const TipData* tip;
    const InternalData* data;
    const CondLikelihood* cla;
};

} // namespace

void TreeLikelihood::refreshCLA(TreeNode* node, TreeNode* neighbour)
{
    if (node->isTip())
        return;
    CondLikelihoodShPtr Dptr = getCLAForEdge(node, neighbour);
    // An array whose computation fails must not stay in its slot, where it
    // would pass for valid at the next evaluation.
    try {
        CondLikelihood& D = *Dptr;
        const unsigned nSubsets = static_cast<unsigned>(rateMeans.size());

        nodeScratch.clear();
        TreeNode* parent = node->getParent();
        if (neighbour != parent && parent)
            nodeScratch.push_back(parent);
        for (TreeNode* c = node->getLeftChild(); c; c = c->getRightSib())
            if (c != neighbour)
                nodeScratch.push_back(c);

        auto contributionOf = [&](TreeNode* m) -> Contribution {
            Contribution k = {nullptr, nullptr, nullptr};
            const bool isParent = m == parent;
            const double t = isParent ? node->getEdgeLen() : m->getEdgeLen();
            if (m->isTip()) {
                TipData* tip = m->getTipData();
                if (!tip)
                    throw XLikelihood("calcLnL: a tip has no likelihood data; call prepareForLikelihood(tree) first");
                for (unsigned s = 0; s < nSubsets; ++s)
                    calcTipTransitionMatrices(s, tip->getTransposedPMatrices(s), tip->getStateListPos()[s], t);
                k.tip = tip;
                return k;
            }
            InternalData* data = m->getInternalData();
            for (unsigned s = 0; s < nSubsets; ++s)
                calcTransitionMatrices(s, data->getPMatrices(s), t);
            k.data = data;
            // For the parent: node's parental array; for a child: its filial array.
            CondLikelihoodShPtr behind = getExistingCLAForEdge(m, node);
            if (!behind)
                throw XLikelihood("calcLnL: an array needed for the evaluation is missing");
            k.cla = behind.get();
            return k;
        };

        if (nodeScratch.size() < 2)
            throw XLikelihood("calcLnL: every internal node needs at least two neighbours besides the one it looks away "
                              "from");
        const Contribution k1 = contributionOf(nodeScratch[0]);
        const Contribution k2 = contributionOf(nodeScratch[1]);
        if (k1.tip && k2.tip)
            calcCLATwoTips(D, *k1.tip, *k2.tip);
        else if (k1.tip)
            calcCLAOneTip(D, *k1.tip, *k2.data, *k2.cla);
        else if (k2.tip)
            calcCLAOneTip(D, *k2.tip, *k1.data, *k1.cla);
        else
            calcCLANoTips(D, *k1.data, *k1.cla, *k2.data, *k2.cla);
        for (std::size_t i = 2; i < nodeScratch.size(); ++i) {
            const Contribution k = contributionOf(nodeScratch[i]);
            if (k.tip)
                conditionOnTipChild(D, *k.tip);
            else
                conditionOnInternalChild(D, *k.data, *k.cla);
        }
    } catch (...) {
        CondLikelihoodShPtr* slot = (neighbour == node->getParent() || !neighbour || neighbour == node)
                                        ? filialSlotOf(node)
                                        : parentalSlotOf(neighbour);
        if (slot && *slot == Dptr)
            returnSlot(*claPool, slot);
        throw;
    }
}

// ---- harvest -------------------------------------------------------------------------

double TreeLikelihood::harvestEdgeLnL(TreeNode* root, boost::shared_ptr<Tree> tree)
{
    TreeNode* parent = root->getParent();
    refreshCLA(root, parent);
    if (tree->isRooted())
        return harvestLnLFromRootCLA(root);
    return harvestLnLFromInternalEdge(root, parent);
}

double TreeLikelihood::harvestLnLFromRootCLA(TreeNode* node)
{
    return harvestLnLFromInternalEdge(node, nullptr);
}

// With neighbour null, the rooted harvest (frequencies only); with the root
// tip, the tip's rows; otherwise across the internal edge (node, neighbour).
double TreeLikelihood::harvestLnLFromInternalEdge(TreeNode* node, TreeNode* neighbour)
{
    if (storeSiteLikes) {
        siteLikes.clear();
        siteUF.clear();
    }
    const unsigned nSubsets = static_cast<unsigned>(rateMeans.size());
    const std::vector<unsigned>& states = partitionModel->getNumStatesVect();
    CondLikelihoodShPtr Fptr = getExistingCLAForEdge(node, neighbour ? neighbour : node->getParent());
    if (!Fptr)
        throw XLikelihood("calcLnL: the likelihood root's array is missing");
    const CondLikelihood& F = *Fptr;
    const bool tipNeighbour = neighbour && neighbour->isTip();
    const TipData* tip = tipNeighbour ? neighbour->getTipData() : nullptr;
    if (tipNeighbour && !tip)
        throw XLikelihood("calcLnL: the root tip has no likelihood data; call prepareForLikelihood(tree) first");
    CondLikelihoodShPtr Gptr;
    InternalData* ndata = nullptr;
    if (neighbour && !tipNeighbour) {
        Gptr = getExistingCLAForEdge(neighbour, node);
        ndata = neighbour->getInternalData();
        if (!Gptr || !ndata)
            throw XLikelihood("calcLnL: an array needed for the evaluation is missing");
    }
    const double t = node->getEdgeLen();
    const double J = underflowCorrector.getCorrectToValue();
    // The exponents of the two arrays (as getCorrection gives them), read in place.
    const unsigned nPatterns = subsetFirstPattern.empty() ? 0 : subsetFirstPattern.back();
    const bool corrected = underflowCorrector.isOn();
    const int* fUF = corrected && F.getTotalPatterns() >= nPatterns ? F.getUF() : nullptr;
    const int* gUF = corrected && Gptr && Gptr->getTotalPatterns() >= nPatterns ? Gptr->getUF() : nullptr;
    const double lnZero = getEffectiveLnZero();

    double lnL = 0.0;
    bool zero = false;
    // The groups of constantStates are read in pattern order: the one of
    // pattern cursorPattern starts at cursor. Subsets without invariable
    // sites skip theirs unread.
    unsigned cursor = 0, cursorPattern = 0;
    std::size_t off = 0;
    for (unsigned s = 0; s < nSubsets; ++s) {
        const unsigned R = static_cast<unsigned>(rateMeans[s].size());
        const unsigned Q = subsetFirstPattern[s + 1] - subsetFirstPattern[s];
        const unsigned n = states[s];
        const std::size_t blockLen = static_cast<std::size_t>(R) * Q * n;
        const unsigned first = subsetFirstPattern[s];
        ModelShPtr model = partitionModel->getModel(s);
        const std::vector<double>& pi = model->getStateFreqs();
        const std::vector<double>& p = rateProbs[s];
        const bool pinvarModel = model->isPinvarModel();
        const double pinv = pinvarModel ? model->getPinvar() : 0.0;

        // H per pattern, summed over the rates by the harvest kernels.
        harvestScratch.assign(Q, 0.0);
        double* H = harvestScratch.data();
        const double* Fb = F.getCLA() + off;
        const KernelBlock b = {R, Q, n};
        if (R && Q && n) {
            if (tipNeighbour) {
                double*** T = tip->getTransposedPMatrices(s);
                calcTipTransitionMatrices(s, T, tip->getStateListPos()[s], t);
                LikelihoodKernels::harvestTip(H, Fb, pi.data(), T, tip->getStateCodes()[s].data(), p.data(), b);
            } else if (ndata) {
                double*** P = ndata->getPMatrices(s);
                calcTransitionMatrices(s, P, t);
                LikelihoodKernels::harvestEdge(H, Fb, pi.data(), P, Gptr->getCLA() + off, p.data(), b);
            } else {
                LikelihoodKernels::harvestRoot(H, Fb, pi.data(), p.data(), b);
            }
        }

        if (pinvarModel)
            for (; cursorPattern < first; ++cursorPattern)
                cursor += 1 + (cursor < constantStates.size() ? constantStates[cursor] : 0);
        for (unsigned q = 0; q < Q; ++q) {
            const unsigned g = first + q;
            double M = fUF ? static_cast<double>(fUF[g]) : 0.0;
            if (gUF)
                M += static_cast<double>(gUF[g]);
            double L;
            if (!pinvarModel) {
                L = H[q];
            } else {
                const unsigned k = cursor < constantStates.size() ? constantStates[cursor] : 0;
                const unsigned groupAt = cursor + 1;
                cursor += 1 + k;
                ++cursorPattern;
                double d = 0.0;
                for (unsigned i = 0; i < k && groupAt + i < constantStates.size(); ++i) {
                    const unsigned x = constantStates[groupAt + i];
                    if (x < pi.size())
                        d += pi[x];
                }
                if (k == 0 || !(d > 0.0)) {
                    L = (1.0 - pinv) * H[q];
                } else if (M == 0.0) {
                    L = (1.0 - pinv) * H[q] + pinv * d;
                } else {
                    const double a = std::floor(std::log(J / d));
                    if (M > a) {
                        L = (1.0 - pinv) * H[q] * std::exp(a - M) + pinv * d * std::exp(a);
                        M = a;
                    } else {
                        L = (1.0 - pinv) * H[q] + pinv * d * std::exp(M);
                    }
                }
            }
            double site;
            if (L > 0.0 && std::isfinite(L)) {
                site = std::log(L) - M;
            } else if (std::isnan(L)) {
                throw XLikelihood(modelFormat("calcLnL: the likelihood of pattern %u is not a number", g));
            } else {
                // Data impossible under the model (or beyond the range of a
                // double): the effective log of zero, never -inf or NaN.
                site = lnZero;
                zero = true;
            }
            if (storeSiteLikes) {
                siteLikes.push_back(site);
                siteUF.push_back(M);
            }
            if (!zero)
                lnL += patternCounts[g] * site;
        }
        off += blockLen;
    }
    if (zero || !(lnL > lnZero))
        return lnZero;
    if (std::isnan(lnL))
        throw XLikelihood("calcLnL: the log-likelihood is not a number");
    return lnL;
}

} // namespace velmora
