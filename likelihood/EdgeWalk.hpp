#ifndef VELMORA_LIKELIHOOD_EDGEWALK_HPP
#define VELMORA_LIKELIHOOD_EDGEWALK_HPP

#include "likelihood/CondLikelihoodStorage.hpp"
#include "trees/TreeNode.hpp"

#include <utility>
#include <vector>

namespace velmora {

// Where the arrays of an edge live. The array for (node, neighbour) sits at
// node and describes everything on node's side of the edge, looking away from
// neighbour. It is stored on the lower node of the edge: node's filial slot
// when neighbour is node's parent (or null, or node itself), otherwise the
// neighbour's parental slot (in its tip or internal data). Each slot has a
// cache slot beside it for the array that a proposal displaced.
namespace EdgeSlots {

// Null when the node (or the kind of data the slot needs) is missing.
CondLikelihoodShPtr* parental(TreeNode* nd);
CondLikelihoodShPtr* cachedParental(TreeNode* nd);
CondLikelihoodShPtr* filial(TreeNode* nd);
CondLikelihoodShPtr* cachedFilial(TreeNode* nd);

inline bool looksAwayFromParent(TreeNode* node, TreeNode* neighbour)
{
    return neighbour == node->getParent() || !neighbour || neighbour == node;
}

// The slot of the array for (node, neighbour); node must not be null.
inline CondLikelihoodShPtr* forEdge(TreeNode* node, TreeNode* neighbour)
{
    return looksAwayFromParent(node, neighbour) ? filial(node) : parental(neighbour);
}

// The slot that a proposal around a focal node caches for the walk's pair
// (far, near): the array at near looking away from far, which describes the
// focal side of the edge. Null for a tip's side (a tip needs no array).
inline CondLikelihoodShPtr* towardsFocal(TreeNode* far, TreeNode* near)
{
    return near == far->getParent() ? parental(far) : filial(near);
}
inline CondLikelihoodShPtr* cachedTowardsFocal(TreeNode* far, TreeNode* near)
{
    return near == far->getParent() ? cachedParental(far) : cachedFilial(near);
}

// Slot moves. Return: the array goes back to the pool and the slot empties.
// Cache: a valid array moves into the (emptied) cache slot. Restore: the
// valid array goes back to the pool and the cached one becomes valid.
void give(CondLikelihoodStorage& pool, CondLikelihoodShPtr* slot);
void cache(CondLikelihoodStorage& pool, CondLikelihoodShPtr* valid, CondLikelihoodShPtr* cached);
void restore(CondLikelihoodStorage& pool, CondLikelihoodShPtr* valid, CondLikelihoodShPtr* cached);

} // namespace EdgeSlots

// The walk over the edges of a tree directed away from a focal node. It
// yields pairs (far, near), far one step further from the focal node than
// near, so that the array for (far, near) describes the part of the tree
// behind far. A stop predicate pred(far, near) answering true prunes the pair
// and everything behind it; with a predicate that answers true for arrays that
// need no work, the pairs left are exactly those to compute, each listed
// after every pair it depends on in taking order (last first).
class EdgeWalk {
public:
    typedef std::pair<TreeNode*, TreeNode*> Edge;

    // Fills edges(); pred is called as pred(far, near).
    template <class Pred> void collectAway(TreeNode* focal, Pred pred);

    // In construction order; to be taken from the back.
    std::vector<Edge>& edges() { return stack; }

private:
    template <class Pred> void downWalk(TreeNode* start, TreeNode* excluded, Pred& pred);
    static TreeNode* nextSib(TreeNode* nd, TreeNode* excluded)
    {
        TreeNode* s = nd->getRightSib();
        return s && s == excluded ? s->getRightSib() : s;
    }

    // Sized once and reused, so that a walk allocates nothing in a run.
    std::vector<Edge> stack;
    std::vector<TreeNode*> siblings;
};

template <class Pred> void EdgeWalk::collectAway(TreeNode* focal, Pred pred)
{
    stack.clear();
    if (!focal)
        return;
    downWalk(focal->getLeftChild(), nullptr, pred);
    TreeNode* child = focal;
    for (TreeNode* a = child->getParent(); a; a = child->getParent()) {
        if (pred(a, child))
            break;
        stack.push_back(Edge(a, child));
        downWalk(a->getLeftChild(), child, pred);
        child = a;
    }
}

template <class Pred> void EdgeWalk::downWalk(TreeNode* start, TreeNode* excluded, Pred& pred)
{
    siblings.clear();
    TreeNode* cur = start;
    if (cur && cur == excluded)
        cur = cur->getRightSib();
    for (;;) {
        if (!cur) {
            if (siblings.empty())
                break;
            cur = siblings.back();
            siblings.pop_back();
            continue;
        }
        if (pred(cur, cur->getParent())) {
            cur = nextSib(cur, excluded);
            continue;
        }
        stack.push_back(Edge(cur, cur->getParent()));
        if (TreeNode* s = nextSib(cur, excluded))
            siblings.push_back(s);
        cur = cur->getLeftChild();
    }
}

} // namespace velmora

#endif
