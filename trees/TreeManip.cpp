/*
 * Builds trees from nothing and relinks the nodes of an existing one, always through the single
 * Tree it shares. The builders check their arguments, call startBuild to empty the tree, link
 * nodes by hand, and call finishBuild to park the spares left over. Hand-made links bypass the
 * preorder thread, so the builders mark it dirty and rebuild it, whereas deleteLeaf patches it in
 * place. The rearranging methods make their checks before the first relink and then combine Tree's
 * detachSubtree and insertSubtree, so a refused move changes nothing. After relinking, the cached
 * node counts are marked stale.
 */
#include "trees/TreeManip.hpp"

#include "mcmc/TreeLengthDistribution.hpp"
#include "trees/Split.hpp"
#include "trees/XPhylogeny.hpp"

#include <algorithm>
#include <boost/format.hpp>
#include <utility>

namespace velmora {

namespace {

// Works for raw and shared pointers alike, since it only needs a test for null. Callers run it
// before they touch the tree, so a missing argument leaves the tree unchanged.
template <class P> void requireObject(const P& p, const char* what, const char* op)
{
    if (!p)
        throw XPhylogeny(boost::str(boost::format("%s: no %s was given") % op % what));
}

// A null distribution is legal here: it means every edge gets the fallback, which is 1.0 for the
// star and split builders.
double drawOr(const ProbDistShPtr& dist, double fallback)
{
    return dist ? dist->sample() : fallback;
}

// Two clades can stand in one tree when they are disjoint or nested. Unlike
// Split::isCompatible this looks at all words together.
bool cladesCompatible(const Split& a, const Split& b)
{
    // Both splits must have the same number of words, because y is indexed up to x.size(). The
    // split builder ensures this by refusing patterns of unequal length.
    const Split::SplitUnitVector& x = a.getUnits();
    const Split::SplitUnitVector& y = b.getUnits();
    bool overlap = false, xOutsideY = false, yOutsideX = false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        overlap = overlap || (x[i] & y[i]) != 0;
        xOutsideY = xOutsideY || (x[i] & ~y[i]) != 0;
        yOutsideX = yOutsideX || (y[i] & ~x[i]) != 0;
    }
    // {1,2} and {2,3} share 2, while 1 and 3 each lie outside the other set, so all three flags
    // are true and the answer is false. For {2,3} and {1,2,3} nothing of the first lies outside
    // the second, so they nest and the answer is true.
    return !overlap || !xOutsideY || !yOutsideX;
}

const char* const kSplitVectorError = "could not build tree from split vector: ";

// A size from the caller is checked before anything is allocated: a mistyped
// count must not take all the memory of the machine.
void requireBuildableSize(unsigned n, const char* op)
{
    if (n > Split::kMaxTaxa)
        throw XPhylogeny(boost::str(boost::format("%s: a tree of at most %d tips can be built, but %d were requested") %
                                    op % Split::kMaxTaxa % n));
}

} // namespace

// Holds a shared pointer, so the tree lives at least as long as this object. The check here lets
// the other methods use tree without testing it.
TreeManip::TreeManip(TreeShPtr t) : tree(t)
{
    if (!tree)
        throw XPhylogeny("TreeManip needs a tree to work on, but none was given");
}

// Every builder starts from an empty tree. The previous nodes become spares
// for the new tree instead of being freed: a caller (Python in particular) may
// still hold a reference to one, and it must stay valid memory while the tree
// lives.
void TreeManip::startBuild()
{
    // Clearing comes first, so that the nodes it releases are among the spares merged and blanked
    // below.
    tree->clear(false);
    // One range insertion either moves every spare or none, so no node can end
    // up in both lists (and be freed twice) when memory runs out.
    tree->internalStorage.insert(tree->internalStorage.end(), tree->tipStorage.begin(), tree->tipStorage.end());
    tree->tipStorage.clear();
    // Spares put aside by other operations still carry their names, numbers
    // and lengths; a built tree starts from blank nodes.
    for (TreeNode* nd : tree->internalStorage)
        nd->clear();
}

// Spares left over are parked with the tips, so that the internal spare list
// is empty after a build, as if the nodes had been freed and allocated anew.
void TreeManip::finishBuild()
{
    tree->tipStorage.insert(tree->tipStorage.end(), tree->internalStorage.begin(), tree->internalStorage.end());
    tree->internalStorage.clear();
}

// Sets the number only; links and edge length are left for the caller to fill in.
TreeNode* TreeManip::newNode(unsigned number)
{
    TreeNode* nd = tree->getNewNode();
    nd->number = number;
    return nd;
}

// v takes c's place among c's parent's children, and c becomes v's only child.
void TreeManip::replaceByParent(TreeNode* c, TreeNode* v)
{
    // c must have a parent, as p is used unchecked. c's old sibling link is handed to v before it
    // is reset at the end; resetting it earlier would lose the siblings to the right of c. Edge
    // lengths and the preorder thread are not touched.
    TreeNode* p = c->par;
    v->par = p;
    v->rsib = c->rsib;
    if (p->lchild == c) {
        p->lchild = v;
    } else {
        TreeNode* l = p->lchild;
        while (l->rsib != c)
            l = l->rsib;
        l->rsib = v;
    }
    v->lchild = c;
    c->par = v;
    c->rsib = nullptr;
}

void TreeManip::starTree(unsigned n, ProbDistShPtr dist)
{
    // In an unrooted tree the root is itself one of the n tips, so three tips leave two below the
    // subroot. In a rooted tree all n tips hang below it, so two are enough.
    const unsigned minTips = tree->rooted ? 2 : 3;
    if (n < minTips)
        throw XPhylogeny(boost::str(boost::format("a star tree needs at least %d tips, but %d were requested") %
                                    minTips % n));
    requireBuildableSize(n, "starTree");
    startBuild();
    buildStar(n, dist);
    finishBuild();
}

void TreeManip::buildStar(unsigned n, const ProbDistShPtr& dist)
{
    tree->hasEdgeLengths = true;

    // For an unrooted tree with n = 4 the root tip is 0, the subroot is 4 and the loop adds tips
    // 1, 2 and 3, so the children read 3, 2, 1. In a rooted tree the loop starts at 0 instead and
    // adds all n tips.
    TreeNode* root = newNode(tree->rooted ? n : 0);
    root->setEdgeLen(0.0);
    tree->firstPreorder = root;

    TreeNode* sub = newNode(n);
    sub->setEdgeLen(drawOr(dist, 1.0));
    root->lchild = sub;
    sub->par = root;

    // Each tip goes in as the first child, so the children end in descending order.
    for (unsigned i = tree->rooted ? 0 : 1; i < n; ++i) {
        TreeNode* tip = newNode(i);
        tip->setEdgeLen(drawOr(dist, 1.0));
        tip->rsib = sub->lchild;
        tip->par = sub;
        sub->lchild = tip;
    }
    // The links above were set directly, so the thread has to be declared dirty before it is
    // rebuilt.
    tree->preorderDirty = true;
    tree->invalidateNodeCounts();
    tree->refreshPreorder();
}

// Stepwise addition: each new tip goes on an edge chosen uniformly among the
// edges below the root, which makes every labelled topology equally likely.
void TreeManip::growEquiprobTopology(unsigned n, Lot& lot, std::vector<TreeNode*>& lineages)
{
    // Expects n to be at least 2; the callers refuse 1 and skip this for 0. On return lineages
    // holds every node but the root, one for each edge.
    TreeNode* root = newNode(0);
    tree->firstPreorder = root;
    TreeNode* first = newNode(1);
    first->setEdgeLen(1.0);
    root->lchild = first;
    first->par = root;

    lineages.clear();
    // Starting from one edge, each of the n - 2 steps adds two, which gives 2n - 3. The vector
    // therefore never has to grow in the loop.
    lineages.reserve(2 * static_cast<std::size_t>(n) - 3);
    lineages.push_back(first);
    // With n = 4, step 0 has 1 edge to choose from and adds internal node 4 and tip 2; step 1 has
    // 3 edges and adds internal node 5 and tip 3. That makes 1 * 3 = 3 equally likely outcomes and
    // 5 edges at the end.
    for (unsigned step = 0; n > 2 && step < n - 2; ++step) {
        const unsigned k = static_cast<unsigned>(lineages.size());
        TreeNode* c = lineages[lot.sampleUInt(k)];
        TreeNode* v = newNode(n + step);
        v->setEdgeLen(1.0);
        lineages.push_back(v);
        replaceByParent(c, v);
        TreeNode* w = newNode(2 + step);
        w->setEdgeLen(1.0);
        lineages.push_back(w);
        // replaceByParent left c as v's only child without a sibling, so w can be linked straight
        // in as the second child.
        c->rsib = w;
        w->par = v;
    }
    tree->preorderDirty = true;
    tree->invalidateNodeCounts();
    tree->refreshPreorder();
}

void TreeManip::buildEquiprobTree(unsigned n, LotShPtr lot)
{
    requireObject(lot, "random number generator", "buildEquiprobTree");
    if (n == 1)
        throw XPhylogeny("buildEquiprobTree: a tree needs at least 2 tips (or 0 for an empty tree), but 1 was requested");
    requireBuildableSize(n, "buildEquiprobTree");
    startBuild();
    if (n > 0) {
        std::vector<TreeNode*> lineages;
        growEquiprobTopology(n, *lot, lineages);
    }
    finishBuild();
    // The topology was grown with placeholder lengths of 1.0; clearing the flag marks the tree as
    // having no edge lengths of its own.
    tree->hasEdgeLengths = false;
}

void TreeManip::equiprobTree(unsigned n, LotShPtr lot, ProbDistShPtr internalDist, ProbDistShPtr externalDist)
{
    requireObject(lot, "random number generator", "equiprobTree");
    if (n == 1)
        throw XPhylogeny("equiprobTree: a tree needs at least 2 tips (or 0 for an empty tree), but 1 was requested");
    requireBuildableSize(n, "equiprobTree");
    startBuild();
    if (n == 0) {
        finishBuild();
        return;
    }
    std::vector<TreeNode*> lineages;
    growEquiprobTopology(n, *lot, lineages);
    finishBuild();
    // One distribution given alone serves for both kinds of edge. With neither, the lengths of 1.0
    // from the growth step stay.
    if (internalDist || externalDist) {
        if (!internalDist)
            internalDist = externalDist;
        if (!externalDist)
            externalDist = internalDist;
        // The root is not in lineages and gets no draw. With more than two tips the subroot has
        // children, so its edge takes the internal distribution.
        for (TreeNode* nd : lineages)
            nd->setEdgeLen(nd->isTip() ? externalDist->sample() : internalDist->sample());
    }
    tree->hasEdgeLengths = true;
}

void TreeManip::randomTree(unsigned n, LotShPtr lot, ProbDistShPtr dist, bool clock)
{
    requireObject(lot, "random number generator", "randomTree");
    requireObject(dist, "edge length distribution", "randomTree");
    if (n == 1)
        throw XPhylogeny("randomTree: a tree needs at least 2 tips (or 0 for an empty tree), but 1 was requested");
    requireBuildableSize(n, "randomTree");
    startBuild();
    if (n == 0) {
        finishBuild();
        return;
    }
    tree->hasEdgeLengths = true;

    // Under the clock, edges start at zero and gain length only through the shared growth steps;
    // otherwise each edge below the root gets its own draw when its node is made.
    TreeNode* root = newNode(0);
    root->setEdgeLen(0.0);
    tree->firstPreorder = root;
    TreeNode* first = newNode(1);
    first->setEdgeLen(clock ? 0.0 : dist->sample());
    root->lchild = first;
    first->par = root;

    // Unlike in growEquiprobTopology, only tips are listed here, so a new tip always splits a
    // tip's edge and never an internal one.
    std::vector<TreeNode*> lineages(1, first);
    lineages.reserve(n);
    unsigned nextInternal = n;
    unsigned nextTip = 2;
    for (unsigned nTipsNow = 2; nTipsNow < n; ++nTipsNow) {
        const unsigned k = static_cast<unsigned>(lineages.size());
        const unsigned i = lot->sampleUInt(k);
        TreeNode* c = lineages[i];
        TreeNode* v = newNode(nextInternal++);
        v->setEdgeLen(clock ? 0.0 : dist->sample());
        replaceByParent(c, v);
        // The length c has gathered so far belongs above the new fork, so it moves to v and c
        // restarts at zero beside w.
        if (clock) {
            v->setEdgeLen(c->edgeLen);
            c->setEdgeLen(0.0);
        }
        TreeNode* w = newNode(nextTip++);
        w->setEdgeLen(clock ? 0.0 : dist->sample());
        c->rsib = w;
        w->par = v;
        if (clock) {
            // Every lineage grows by the same amount; c's share goes to v, so
            // that c and w start level just below v.
            const double u = dist->sample() / k;
            // j == i is redirected to v because c and w must stay at zero. w is not yet in
            // lineages, so it takes no share in this round.
            for (unsigned j = 0; j < k; ++j) {
                TreeNode* g = (j == i) ? v : lineages[j];
                g->setEdgeLen(g->edgeLen + u);
            }
        }
        lineages.push_back(w);
    }
    // The newest pair of tips still has zero-length edges here. Adding the same amount to every
    // listed tip gives them length and keeps all tips below the root level: with n = 3, a first u
    // of 0.3 and a last one of 0.2, both tips lie 0.3 + 0.2 = 0.5 below the root.
    if (clock) {
        const double u = dist->sample() / n;
        for (TreeNode* g : lineages)
            g->setEdgeLen(g->edgeLen + u);
    }
    tree->preorderDirty = true;
    tree->invalidateNodeCounts();
    tree->refreshPreorder();
    finishBuild();
}

void TreeManip::buildTreeFromSplitVector(const std::vector<std::string>& patterns, ProbDistShPtr dist)
{
    if (patterns.empty())
        throw XPhylogeny("could not build tree from empty split vector");

    // Parse and check everything before the tree is touched.
    const unsigned ntax = static_cast<unsigned>(patterns[0].size());
    // The rooting decides how splits are read: an unrooted one may be given from either side, a
    // rooted one is taken as a clade as it stands.
    const bool rooted = tree->rooted;
    std::vector<std::pair<Split, std::size_t> > splits(patterns.size());
    for (std::size_t k = 0; k < patterns.size(); ++k) {
        if (patterns[k].size() != ntax)
            throw XPhylogeny(boost::str(boost::format("%ssplit %d (%s) has %d taxa, but the first split has %d") %
                                        kSplitVectorError % (k + 1) % patterns[k] % patterns[k].size() % ntax));
        Split& s = splits[k].first;
        // With five taxa in an unrooted tree, a split holding {0,1} is turned into {2,3,4}, the
        // clade that lies below the subroot. Both ways of writing one edge thus end up equal, and
        // the duplicate test can catch them.
        s.createFromPattern(patterns[k]);
        if (!rooted && ntax > 0 && s.isBitSet(0))
            s.invertSplit(); // no split holds the root tip
        // Remembers the position in the caller's list, because sorting loses it and the error
        // messages need it.
        splits[k].second = k;
    }
    // Sorting puts equal splits next to each other, so the duplicate test needs to look only at
    // the last split kept. The build loop relies on the same order.
    std::sort(splits.begin(), splits.end(),
              [](const std::pair<Split, std::size_t>& a, const std::pair<Split, std::size_t>& b) {
                  return a.first < b.first;
              });

    // Taxa below the subroot of the star tree; a split holding all of them, or
    // fewer than two taxa, adds no edge.
    const unsigned nBelow = rooted ? ntax : (ntax > 0 ? ntax - 1 : 0);
    std::vector<bool> trivial(splits.size());
    std::vector<std::size_t> used;
    for (std::size_t k = 0; k < splits.size(); ++k) {
        // In an unrooted tree of five taxa nBelow is 4, so only splits with 2 or 3 taxa are kept.
        // One with 4 would repeat the subroot's own edge.
        const unsigned on = splits[k].first.countOnBits();
        trivial[k] = on < 2 || on >= nBelow;
        if (trivial[k])
            continue;
        if (!used.empty() && splits[used.back()].first.equals(splits[k].first))
            throw XPhylogeny(boost::str(boost::format("%ssplit %d (%s) is the same as split %d (%s)") %
                                        kSplitVectorError % (splits[k].second + 1) % patterns[splits[k].second] %
                                        (splits[used.back()].second + 1) % patterns[splits[used.back()].second]));
        used.push_back(k);
    }
    if (used.empty())
        throw XPhylogeny(std::string(kSplitVectorError) + "it holds no split that defines an internal edge");
    // Every pair is tested before the build starts, because the regrouping below assumes that
    // clades never cross.
    for (std::size_t a = 0; a < used.size(); ++a)
        for (std::size_t b = a + 1; b < used.size(); ++b)
            if (!cladesCompatible(splits[used[a]].first, splits[used[b]].first))
                throw XPhylogeny(boost::str(boost::format("%ssplits %d (%s) and %d (%s) are incompatible") %
                                            kSplitVectorError % (splits[used[a]].second + 1) %
                                            patterns[splits[used[a]].second] % (splits[used[b]].second + 1) %
                                            patterns[splits[used[b]].second]));

    startBuild();
    // A split that survived has at least 2 taxa and fewer than nBelow, so nBelow is at least 3 and
    // the star has enough tips.
    buildStar(ntax, dist);
    TreeNode* sub = tree->firstPreorder->lchild;

    // Smaller clades sort first (a subset is less than its superset), so every
    // clade inside S already has its node when S is placed.
    std::vector<TreeNode*> collected;
    for (std::size_t k = 0; k < splits.size(); ++k) {
        // The draw comes before the triviality test, so trivial splits use up a value too. The
        // number of draws then depends only on the taxa and the patterns, not on which patterns
        // turn out trivial.
        const double len = drawOr(dist, 1.0);
        if (trivial[k])
            continue;
        const Split& s = splits[k].first;
        // The previous round added a node and moved clades, so the splits stored on the nodes must
        // be computed again before they are compared with s.
        tree->recalcAllSplits(ntax);
        collected.clear();
        // Collects the largest clades that lie wholly inside s. After a hit the walk jumps past
        // the whole clade; otherwise its descendants would be collected too and torn out of it. If
        // {2,3} is already grouped, placing {1,2,3} collects tip 1 and the node above 2 and 3.
        for (TreeNode* x = sub->next; x;) {
            if (x->split.subsumedIn(s)) {
                collected.push_back(x);
                x = tree->FindLastPreorderInClade(x)->next;
            } else {
                x = x->next;
            }
        }
        TreeNode* v = tree->getNewNode();
        v->setEdgeLen(len);
        TreeNode* last = nullptr;
        for (TreeNode* c : collected) {
            // Each clade is cut out of its sibling list and appended to v, so the clades keep the
            // order in which the walk met them.
            TreeNode* p = c->par;
            if (p->lchild == c) {
                p->lchild = c->rsib;
            } else {
                TreeNode* l = p->lchild;
                while (l->rsib != c)
                    l = l->rsib;
                l->rsib = c->rsib;
            }
            c->par = v;
            c->rsib = nullptr;
            if (last)
                last->rsib = c;
            else
                v->lchild = c;
            last = c;
        }
        // s leaves out at least one taxon below the subroot, so sub still has a child here and l
        // is not null.
        TreeNode* l = sub->lchild;
        while (l->rsib)
            l = l->rsib;
        l->rsib = v;
        v->par = sub;
        // The next round walks the thread and asks for the last node of clades, so it has to be
        // exact again before then.
        tree->preorderDirty = true;
        tree->refreshPreorder();
    }
    finishBuild();
    tree->invalidateNodeCounts();
    tree->debugCheckTree(false, false, 2);
}

void TreeManip::setRandomEdgeLens(ProbDistShPtr dist)
{
    requireObject(dist, "edge length distribution", "setRandomEdgeLens");
    // The walk starts at the top node, so the root's own length is drawn as well.
    for (TreeNode* nd = tree->getFirstPreorder(); nd; nd = nd->next)
        nd->setEdgeLen(dist->sample());
    tree->hasEdgeLengths = true;
    tree->noteStructureChange();
}

void TreeManip::setRandomInternalExternalEdgeLens(ProbDistShPtr internalDist, ProbDistShPtr externalDist)
{
    requireObject(internalDist, "internal edge length distribution", "setRandomInternalExternalEdgeLens");
    requireObject(externalDist, "external edge length distribution", "setRandomInternalExternalEdgeLens");
    // isTip() alone decides the kind, so a subroot with children draws from the internal
    // distribution here, while setRandomEdgeLensFromTreeLengthDist counts its edge as external.
    for (TreeNode* nd = tree->getFirstPreorder(); nd; nd = nd->next)
        nd->setEdgeLen(nd->isTip() ? externalDist->sample() : internalDist->sample());
    tree->hasEdgeLengths = true;
    tree->noteStructureChange();
}

void TreeManip::setRandomEdgeLensFromTreeLengthDist(boost::shared_ptr<TreeLengthDistribution> tld)
{
    requireObject(tld, "tree length distribution", "setRandomEdgeLensFromTreeLengthDist");
    TreeNode* top = tree->getFirstPreorder();
    // The lengths are handed out by edge kind, so the counts must match the
    // tree's shape exactly before anything is drawn.
    unsigned nExt = 0, nInt = 0;
    // The subroot's edge leads to the root tip and therefore counts as external. With five tips
    // and three internal nodes this gives 4 + 1 = 5 external and 2 internal edges.
    for (TreeNode* nd = top ? top->next : nullptr; nd; nd = nd->next)
        ++((nd->isSubroot() || nd->isTip()) ? nExt : nInt);
    const unsigned nTips = tree->getNTips();
    const unsigned nInternals = tree->getNInternals();
    // Testing nInternals for zero first also keeps the unsigned nInternals - 1 from wrapping
    // around.
    if (nInternals == 0 || nExt != nTips || nInt != nInternals - 1)
        throw XPhylogeny("setRandomEdgeLensFromTreeLengthDist: the tree needs a root tip above a subroot with "
                         "at least one internal node");
    const std::vector<double> v = tld->sample(nTips, nInternals - 1);
    if (v.size() != static_cast<std::size_t>(nTips) + (nInternals - 1))
        throw XPhylogeny(boost::str(boost::format("setRandomEdgeLensFromTreeLengthDist: the tree length "
                                                  "distribution gave %d edge lengths, but %d were needed") %
                                    v.size() % (nTips + nInternals - 1)));
    // The vector holds the external lengths first and the internal ones from index nTips on. For
    // five tips and three internal nodes, ext runs over 0 to 4 and in over 5 and 6.
    std::size_t ext = 0, in = nTips;
    for (TreeNode* nd = top->next; nd; nd = nd->next)
        nd->setEdgeLen((nd->isSubroot() || nd->isTip()) ? v[ext++] : v[in++]);
    tree->hasEdgeLengths = true;
    tree->noteStructureChange();
}

void TreeManip::deleteRandomInternalEdge(LotShPtr lot)
{
    requireObject(lot, "random number generator", "deleteRandomInternalEdge");
    const unsigned nInternals = tree->getNInternals();
    if (nInternals < 2)
        throw XPhylogeny("deleteRandomInternalEdge: the tree has no internal edge to delete");
    // The edge from the subroot to the root tip is not a candidate, which leaves nInternals - 1.
    // With three internal nodes k picks one of two, counted in preorder by the loop below, which
    // skips the subroot in the same way.
    const unsigned k = lot->sampleUInt(nInternals - 1);
    TreeNode* v = nullptr;
    unsigned count = 0;
    for (TreeNode* nd = tree->getFirstPreorder(); nd; nd = nd->next) {
        if (!nd->isTip() && nd->par && !nd->par->isRoot()) {
            if (count == k) {
                v = nd;
                break;
            }
            ++count;
        }
    }
    if (!v)
        throw XPhylogeny("deleteRandomInternalEdge: the tree has no internal edge to delete");
    TreeNode* p = v->par;
    // Taking the first child each time and appending it to p keeps the children in order. They
    // keep their own lengths, and the length of v's edge disappears with v.
    while (TreeNode* c = v->lchild) {
        tree->detachSubtree(c);
        tree->insertSubtree(c, p, true, nullptr);
    }
    // deleteLeaf refuses nodes with children, so v can go only after the loop has emptied it.
    deleteLeaf(v, true);
}

bool TreeManip::isNodeOfTree(const TreeNode* nd)
{
    // Climbs to the topmost ancestor, so a node in a detached subtree ends at that subtree's top
    // and is told apart from the nodes of the tree.
    while (nd->par)
        nd = nd->par;
    return nd == tree->firstPreorder;
}

void TreeManip::addRightChild(TreeNode* parent, TreeNode* child)
{
    requireObject(parent, "parent node", "addRightChild");
    requireObject(child, "child node", "addRightChild");
    if (child->par || child->rsib || child == tree->firstPreorder)
        throw XPhylogeny("addRightChild: the child must be a detached subtree, but it is linked into a tree");
    // A spare can have null links just like a detached subtree, so it passes the test above.
    // Linking one in would leave it both in use and waiting for reuse.
    const auto inStorage = [child](const std::deque<TreeNode*>& d) {
        return std::find(d.begin(), d.end(), child) != d.end();
    };
    if (inStorage(tree->tipStorage) || inStorage(tree->internalStorage))
        throw XPhylogeny("addRightChild: the child is a spare node of the tree, not a detached subtree");
    // This also rules out a parent inside the child's own subtree, which would close a loop.
    if (!isNodeOfTree(parent))
        throw XPhylogeny("addRightChild: the parent is not a node of this tree");
    tree->insertSubtree(child, parent, true, nullptr);
}

void TreeManip::deleteLeaf(TreeNode* x, bool internal)
{
    requireObject(x, "node", "deleteLeaf");
    if (x->lchild)
        throw XPhylogeny("deleteLeaf: the node to delete has children");
    TreeNode* p = x->par;
    if (!p)
        throw XPhylogeny("deleteLeaf: the node to delete has no parent");
    // The thread is patched by hand below, so the prev and next links must be exact before they
    // are read.
    if (tree->preorderDirty)
        tree->refreshPreorder();

    if (p->lchild == x) {
        p->lchild = x->rsib;
    } else {
        TreeNode* l = p->lchild;
        while (l->rsib != x)
            l = l->rsib;
        l->rsib = x->rsib;
    }
    // A leaf takes up exactly one place in the thread, so joining its two neighbours is enough. If
    // nothing follows it, the node before becomes the last in preorder.
    TreeNode* before = x->prev;
    TreeNode* after = x->next;
    if (before)
        before->next = after;
    if (after)
        after->prev = before;
    else
        tree->lastPreorder = before;
    x->par = x->rsib = x->next = x->prev = nullptr;
    if (internal)
        tree->storeInternalNode(x);
    else
        tree->storeTipNode(x);

    // A parent left with one child is spliced out; the child inherits its edge.
    TreeNode* d = p->lchild;
    // The test on p->par spares the top node, whose normal state is to have one child. If x leaves
    // p with no child at all, p stays as a leaf.
    if (d && !d->rsib && p->par) {
        TreeNode* g = p->par;
        // With 0.2 on d and 0.3 on p, d ends with 0.5, so its distance to the nodes above does not
        // change.
        d->setEdgeLen(d->edgeLen + p->edgeLen);
        d->rsib = p->rsib;
        d->par = g;
        if (g->lchild == p) {
            g->lchild = d;
        } else {
            TreeNode* l = g->lchild;
            while (l->rsib != p)
                l = l->rsib;
            l->rsib = d;
        }
        // d is p's only child and so follows it directly in preorder; only the link from before p
        // has to be redirected, and d's next stays valid.
        d->prev = p->prev;
        if (p->prev)
            p->prev->next = d;
        p->lchild = p->par = p->rsib = p->next = p->prev = nullptr;
        tree->storeInternalNode(p);
    }
    tree->invalidateNodeCounts();
}

// True when x lies in the clade of top (x itself included).
static bool inClade(const TreeNode* x, const TreeNode* top)
{
    for (; x; x = x->getParent())
        if (x == top)
            return true;
    return false;
}

// Inserting next to s makes c a child of s's parent. The root tip must keep
// its single child: a second one would turn the tip holding data into an
// internal node.
void TreeManip::checkChildMove(TreeNode* s, TreeNode* c, const char* op)
{
    // This test comes first because the root test below reads s->par.
    if (!s->par)
        throw XPhylogeny(std::string(op) + ": the target node has no parent, so nothing can be placed beside it");
    // Moving c next to a node of its own clade would cut the clade off from the tree and link it
    // to itself.
    if (inClade(s, c))
        throw XPhylogeny(std::string(op) + ": the target node lies inside the clade to be moved");
    if (s->par->isRoot())
        throw XPhylogeny(std::string(op) + ": the root tip must keep a single child");
}

void TreeManip::moveFirstChildBefore(TreeNode* u, TreeNode* s)
{
    // u must have a child and s a parent, which the callers see to. The clade lands directly to
    // the left of s.
    TreeNode* c = u->lchild;
    tree->detachSubtree(c);
    tree->insertSubtree(c, s->par, false, s);
}

void TreeManip::moveLastChildAfter(TreeNode* u, TreeNode* s)
{
    // Mirror image of moveFirstChildBefore: the clade lands directly to the right of s.
    TreeNode* c = u->FindRightmostChild();
    tree->detachSubtree(c);
    tree->insertSubtree(c, s->par, true, s);
}

void TreeManip::lChildToLeftSib(TreeNode* u, TreeNode* s)
{
    tree->checkOwnNode(u, "lChildToLeftSib");
    tree->checkOwnNode(s, "lChildToLeftSib");
    // Two children are required so that u is not left childless. The rule also rejects the root
    // tip as u, since it has a single child.
    if (!u->lchild || !u->lchild->rsib)
        throw XPhylogeny("lChildToLeftSib: the node whose first child is moved must have at least two children");
    checkChildMove(s, u->lchild, "lChildToLeftSib");
    moveFirstChildBefore(u, s);
    tree->invalidateNodeCounts();
}

void TreeManip::rChildToRightSib(TreeNode* u, TreeNode* s)
{
    tree->checkOwnNode(u, "rChildToRightSib");
    tree->checkOwnNode(s, "rChildToRightSib");
    if (!u->lchild || !u->lchild->rsib)
        throw XPhylogeny("rChildToRightSib: the node whose last child is moved must have at least two children");
    checkChildMove(s, u->FindRightmostChild(), "rChildToRightSib");
    moveLastChildAfter(u, s);
    tree->invalidateNodeCounts();
}

void TreeManip::swapSibsWithParentSibs(TreeNode* nd)
{
    tree->checkOwnNode(nd, "swapSibsWithParentSibs");
    TreeNode* p = nd->par;
    TreeNode* g = p ? p->par : nullptr;
    if (!g)
        throw XPhylogeny("swapSibsWithParentSibs: the node has no grandparent");
    // With the root tip as grandparent, nd's siblings would become further
    // children of the root tip.
    if (g->isRoot() && (p->lchild != nd || nd->rsib))
        throw XPhylogeny("swapSibsWithParentSibs: the root tip must keep a single child");
    // Marks the outermost nodes that are to end up under p, with nd standing in where p has no
    // sibling on that side. They are noted before anything moves, because afterwards p's children
    // are a mix of both groups.
    TreeNode* first = g->lchild == p ? nd : g->lchild;
    TreeNode* last = g->FindRightmostChild();
    if (last == p)
        last = nd;
    // With g over (a, p, c) and p over (x, nd, y), the first two loops bring a and c in and make p
    // (x, a, nd, c, y). The last two send x and y out, which leaves g over (x, p, y) and p over
    // (a, nd, c). Order is kept within each group.
    while (g->lchild != p)
        moveFirstChildBefore(g, nd);
    while (p->rsib)
        moveLastChildAfter(g, nd);
    // Passing p twice takes p's own first child and places it beside p, one level up.
    while (p->lchild != first)
        moveFirstChildBefore(p, p);
    while (last->rsib)
        moveLastChildAfter(p, p);
    tree->invalidateNodeCounts();
}

void TreeManip::swapNodes(TreeNode* a, TreeNode* b)
{
    tree->checkOwnNode(a, "swapNodes");
    tree->checkOwnNode(b, "swapNodes");
    if (a == b) {
        tree->invalidateNodeCounts();
        return;
    }
    // Exchanging nested clades would place a node below itself. The test also excludes the
    // subroot, which is an ancestor of every node but the root, so the root tip never gets a new
    // child here.
    if (inClade(b, a) || inClade(a, b))
        throw XPhylogeny("swapNodes: one node is an ancestor of the other");
    // Neither is the top node (that is everyone's ancestor), so both have parents.
    TreeNode* pa = a->par;
    TreeNode* pb = b->par;
    // Neighbours are handled apart because the left sibling of one is the other, so it could not
    // serve as a fixed anchor once both are detached.
    if (a->rsib == b) {
        tree->detachSubtree(a);
        tree->insertSubtree(a, pa, true, b);
    } else if (b->rsib == a) {
        tree->detachSubtree(b);
        tree->insertSubtree(b, pb, true, a);
    } else {
        // Each place is kept as (parent, left sibling); neither anchor is a or
        // b, nor lies inside their clades, so both survive the detachments.
        TreeNode* la = a->FindLeftSib();
        TreeNode* lb = b->FindLeftSib();
        // For children (a, c, b), la is null and lb is c. With both detached only c is left; b
        // goes in first and a after c, which gives (b, c, a).
        tree->detachSubtree(a);
        tree->detachSubtree(b);
        if (la)
            tree->insertSubtree(b, pa, true, la);
        else
            tree->insertSubtree(b, pa, false, nullptr);
        if (lb)
            tree->insertSubtree(a, pb, true, lb);
        else
            tree->insertSubtree(a, pb, false, nullptr);
    }
    tree->invalidateNodeCounts();
}

void TreeManip::moveSubtree(TreeNode* u, TreeNode* s, TreeNode* sib)
{
    tree->checkOwnNode(u, "moveSubtree");
    tree->checkOwnNode(s, "moveSubtree");
    if (!s->par)
        throw XPhylogeny("moveSubtree: the top node cannot be moved");
    // inClade counts the top itself, so this also refuses u == s.
    if (inClade(u, s))
        throw XPhylogeny("moveSubtree: the new parent lies inside the clade to be moved");
    // s is detached before sib is used as the anchor, so sib must be a different node and already
    // sit under u. A null sib makes s the last child.
    if (sib && (sib->par != u || sib == s))
        throw XPhylogeny("moveSubtree: the sibling given must be a child of the new parent other than the moved node");
    if (u->isRoot())
        throw XPhylogeny("moveSubtree: the root tip must keep a single child");
    tree->detachSubtree(s);
    tree->insertSubtree(s, u, true, sib);
    tree->invalidateNodeCounts();
}

} // namespace velmora
