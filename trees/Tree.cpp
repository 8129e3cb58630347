/*
 * Keeps a tree of nodes linked by parent, left child and right sibling, with a preorder thread
 * through next and prev laid over the same nodes. Read backwards from lastPreorder, the thread
 * visits children before their parents. Changes either patch the thread in place, as detachSubtree
 * and insertSubtree do, or set preorderDirty, as rerooting does, and the thread is rebuilt when
 * next asked for. Node counts are cached in a similar way. Unless told to forget them, clear moves
 * the nodes to tip and internal storage, and the destructor frees both linked and stored nodes.
 */
#include "trees/Tree.hpp"

#include <boost/format.hpp>
#include <utility>

namespace velmora {

Tree::Tree()
    : debugOn(false), firstPreorder(nullptr), lastPreorder(nullptr), nTips(0), nInternals(0),
      hasEdgeLengths(false), rooted(false), preorderDirty(false), nodeCountsValid(false),
      numbersFromNames(false), structureStamp(0)
{
    clear(false);
}

// Frees the linked nodes directly instead of storing them first: storing
// allocates, and a destructor must not fail for want of memory.
Tree::~Tree()
{
    if (firstPreorder) {
        if (preorderDirty)
            refreshPreorder();
        // prev is read before the node is deleted. The walk ends by comparing with firstPreorder,
        // because refreshPreorder does not write the prev of the node it starts from.
        TreeNode* nd = lastPreorder;
        while (nd) {
            TreeNode* p = (nd == firstPreorder) ? nullptr : nd->prev;
            delete nd;
            nd = p;
        }
        firstPreorder = lastPreorder = nullptr;
    }
    deleteStoredNodes();
}

// With forget the nodes are unlinked but neither stored nor freed, so another holder must own
// them.
void Tree::clear(bool forget)
{
    noteStructureChange();
    if (firstPreorder) {
        if (preorderDirty)
            refreshPreorder();
        // Postorder: children are cleared before their parents, so each parent is
        // classified while its own links are intact.
        const auto before = [this](TreeNode* nd) { return (nd == firstPreorder) ? nullptr : nd->prev; };
        if (!forget) {
            // Every node is stored before any is cleared, so that running out of
            // memory part way leaves the tree as it was rather than a node both
            // linked and stored (which would be freed twice).
            const std::size_t nTipsStored = tipStorage.size();
            const std::size_t nInternalsStored = internalStorage.size();
            try {
                for (TreeNode* nd = lastPreorder; nd; nd = before(nd))
                    (nd->isTip() ? tipStorage : internalStorage).push_back(nd);
            } catch (...) {
                tipStorage.resize(nTipsStored);
                internalStorage.resize(nInternalsStored);
                throw;
            }
        }
        for (TreeNode* nd = lastPreorder; nd;) {
            TreeNode* p = before(nd);
            nd->clear();
            nd = p;
        }
    }
    // rooted is not reset here, so a rootedness set beforehand survives the clearing.
    firstPreorder = lastPreorder = nullptr;
    nTips = nInternals = 0;
    preorderDirty = true;
    nodeCountsValid = false;
    hasEdgeLengths = false;
    numbersFromNames = false;
    debugOn = false;
}

TreeNode* Tree::getNewNode()
{
    noteStructureChange();
    if (!internalStorage.empty())
        return takeStoredInternalNode();
    return new TreeNode();
}

TreeNode* Tree::takeStoredInternalNode()
{
    TreeNode* nd = internalStorage.back();
    internalStorage.pop_back();
    noteStructureChange();
    nd->lchild = nd->par = nd->rsib = nd->next = nd->prev = nullptr;
    return nd;
}

void Tree::deleteStoredNodes()
{
    noteStructureChange();
    for (TreeNode* nd : internalStorage)
        delete nd;
    internalStorage.clear();
    for (TreeNode* nd : tipStorage)
        delete nd;
    tipStorage.clear();
}

unsigned Tree::GetNInternalsAllocated()
{
    refreshNodeCounts();
    return static_cast<unsigned>(internalStorage.size()) + nInternals;
}

// For a root R whose children are A (with children B and C) and D, the thread is R, A, B, C, D: at
// C the climb finds no right sibling, goes on to A and takes A's sibling D.
void Tree::refreshPreorder(TreeNode* start)
{
    if (!preorderDirty)
        return;
    if (!start)
        start = firstPreorder;
    if (!start)
        return;
    // The nodes threaded are those of start's clade and of its right siblings'
    // clades; climbing to start's parent leaves that set. Every climb passes a
    // node without a right sibling at most once, so the whole pass is linear.
    TreeNode* const outside = start->par;
    TreeNode* s = start;
    while (s) {
        TreeNode* nxt = nullptr;
        bool inside = true;
        if (s->lchild) {
            nxt = s->lchild;
        } else {
            for (TreeNode* a = s; a; a = a->par) {
                // The climb goes on past this point, so that the last node threaded is still
                // joined to the one that follows it, but the walk then stops.
                if (outside && a == outside)
                    inside = false;
                if (a->rsib) {
                    nxt = a->rsib;
                    break;
                }
            }
        }
        s->next = nxt;
        if (nxt)
            nxt->prev = s;
        else
            lastPreorder = s;
        s = inside ? nxt : nullptr;
    }
    // A partial pass leaves the flag set, since the rest of the thread may still be out of date.
    if (start == firstPreorder)
        preorderDirty = false;
}

TreeNode* Tree::getFirstPreorder()
{
    if (preorderDirty)
        refreshPreorder();
    return firstPreorder;
}

TreeNode* Tree::getFirstPostorder()
{
    if (preorderDirty)
        refreshPreorder();
    return lastPreorder;
}

PreorderIterator Tree::preorderBegin()
{
    return PreorderIterator(getFirstPreorder());
}

void Tree::refreshNodeCounts()
{
    if (preorderDirty)
        refreshPreorder();
    nTips = nInternals = 0;
    for (TreeNode* nd = firstPreorder; nd; nd = nd->next) {
        if (nd->isTip())
            ++nTips;
        else
            ++nInternals;
    }
    nodeCountsValid = true;
}

unsigned Tree::getNTips()
{
    if (!firstPreorder)
        return 0;
    if (!nodeCountsValid)
        refreshNodeCounts();
    return nTips;
}

unsigned Tree::getNInternals()
{
    if (!firstPreorder)
        return 0;
    if (!nodeCountsValid)
        refreshNodeCounts();
    return nInternals;
}

unsigned Tree::getNNodes()
{
    if (!firstPreorder)
        return 0;
    if (!nodeCountsValid)
        refreshNodeCounts();
    return nTips + nInternals;
}

unsigned Tree::getNObservables()
{
    if (firstPreorder && !nodeCountsValid)
        refreshNodeCounts();
    return rooted ? nTips - 1 : nTips;
}

// A fully resolved tree of 5 tips has 3 internal nodes if unrooted and 4 if rooted; another count
// is taken as a polytomy. The cached counts are read as they are, so they must be current.
bool Tree::isPolytomous() const
{
    return rooted ? nInternals != nTips - 1 : nInternals != nTips - 2;
}

TreeNode* Tree::findTipByNumber(unsigned n)
{
    for (TreeNode* nd = getFirstPreorder(); nd; nd = nd->next) {
        if (nd->isTip() && nd->number == n)
            return nd;
    }
    return nullptr;
}

unsigned Tree::findTipByName(const std::string& s)
{
    for (TreeNode* nd = getFirstPreorder(); nd; nd = nd->next) {
        if (nd->isTip() && nd->name == s)
            return nd->number;
    }
    return TreeNode::kNoNumber;
}

TreeNode* Tree::FindLastPreorderInClade(TreeNode* s)
{
    while (s->lchild)
        s = s->FindRightmostChild();
    return s;
}

// Cuts s and its clade out of both the links and the thread. With the thread R, A, B, C, D and A
// heading the clade A, B, C, a is R, b is C and c is D, so R is joined to D. The clade keeps its
// inner thread, and the destructor does not reach it until it is inserted again.
void Tree::detachSubtree(TreeNode* s)
{
    if (preorderDirty)
        refreshPreorder();
    TreeNode* p = s->par;
    TreeNode* l = s->FindLeftSib();
    TreeNode* a = s->prev;
    TreeNode* b = FindLastPreorderInClade(s);
    TreeNode* c = b->next;
    noteStructureChange();

    TreeNode* r = s->rsib;
    s->par = nullptr;
    s->rsib = nullptr;
    if (l)
        l->rsib = r;
    else if (p)
        p->lchild = r;

    s->prev = nullptr;
    if (a)
        a->next = c;
    else
        firstPreorder = c;
    b->next = nullptr;
    if (c)
        c->prev = a;
    else
        lastPreorder = a;
    invalidateNodeCounts();
}

// s must head a detached clade whose inner thread is in order, since only its two ends are
// relinked, and sib, if given, must be a child of u. Without sib, s becomes the first or last
// child. A place between two siblings is expressed through the left one: for children A and B,
// left of B means right of A.
void Tree::insertSubtree(TreeNode* s, TreeNode* u, bool toRight, TreeNode* sib)
{
    if (preorderDirty)
        refreshPreorder();
    enum { First, Last, RightOf } where;
    TreeNode* t = nullptr;
    if (!sib) {
        where = toRight ? Last : First;
    } else if (toRight) {
        if (sib->rsib) {
            where = RightOf;
            t = sib;
        } else {
            where = Last;
        }
    } else if (sib == u->lchild) {
        where = First;
    } else {
        where = RightOf;
        t = sib->FindLeftSib();
    }

    TreeNode* b = FindLastPreorderInClade(s);
    noteStructureChange();
    // The links of u are copied into s and b before u is pointed at s; afterwards its old child
    // and successor would be lost.
    if (where == First) {
        s->rsib = u->lchild;
        s->par = u;
        s->prev = u;
        b->next = u->next;
        if (b->next)
            b->next->prev = b;
        else
            lastPreorder = b;
        u->lchild = s;
        u->next = s;
    } else if (where == Last) {
        // f must be found before s is linked in, or the descent would end inside s's own clade. If
        // u has no children, f is u itself.
        TreeNode* f = FindLastPreorderInClade(u);
        TreeNode* g = f->next;
        TreeNode* oldLast = u->FindRightmostChild();
        s->rsib = nullptr;
        s->par = u;
        s->prev = f;
        b->next = g;
        f->next = s;
        if (g)
            g->prev = b;
        else
            lastPreorder = b;
        if (oldLast)
            oldLast->rsib = s;
        else
            u->lchild = s;
    } else {
        TreeNode* f = FindLastPreorderInClade(t);
        TreeNode* g = f->next;
        s->rsib = t->rsib;
        s->par = u;
        s->prev = f;
        b->next = g;
        f->next = s;
        t->rsib = s;
        if (g)
            g->prev = b;
        else
            lastPreorder = b;
    }
    invalidateNodeCounts();
}

// Climbs to the top of the node's own tree, so a node in a detached clade is refused, and so is a
// node given to an empty tree.
void Tree::checkOwnNode(const TreeNode* nd, const char* what) const
{
    if (!nd)
        throw XPhylogeny(std::string(what) + ": no node was given");
    const TreeNode* top = nd;
    while (top->par)
        top = top->par;
    if (top != firstPreorder)
        throw XPhylogeny(std::string(what) + ": the node given does not belong to this tree");
}

// Reverses the path from t to the top one step at a time; every edge keeps its
// length, stored afterwards on its new lower node. The caller guarantees that
// the walk ends (t reaches the top and then passes stop).
template <class Stop> void Tree::rerootAlongPath(TreeNode* t, Stop stop)
{
    // t rises one level per step, while moved is the lower end of the chain of former ancestors
    // hanging below it. The former parent p becomes the last child of moved and then takes over
    // that role.
    TreeNode* moved = t;
    while (!stop(t)) {
        TreeNode* p = t->par;
        TreeNode* g = p->par;
        // If t has length 1 and p has 2, p hangs below t with 1 afterwards and t carries 2 on the
        // edge to g, ready for the next step.
        if (hasEdgeLengths)
            std::swap(p->edgeLen, t->edgeLen);

        TreeNode* tl = t->FindLeftSib();
        TreeNode* tr = t->rsib;
        if (tl)
            tl->rsib = tr;
        else
            p->lchild = tr;

        if (!g) {
            t->par = nullptr;
            t->rsib = nullptr;
        } else {
            // t takes p's place among the children of g, so p's left sibling has to be found while
            // p is still linked there.
            TreeNode* pl = p->FindLeftSib();
            t->rsib = p->rsib;
            t->par = g;
            if (pl)
                pl->rsib = t;
            else
                g->lchild = t;
        }
        p->par = moved;
        p->rsib = nullptr;
        TreeNode* last = moved->FindRightmostChild();
        if (last)
            last->rsib = p;
        else
            moved->lchild = p;
        moved = p;
        preorderDirty = true;
        noteStructureChange();
    }
    firstPreorder = t;
    t->prev = nullptr;
}

// The checks before the walk ensure that t has a parent if it is not yet the root; without one the
// loop would dereference null. A t that is already the root skips the loop.
void Tree::rerootAtThisTip(TreeNode* t)
{
    checkOwnNode(t, "rerootAtThisTip");
    if (!t->isRoot()) {
        if (t->lchild)
            throw XPhylogeny("rerootAtThisTip: the node given is an internal node, not a tip");
        if (!t->par)
            throw XPhylogeny("rerootAtThisTip: a tree of a single node cannot be rerooted");
    }
    rerootAlongPath(t, [](const TreeNode* nd) { return nd->isRoot(); });
}

void Tree::rerootAtThisInternal(TreeNode* v)
{
    checkOwnNode(v, "rerootAtThisInternal");
    if (!v->isInternalRoot()) {
        if (!v->lchild)
            throw XPhylogeny("rerootAtThisInternal: the node given is a tip, not an internal node");
        if (!v->par)
            throw XPhylogeny("rerootAtThisInternal: the node given is the root tip, not an internal node");
    }
    rerootAlongPath(v, [](const TreeNode* nd) { return nd->isInternalRoot(); });
}

// If several tips carry n, the first in preorder is taken.
void Tree::rerootAtTip(unsigned n)
{
    TreeNode* t = findTipByNumber(n);
    if (!t)
        throw XPhylogeny(boost::str(boost::format("there is no tip node having number %d") % n));
    rerootAtThisTip(t);
}

} // namespace velmora
