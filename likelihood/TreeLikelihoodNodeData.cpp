// The node data of the tree likelihood: tip and internal data made for the
// likelihood or a simulation and hung on a tree's nodes.

#include "likelihood/TreeLikelihood.hpp"

#include "models/ModelFormat.hpp"
#include "models/XLikelihood.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"

#include <map>

namespace velmora {

// Makes the data the tree's nodes carry and keeps them in step with the copied patterns, the
// partition model and the array pool of this likelihood. Preparing a tree checks everything that
// can be refused, then walks it in preorder, giving each tip the codes of its own row of the
// patterns and each internal node new data. Objects are handed to nodes together with the matching
// delete function. Evaluation later accepts a tip only if its pool, data stamp and dimensions
// agree, so newly copied data call for a new preparation. A simulation keeps node data that
// already fit the models.
TipData* TreeLikelihood::allocateTipData(unsigned row)
{
    checkDataFitModel("allocateTipData");
    const unsigned nSubsets = partitionModel->getNumSubsets();
    const std::vector<unsigned> states = partitionModel->getNumStatesVect();
    // The row is bounded only when there are patterns to index; without data the tip gets empty
    // code vectors for any row.
    if (!patterns.empty() && row >= nTaxa)
        throw XLikelihood(modelFormat("Tip number %u is not below the number of taxa in the data (%u)", row, nTaxa));
    TipData::PositionsVect positions(nSubsets);
    TipData::CodesVect codes(nSubsets);
    std::vector<std::map<signed char, signed char> > seen(nSubsets);
    for (const PatternVect& p : patterns) {
        const unsigned s = static_cast<unsigned>(p[0]);
        if (s >= nSubsets)
            throw XLikelihood(modelFormat("A pattern names subset %u, but the partition model has %u subsets", s + 1,
                                          nSubsets));
        const int n = static_cast<int>(states[s]);
        const int g = p[row + 1];
        // Codes 0 to n are used as they stand, with a negative code read as missing: for n = 4, -1
        // is stored as 4.
        if (g <= n) {
            codes[s].push_back(static_cast<signed char>(g < 0 ? n : g));
            continue;
        }
        // Ambiguity codes are renumbered per subset from n + 1 in order of first appearance, so
        // the tip needs rows only for those it shows. For n = 4, the codes 7, 5, 7 become 5, 6, 5,
        // and positions receives the state list offsets of 7 and then 5. Local code c therefore
        // belongs to positions entry c - n - 1.
        auto it = seen[s].find(static_cast<signed char>(g));
        if (it == seen[s].end()) {
            const int local = n + 1 + static_cast<int>(seen[s].size());
            if (local > 127)
                throw XLikelihood(modelFormat("Taxon %u shows more ambiguity codes in subset %u than can be told apart",
                                              row + 1, s + 1));
            if (s >= stateListPos.size() || static_cast<std::size_t>(g) >= stateListPos[s].size())
                throw XLikelihood(modelFormat("State code %d of taxon %u has no entry in the state list of subset %u",
                                              g, row + 1, s + 1));
            it = seen[s].insert(std::make_pair(static_cast<signed char>(g), static_cast<signed char>(local))).first;
            positions[s].push_back(stateListPos[s][g]);
        }
        codes[s].push_back(it->second);
    }
    TipData* d = new TipData(*partitionModel, positions, codes, claPool);
    // checkTipData compares this stamp with the current one and refuses the tip once other data
    // have been copied.
    d->setDataSource(dataStamp, row);
    return d;
}

InternalData* TreeLikelihood::allocateInternalData()
{
    return new InternalData(*partitionModel, claPool);
}

// Passed to setTipData beside each new object, so that whoever releases the node's data needs no
// knowledge of how they were allocated.
void TreeLikelihood::deleteTipData(TipData* d)
{
    delete d;
}

void TreeLikelihood::deleteInternalData(InternalData* d)
{
    delete d;
}

void TreeLikelihood::checkTipRows(boost::shared_ptr<Tree> tree) const
{
    if (patterns.empty())
        return;
    TreeNode* nd = tree->getFirstPreorder();
    // The root tip of a rooted tree carries no data, so its number need not name a taxon.
    if (nd && tree->isRooted())
        nd = nd->getNextPreorder();
    for (; nd; nd = nd->getNextPreorder())
        if (nd->isTip() && nd->getNodeNumber() >= nTaxa)
            throw XLikelihood(modelFormat("Tip number %u is not below the number of taxa in the data (%u)",
                                          nd->getNodeNumber(), nTaxa));
}

void TreeLikelihood::checkDataFitModel(const char* who) const
{
    if (patterns.empty())
        return;
    const std::vector<unsigned>& states = partitionModel->getNumStatesVect();
    // A model changed to another number of states would give the stored codes another meaning:
    // code 4 is missing for four states but an ordinary state for twenty.
    if (states == dataNumStates)
        return;
    if (states.size() != dataNumStates.size())
        throw XLikelihood(modelFormat("%s: the data were copied for %u subsets, but the partition model now has %u; "
                                      "copy the data again",
                                      who, static_cast<unsigned>(dataNumStates.size()),
                                      static_cast<unsigned>(states.size())));
    unsigned s = 0;
    // The loop needs no bound: the vectors have equal length here and are known to differ, so some
    // entry stops it.
    while (states[s] == dataNumStates[s])
        ++s;
    throw XLikelihood(modelFormat("%s: the data of subset %u were copied for a model with %u states, but its model "
                                  "now has %u; copy the data again",
                                  who, s + 1, dataNumStates[s], states[s]));
}

void TreeLikelihood::prepareForLikelihood(boost::shared_ptr<Tree> tree)
{
    if (!tree)
        throw XLikelihood("prepareForLikelihood needs a tree, but None was given");
    if (noData)
        return;
    // The model and every tip are checked before any node's data are replaced.
    checkDataFitModel("prepareForLikelihood");
    // Run ahead of the loop below because allocateTipData would find a bad row only after earlier
    // nodes had lost their old data.
    checkTipRows(tree);
    recalcRelativeRates();
    // Whoever evaluates this tree next (this likelihood or another) checks it whole.
    tree->noteStructureChange();
    TreeNode* nd = tree->getFirstPreorder();
    if (nd && tree->isRooted())
        nd = nd->getNextPreorder();
    for (; nd; nd = nd->getNextPreorder()) {
        if (nd->isTip())
            nd->setTipData(allocateTipData(nd->getNodeNumber()), &TreeLikelihood::deleteTipData);
        else
            nd->setInternalData(allocateInternalData(), &TreeLikelihood::deleteInternalData);
    }
    // With no likelihood root kept, the next calcLnL chooses one afresh and discards all arrays on
    // the tree.
    setLikelihoodRoot(nullptr);
}

void TreeLikelihood::prepareForSimulation(boost::shared_ptr<Tree> tree)
{
    if (!tree)
        throw XLikelihood("prepareForSimulation needs a tree, but None was given");
    TreeNode* first = tree->getFirstPreorder();
    if (!first)
        return;
    // Data already hung are kept only when every node has data sized for the
    // models as they are now; a simulation would write past smaller ones.
    bool fit = true;
    // A single node without fitting data is enough to replace the data of all nodes. Unlike
    // prepareForLikelihood, this walk includes the root tip of a rooted tree.
    for (const TreeNode* nd = first; nd && fit; nd = nd->getNextPreorder())
        fit = nodeDataFitModel(nd);
    if (fit)
        return;
    recalcRelativeRates();
    tree->noteStructureChange();
    for (TreeNode* nd = first; nd; nd = nd->getNextPreorder()) {
        // These tips get no codes and no setDataSource call, so they serve a simulation but not
        // calcLnL.
        if (nd->isTip())
            nd->setTipData(new TipData(*partitionModel, claPool), &TreeLikelihood::deleteTipData);
        else
            nd->setInternalData(allocateInternalData(), &TreeLikelihood::deleteInternalData);
    }
}

bool TreeLikelihood::nodeDataFitModel(const TreeNode* nd) const
{
    // A node without data counts as unfit, which is how a tree never prepared gets its first data.
    if (nd->isTip())
        return nd->getTipData() && nd->getTipData()->fitsModel(*partitionModel);
    return nd->getInternalData() && nd->getInternalData()->fitsModel(*partitionModel);
}

void TreeLikelihood::addOrphanTip(boost::shared_ptr<Tree> tree, unsigned row, std::string name)
{
    if (!tree)
        throw XLikelihood("addOrphanTip needs a tree, but None was given");
    // Allocated before the node exists, so a row that is out of range throws with no node made and
    // the tree untouched.
    TipData* d = allocateTipData(row);
    TreeNode* nd = new TreeNode();
    nd->setTipData(d, &TreeLikelihood::deleteTipData);
    nd->setNodeNumber(row);
    nd->setNodeName(name);
    tree->storeTipNode(nd);
}

void TreeLikelihood::addDecoratedInternalNode(boost::shared_ptr<Tree> tree, unsigned number)
{
    if (!tree)
        throw XLikelihood("addDecoratedInternalNode needs a tree, but None was given");
    InternalData* d = allocateInternalData();
    TreeNode* nd = new TreeNode();
    nd->setNodeNumber(number);
    nd->setInternalData(d, &TreeLikelihood::deleteInternalData);
    tree->storeInternalNode(nd);
}

// Data another likelihood made are replaced too: their arrays come from
// another pool and may have other dimensions.
// A node taken from the tree's spares may carry data made for another
// likelihood or for models since given other numbers of rates or states.
void TreeLikelihood::prepareNodeInternalData(TreeNode* node)
{
    // A null node is ignored, and data that pass all three tests are kept.
    if (node && (!node->getInternalData() || node->getInternalData()->getPool() != claPool.get() ||
                 !node->getInternalData()->fitsModel(*partitionModel)))
        node->setInternalData(allocateInternalData(), &TreeLikelihood::deleteInternalData);
}
} // namespace velmora
