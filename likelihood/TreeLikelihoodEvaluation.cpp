// One evaluation of the tree likelihood: what of the arrays on the tree can
// be trusted, the walk that recomputes the others from the likelihood root,
// and the harvest across the root's edge.

#include "likelihood/TreeLikelihood.hpp"

#include "models/ModelFormat.hpp"
#include "models/XLikelihood.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"

namespace velmora {

// ---- the whole-tree check ------------------------------------------------------

// Everything the kernels index is checked, so that a tree that was never
// prepared, was prepared by another likelihood or for other data, or is
// malformed gives an error instead of reading outside an array or from stale
// codes. Answers whether focal (only compared, never followed) is a node of
// the tree.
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
        if (nd->isTip())
            checkTipData(nd, numPatterns);
        else
            checkInternalData(nd);
    }

    // The pool follows the data: arrays too small for them are never handed out.
    if (CondLikelihood::calcLength(claPool->getNumPatterns(), claPool->getNumRates(), claPool->getNumStates()) <
            CondLikelihood::calcLength(numPatterns, rates, states) ||
        CondLikelihood::calcTotalPatterns(claPool->getNumPatterns()) < CondLikelihood::calcTotalPatterns(numPatterns))
        claPool->adoptDimensions(numPatterns, rates, states);
    return focalFound;
}

void TreeLikelihood::checkTipData(const TreeNode* nd, const std::vector<unsigned>& numPatterns) const
{
    const unsigned number = nd->getNodeNumber();
    const TipData* d = nd->getTipData();
    if (!d)
        throw XLikelihood(modelFormat("calcLnL: tip %u has no likelihood data; call prepareForLikelihood(tree) first",
                                      number));
    if (d->getPool() != claPool.get())
        throw XLikelihood(modelFormat("calcLnL: the data on tip %u were made by another likelihood; call "
                                      "prepareForLikelihood(tree) of this one again",
                                      number));
    if (d->getDataStamp() != dataStamp)
        throw XLikelihood(modelFormat(d->getDataStamp() == 0
                                          ? "calcLnL: the data on tip %u were made for a simulation; call "
                                            "prepareForLikelihood(tree) again"
                                          : "calcLnL: the data on tip %u were made for data copied before the current "
                                            "ones; call prepareForLikelihood(tree) again",
                                      number));
    const unsigned nSubsets = partitionModel->getNumSubsets();
    if (d->getNumSubsets() != nSubsets || d->getStateCodes().size() != nSubsets ||
        d->getStateListPos().size() != nSubsets || !d->fitsModel(*partitionModel))
        throw XLikelihood(modelFormat("calcLnL: the data on tip %u were made for another partition model; call "
                                      "prepareForLikelihood(tree) again",
                                      number));
    const std::vector<unsigned>& states = partitionModel->getNumStatesVect();
    const std::vector<unsigned>& rates = partitionModel->getNumRatesVect();
    for (unsigned s = 0; s < nSubsets; ++s) {
        if (d->getStateCodes()[s].size() != numPatterns[s] ||
            d->getNumRows(s) != (states[s] ? d->getStateListPos()[s].size() + states[s] + 1 : 0) ||
            (numPatterns[s] && rates[s] && states[s] && !d->getTransposedPMatrices(s)))
            throw XLikelihood(modelFormat("calcLnL: the data on tip %u do not match the likelihood's data; call "
                                          "prepareForLikelihood(tree) again",
                                          number));
    }
}

void TreeLikelihood::checkInternalData(const TreeNode* nd) const
{
    const InternalData* d = nd->getInternalData();
    if (!d)
        throw XLikelihood("calcLnL: an internal node has no likelihood data; call prepareForLikelihood(tree) first");
    if (d->getPool() != claPool.get())
        throw XLikelihood("calcLnL: the data on an internal node were made by another likelihood; call "
                          "prepareForLikelihood(tree) of this one again");
    if (d->getNumSubsets() != partitionModel->getNumSubsets() || !d->fitsModel(*partitionModel))
        throw XLikelihood("calcLnL: the data on an internal node were made for another partition model; call "
                          "prepareForLikelihood(tree) again");
    if (!nd->getLeftChild()->getRightSib())
        throw XLikelihood("calcLnL: every internal node needs at least two children");
}

// ---- what can be trusted ---------------------------------------------------------

// The arrays hung on the nodes hold no record of the model they were computed
// with: a change of any subset's model (its time stamp), of the models
// themselves or of the subset relative rates since the last evaluation makes
// them all stale. The rate means follow the model as long as the number of
// categories is unchanged (a new number needs new node data). Answers whether
// anything changed.
bool TreeLikelihood::syncWithModels()
{
    const std::vector<ModelShPtr>& models = partitionModel->getModelsVect();
    const std::vector<double>& relRates = partitionModel->getSubsetRelRatesVect();
    const std::size_t nSubsets = models.size();
    bool changed = false;
    if (modelStamps.size() != nSubsets || relRatesSeen.size() != nSubsets) {
        changed = true;
        modelStamps.assign(nSubsets, std::make_pair(static_cast<const Model*>(nullptr), 0u));
        relRatesSeen.assign(nSubsets, 0.0);
    }
    for (std::size_t s = 0; s < nSubsets; ++s) {
        const Model* m = models[s].get();
        const std::pair<const Model*, unsigned> stamp(m, m->getTimeStamp());
        if (stamp != modelStamps[s]) {
            changed = true;
            if (s < rateMeans.size() && rateMeans[s].size() == m->getNGammaRates() &&
                rateProbs[s].size() == rateMeans[s].size())
                models[s]->recalcGammaRatesAndProbs(rateMeans[s], rateProbs[s]);
            modelStamps[s] = stamp;
        }
        const double rr = s < relRates.size() ? relRates[s] : 1.0;
        if (!(rr == relRatesSeen[s])) {
            changed = true;
            relRatesSeen[s] = rr;
        }
    }
    return changed;
}

// In constant time when the tree, the data and the shape of the models are
// those of the last evaluation (edge lengths are the caller's to report);
// otherwise the whole tree is checked and every array on it is recomputed.
// Answers whether the arrays on the tree must all be discarded.
bool TreeLikelihood::prepareEvaluation(const boost::shared_ptr<Tree>& tree)
{
    const bool modelsChanged = syncWithModels();
    bool stale = !treeChecked || checkedTree != tree.get() || checkedTreeAlive.expired() ||
                 checkedStamp != tree->getStructureStamp() || checkedDataStamp != dataStamp;
    // Node data are sized for the numbers of rates and states.
    if (modelsChanged && !stale)
        stale = partitionModel->getNumRatesVect() != checkedRates ||
                partitionModel->getNumStatesVect() != checkedStates;
    if (stale || fullCheckEveryEvaluation) {
        treeChecked = false;
        // A root left from another tree (or from nodes since freed) is only
        // compared, never followed: the evaluation then starts afresh.
        const bool rootInTree = checkTreeForLikelihood(*tree, likelihoodRoot);
        if (!rootInTree || (likelihoodRoot && likelihoodRoot->isTip()))
            setLikelihoodRoot(nullptr);
        else if (likelihoodRoot)
            likelihoodRootNumber = static_cast<int>(likelihoodRoot->getNodeNumber());
        checkedTree = tree.get();
        checkedTreeAlive = tree->weak_from_this();
        if (checkedTreeAlive.expired())
            checkedTreeAlive = tree;
        checkedStamp = tree->getStructureStamp();
        checkedDataStamp = dataStamp;
        checkedRates = partitionModel->getNumRatesVect();
        checkedStates = partitionModel->getNumStatesVect();
        treeChecked = true;
    }
    return stale || modelsChanged;
}

bool TreeLikelihood::noteLocalTopologyChange(boost::shared_ptr<Tree> tree, std::uint64_t before)
{
    if (!tree || noData || !treeChecked || checkedTree != tree.get() || checkedTreeAlive.expired() ||
        checkedStamp != before)
        return false;
    checkedStamp = tree->getStructureStamp();
    return true;
}

// ---- evaluation ----------------------------------------------------------------

double TreeLikelihood::calcLnL(boost::shared_ptr<Tree> tree)
{
    if (!tree)
        throw XLikelihood("calcLnL needs a tree, but None was given");
    if (noData)
        return 0.0;
    const bool discard = prepareEvaluation(tree);
    ++nEvals;
    if (!likelihoodRoot)
        setLikelihoodRoot(discardAllCLAs(tree));
    else if (discard)
        discardAllCLAs(tree);
    return calcLnLChecked(likelihoodRoot, tree);
}

double TreeLikelihood::calcLnLFromNode(TreeNode& node, boost::shared_ptr<Tree> tree)
{
    if (!tree)
        throw XLikelihood("calcLnLFromNode needs a tree, but None was given");
    if (noData)
        return 0.0;
    const TreeNode* top = &node;
    while (top->getParent())
        top = top->getParent();
    if (top != tree->getFirstPreorder())
        throw XLikelihood("calcLnLFromNode: the node does not belong to this tree");
    if (node.isTip())
        throw XLikelihood(modelFormat("calcLnLFromNode: the likelihood root must be an internal node, but tip %u was "
                                      "given",
                                      node.getNodeNumber()));
    if (prepareEvaluation(tree))
        discardAllCLAs(tree);
    return calcLnLChecked(&node, tree);
}

double TreeLikelihood::calcLnLChecked(TreeNode* node, boost::shared_ptr<Tree> tree)
{
    // A rooted tree's root tip carries no data: its likelihood is the
    // subroot's clade, whatever node the walk starts from.
    TreeNode* focal = tree->isRooted() ? tree->getFirstPreorder()->getLeftChild() : node;
    walk.collectAway(focal, [](TreeNode* far, TreeNode* near) { return isValidEdgeCLA(far, near); });
    pending.swap(walk.edges());
    try {
        for (std::size_t i = pending.size(); i-- > 0;) {
            refreshCLA(pending[i].first, pending[i].second);
            ++nCLAsComputed;
        }
        ++nCLAsComputed;
        return harvestEdgeLnL(focal, tree);
    } catch (...) {
        // Nothing this evaluation filled counts as valid: the arrays it
        // computed or was computing go back to the pool, the root's own too,
        // so that a later evaluation computes them again.
        for (const EdgeWalk::Edge& e : pending)
            EdgeSlots::give(*claPool, EdgeSlots::forEdge(e.first, e.second));
        EdgeSlots::give(*claPool, EdgeSlots::filial(focal));
        throw;
    }
}

} // namespace velmora
