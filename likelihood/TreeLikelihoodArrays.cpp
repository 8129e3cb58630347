// The arrays hung on the nodes: which slot holds the array of an edge, and
// the caching, restoring and discarding that the moves use around a proposal.

#include "likelihood/TreeLikelihood.hpp"

#include "models/XLikelihood.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"

namespace velmora {

// Validity is nothing more than a filled slot; there is no separate dirty flag. A null node or a
// tip counts as valid because there is nothing to compute for it: refreshCLA returns at once for a
// tip.
bool TreeLikelihood::isValidEdgeCLA(TreeNode* node, TreeNode* neighbour)
{
    if (!node || node->isTip())
        return true;
    CondLikelihoodShPtr* slot = EdgeSlots::forEdge(node, neighbour);
    return slot && *slot;
}

// Never takes an array from the pool: an empty result means the array is missing, and refreshCLA
// and the harvest turn that into an exception.
CondLikelihoodShPtr TreeLikelihood::getExistingCLAForEdge(TreeNode* node, TreeNode* neighbour) const
{
    if (!node)
        return CondLikelihoodShPtr();
    CondLikelihoodShPtr* slot = EdgeSlots::forEdge(node, neighbour);
    return slot ? *slot : CondLikelihoodShPtr();
}

CondLikelihoodShPtr TreeLikelihood::getCLAForEdge(TreeNode* node, TreeNode* neighbour)
{
    if (!node)
        throw XLikelihood("getCLAForEdge needs a node");
    CondLikelihoodShPtr* slot = EdgeSlots::forEdge(node, neighbour);
    if (!slot)
        throw XLikelihood("getCLAForEdge: the node has no likelihood data for this edge");
    // The array taken from the pool holds no computed values yet, but from here on isValidEdgeCLA
    // answers true for this edge. The caller must fill it or empty the slot again, as refreshCLA
    // does when its computation throws.
    if (!*slot)
        *slot = claPool->getCondLikelihood();
    return *slot;
}

// ---- caching, restoring and discarding ------------------------------------------

bool TreeLikelihood::invalidateEdgeCLA(TreeNode* far, TreeNode* near)
{
    // With its live slot emptied into the cached one, the edge no longer passes for valid, so its
    // array is due for recomputation while the old one stays available to restoreEdgeCLA.
    EdgeSlots::cache(*claPool, EdgeSlots::towardsFocal(far, near), EdgeSlots::cachedTowardsFocal(far, near));
    return false;
}

bool TreeLikelihood::restoreEdgeCLA(TreeNode* far, TreeNode* near)
{
    // Names the same pair of slots as invalidateEdgeCLA, so a restoring walk undoes an
    // invalidating one only if it starts from the same node.
    EdgeSlots::restore(*claPool, EdgeSlots::towardsFocal(far, near), EdgeSlots::cachedTowardsFocal(far, near));
    return false;
}

void TreeLikelihood::invalidateAwayFromNode(TreeNode& node)
{
    if (noData)
        return;
    walk.collectAway(&node, [this](TreeNode* far, TreeNode* near) { return invalidateEdgeCLA(far, near); });
    // The walk object is shared by these methods, so its edge list is emptied after use and keeps
    // no node pointers while the tree changes.
    walk.edges().clear();
}

void TreeLikelihood::restoreCachedCLAsAwayFromNode(TreeNode* node)
{
    if (noData || !node)
        return;
    walk.collectAway(node, [this](TreeNode* far, TreeNode* near) { return restoreEdgeCLA(far, near); });
    walk.edges().clear();
}

void TreeLikelihood::discardCachedCLAsAwayFromNode(TreeNode* node)
{
    if (noData || !node)
        return;
    // Unlike the restoring walk, which handles one slot pair per edge, this one empties both
    // cached slots of each far node.
    walk.collectAway(node, [this](TreeNode* far, TreeNode* near) { return discardNodeCachedCLAs(far, near); });
    walk.edges().clear();
}

// The walk away from the node (invalidateAwayFromNode), which comes first,
// has cached the node's filial array already: a second caching must keep it.
bool TreeLikelihood::cacheNodeCLAs(TreeNode* node, TreeNode*)
{
    if (noData || !node)
        return false;
    EdgeSlots::cache(*claPool, EdgeSlots::parental(node), EdgeSlots::cachedParental(node));
    EdgeSlots::cacheIfValid(*claPool, EdgeSlots::filial(node), EdgeSlots::cachedFilial(node));
    return false;
}

bool TreeLikelihood::restoreNodeParentalCLA(TreeNode* node, TreeNode*)
{
    if (noData || !node)
        return false;
    // Only the parental array comes back here; the filial one was cached by the walk away from the
    // node, so restoreCachedCLAsAwayFromNode has to bring it back.
    EdgeSlots::restore(*claPool, EdgeSlots::parental(node), EdgeSlots::cachedParental(node));
    return false;
}

bool TreeLikelihood::discardNodeCachedCLAs(TreeNode* node, TreeNode*)
{
    if (noData || !node)
        return false;
    // The live slots are left alone, so the arrays computed for the new state stay in use.
    EdgeSlots::give(*claPool, EdgeSlots::cachedParental(node));
    EdgeSlots::give(*claPool, EdgeSlots::cachedFilial(node));
    return false;
}

// By the data the node holds, not by its links: a node taken out of the tree
// (a spare) has no children, yet keeps the arrays of its internal data.
bool TreeLikelihood::discardNodeCLAs(TreeNode* node, TreeNode*)
{
    if (noData || !node)
        return false;
    if (TipData* t = node->getTipData()) {
        EdgeSlots::give(*claPool, &t->parentalSlot());
        EdgeSlots::give(*claPool, &t->cachedParentalSlot());
    }
    // Tested independently of the tip data, so a node holding both kinds gives up the arrays of
    // both.
    if (InternalData* d = node->getInternalData()) {
        EdgeSlots::give(*claPool, &d->parentalSlot());
        EdgeSlots::give(*claPool, &d->cachedParentalSlot());
        EdgeSlots::give(*claPool, &d->filialSlot());
        EdgeSlots::give(*claPool, &d->cachedFilialSlot());
    }
    return false;
}

TreeNode* TreeLikelihood::discardAllCLAs(boost::shared_ptr<Tree> tree)
{
    if (!tree)
        throw XLikelihood("discardAllCLAs needs a tree, but None was given");
    TreeNode* first = tree->getFirstPreorder();
    // Preorder starts at the root tip, so the second node is its child, the subroot. It is
    // returned even when noData skips the discarding.
    TreeNode* node = first ? first->getNextPreorder() : nullptr;
    if (!node)
        throw XLikelihood("The tree has no subroot: it needs a root tip with one child");
    if (!noData) {
        walk.collectAway(node, [this](TreeNode* far, TreeNode* near) { return discardNodeCLAs(far, near); });
        walk.edges().clear();
        // The walk hands over the far node of each edge, so its starting node needs a call of its
        // own.
        discardNodeCLAs(node, nullptr);
    }
    return node;
}

// True means some node still holds a cached array. Only nodes linked into the tree are visited, so
// a spare's arrays go unnoticed.
bool TreeLikelihood::debugCheckForUncachedCLAs(boost::shared_ptr<Tree> tree) const
{
    if (!tree)
        throw XLikelihood("debugCheckForUncachedCLAs needs a tree, but None was given");
    for (TreeNode* nd = tree->getFirstPreorder(); nd; nd = nd->getNextPreorder()) {
        CondLikelihoodShPtr* p = EdgeSlots::cachedParental(nd);
        CondLikelihoodShPtr* f = EdgeSlots::cachedFilial(nd);
        // The pointer is null where a node has no such slot, and the slot itself may be empty;
        // both are tested before an array counts as present.
        if ((p && *p) || (f && *f))
            return true;
    }
    return false;
}

} // namespace velmora
