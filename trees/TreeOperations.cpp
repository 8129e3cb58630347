// Whole-tree operations of Tree: edge lengths, heights, splits and the tree
// identity, Robinson-Foulds distance, ladderizing, renaming and debug listings.
#include "trees/Tree.hpp"

#include <algorithm>
#include <boost/format.hpp>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <utility>

namespace velmora {

namespace {
const char* const kNoEdgeLengths = "no edge lengths were specified for this tree";
}

void Tree::requireEdgeLens() const
{
    if (!hasEdgeLengths)
        throw XPhylogeny(kNoEdgeLengths);
}

// Splices out internal nodes with a single child: the child takes its parent's place among the
// siblings, and the removed node goes to storage. The root tip also has one child but does not
// count as internal. Returns the number of nodes removed.
unsigned Tree::deroot()
{
    // Collected first, because splicing changes the links the walk depends on.
    std::vector<TreeNode*> single;
    TreeNode* first = getFirstPreorder();
    for (TreeNode* nd = first ? first->next : nullptr; nd; nd = nd->next) {
        if (nd->isInternal() && nd->lchild && !nd->lchild->rsib)
            single.push_back(nd);
    }
    for (TreeNode* v : single) {
        TreeNode* c = v->lchild;
        TreeNode* p = v->par;
        // Looked up while v is still in the parent's list. Null means v was leftmost, and then the
        // parent's lchild has to point at c.
        TreeNode* l = v->FindLeftSib();
        c->par = p;
        c->rsib = v->rsib;
        if (l)
            l->rsib = c;
        else
            p->lchild = c;
        v->lchild = v->par = v->rsib = v->next = v->prev = nullptr;
        storeInternalNode(v);
    }
    if (!single.empty()) {
        preorderDirty = true;
        nodeCountsValid = false;
        noteStructureChange();
    }
    debugCheckTree(false, false, 2);
    return static_cast<unsigned>(single.size());
}

// The root tip of a rooted tree is not an observed tip: names never apply to it.
static bool isObservedTip(const TreeNode* nd, const TreeNode* top, bool rooted)
{
    return nd->isNumberedTip() && !(rooted && nd == top);
}

// Uses each tip's number as an index into names, so names must be in number order. A rooted tree
// with 5 tips needs 4 names, as its root tip takes none.
void Tree::rectifyNames(const std::vector<std::string>& names)
{
    const unsigned nt = getNTips();
    const unsigned expected = rooted ? nt - 1 : nt;
    if (names.size() != expected)
        throw XPhylogeny(boost::str(boost::format("number of names (%d) not equal to the number of tips (%d)") %
                                    names.size() % expected));
    TreeNode* top = getFirstPreorder();
    for (TreeNode* nd = top; nd; nd = nd->next) {
        if (!isObservedTip(nd, top, rooted))
            continue;
        if (nd->number >= names.size())
            throw XPhylogeny("node number (" + std::to_string(nd->number) + ") out of range");
        nd->name = names[nd->number];
    }
}

// The reverse of rectifyNames: a tip's name is looked up and its position becomes the number, so
// with names A, B, C the tip C gets 2. If a name is listed twice, the first position counts.
void Tree::rectifyNumbers(const std::vector<std::string>& names)
{
    const unsigned nt = getNTips();
    const unsigned expected = rooted ? nt - 1 : nt;
    if (names.size() != expected)
        throw XPhylogeny("number of names must equal number of observable tips");
    TreeNode* top = getFirstPreorder();
    for (TreeNode* nd = top; nd; nd = nd->next) {
        if (!isObservedTip(nd, top, rooted))
            continue;
        auto it = std::find(names.begin(), names.end(), nd->name);
        if (it == names.end())
            throw XPhylogeny("node name (" + nd->name + ") not found in supplied list of names");
        if (nd->number != static_cast<unsigned>(it - names.begin()))
            noteStructureChange(); // a tip's data belong to its number
        nd->number = static_cast<unsigned>(it - names.begin());
    }
}

double Tree::edgeLenSum()
{
    requireEdgeLens();
    double sum = 0.0;
    TreeNode* top = getFirstPreorder();
    for (TreeNode* nd = top ? top->next : nullptr; nd; nd = nd->next)
        sum += nd->edgeLen;
    return sum;
}

// Values come in preorder without the top, the order in which replaceEdgeLens takes them back.
std::vector<double> Tree::edgeLens()
{
    requireEdgeLens();
    std::vector<double> v;
    TreeNode* top = getFirstPreorder();
    for (TreeNode* nd = top ? top->next : nullptr; nd; nd = nd->next)
        v.push_back(nd->edgeLen);
    return v;
}

// setEdgeLen only raises values below 1e-12, and a comparison with NaN is false, so NaN and plus
// infinity would get through it. Finite negative values pass here and end up as 1e-12.
void Tree::checkEdgeLen(double x, const char* op)
{
    if (!std::isfinite(x))
        throw XPhylogeny(boost::str(boost::format("%s: an edge length must be a finite number, not %g") % op % x));
}

void Tree::replaceEdgeLens(const std::vector<double>& v)
{
    const unsigned nn = getNNodes();
    const unsigned nEdges = nn == 0 ? 0 : nn - 1;
    if (v.size() != nEdges)
        throw XPhylogeny(boost::str(boost::format("replaceEdgeLens: %d edge lengths given, but the tree has %d edges") %
                                    v.size() % nEdges));
    // All values are checked before the first is stored, so a refused call changes no length.
    for (double x : v)
        checkEdgeLen(x, "replaceEdgeLens");
    std::size_t k = 0;
    for (TreeNode* nd = getFirstPreorder(); nd; nd = nd->next) {
        if (!nd->isTopmost())
            nd->setEdgeLen(v[k++]);
    }
    noteStructureChange();
}

// Unlike replaceEdgeLens, this gives the length to the top node too.
void Tree::setAllEdgeLens(double x)
{
    checkEdgeLen(x, "setAllEdgeLens");
    for (TreeNode* nd = getFirstPreorder(); nd; nd = nd->next)
        nd->setEdgeLen(x);
    noteStructureChange();
}

// Carries the longest path below each internal node upward, children first. Tips of length 0.1 and
// 0.3 leave 0.3 for their parent, which with its own edge of 0.2 offers 0.5 to the next node up.
// Heights are keyed by node number, so internal nodes need distinct numbers.
double Tree::calcTotalHeight()
{
    if (!hasEdgeLengths)
        throw XPhylogeny("asked to calculate total height of a tree with no edge lengths");
    std::map<unsigned, double> height;
    TreeNode* nd = getFirstPostorder();
    // Ends at the subroot, whose parent is the root tip, or at a top without a parent. By then
    // every node below has been handled.
    for (; nd && nd->par && nd->par->isInternal(); nd = nd->prev) {
        double h = nd->edgeLen;
        if (nd->isInternal()) {
            auto it = height.find(nd->number);
            if (it != height.end())
                h += it->second;
        }
        auto ins = height.insert(std::make_pair(nd->par->number, h));
        if (!ins.second && h > ins.first->second)
            ins.first->second = h;
    }
    TreeNode* top = firstPreorder;
    if (top && top->isInternalRoot()) {
        // Rerooted at an internal node: the tree hangs from the top itself.
        auto it = height.find(top->number);
        return it == height.end() ? 0.0 : it->second;
    }
    TreeNode* s = top ? top->lchild : nullptr;
    if (!s)
        return 0.0;
    auto it = height.find(s->number);
    const double below = it == height.end() ? 0.0 : it->second;
    // The subroot's edge leads to the root tip, a path of its own, so it is compared with the
    // height below and not added to it: an edge of 0.4 over a height of 0.5 gives 0.5.
    return std::max(s->edgeLen, below);
}

// Gives each node's split the bits of the tips below it and collects the splits in treeID. Going
// through preorder backwards means a node's children have all added their bits before the node
// itself is entered.
void Tree::recalcAllSplits(unsigned n)
{
    if (n > Split::kMaxTaxa)
        throw XPhylogeny(boost::str(boost::format("recalcAllSplits: a split can hold at most %d taxa, but %d were "
                                                  "asked for") %
                                    Split::kMaxTaxa % n));
    TreeNode* top = getFirstPreorder();
    // Check every tip first, so that a refused call leaves the splits as they were.
    for (TreeNode* nd = top; nd; nd = nd->next) {
        if (nd->par && nd->isTip() && nd->number >= n) {
            if (nd->numberNotSet())
                throw XPhylogeny("recalcAllSplits: a tip node has no number");
            throw XPhylogeny(boost::str(boost::format("recalcAllSplits: tip node number (%d) is not below the "
                                                      "number of taxa in a split (%d)") %
                                        nd->number % n));
        }
    }
    treeID.clear();
    for (TreeNode* x = lastPreorder; x; x = (x == top) ? nullptr : x->prev) {
        if (x->split.getNTaxa() != n)
            x->split.setNTaxa(n);
        TreeNode* p = x->par;
        if (p && p->split.getNTaxa() != n)
            p->split.setNTaxa(n);
        if (p) {
            if (x->isTip()) {
                x->split.reset();
                x->split.setBit(x->number);
                // The rightmost child comes first in this order, so it clears the parent's old
                // bits before any child adds its own. With tips 1 and 2, tip 2 resets the parent
                // and sets bit 2, then tip 1 adds bit 1.
                if (!x->rsib)
                    p->split.reset();
                p->split.setBit(x->number);
            } else {
                if (!x->rsib)
                    p->split.reset();
                p->split |= x->split;
            }
        } else if (x->isNumberedTip() && x->number < n) {
            // the root tip of a rooted tree may lie outside the taxa counted
            x->split.setBit(x->number);
        }
        treeID.insert(x->split);
    }
}

void Tree::buildTreeID()
{
    recalcAllSplits(firstPreorder ? getNTips() : 0);
}

// Counts the splits found in just one of the two trees, whichever it is, so one differing inner
// edge in each tree makes 2. The splits and treeID of both trees are recalculated on the way.
unsigned Tree::robinsonFoulds(boost::shared_ptr<Tree> other)
{
    if (!other)
        throw XPhylogeny("robinsonFoulds: no tree was given to compare with");
    // Splits over different numbers of taxa never match, and the count of them
    // would pass for a distance.
    if (getNTips() != other->getNTips())
        throw XPhylogeny(boost::str(boost::format("robinsonFoulds: a tree of %d tips cannot be compared with a tree "
                                                  "of %d tips") %
                                    getNTips() % other->getNTips()));
    recalcAllSplits(getNTips());
    other->recalcAllSplits(other->getNTips());
    // Each split stands for its bipartition: taking the side without taxon 0
    // compares unrooted trees alike whichever tip each one hangs from.
    auto canonical = [](const TreeID& id) {
        TreeID out;
        // Taken by value, since it may be inverted while treeID must stay as it is. Of four taxa,
        // {0,1} becomes {2,3}, the same division seen from the other side.
        for (Split s : id) {
            if (s.getNTaxa() > 0 && s.isBitSet(0))
                s.invertSplit();
            out.insert(s);
        }
        return out;
    };
    const TreeID a = canonical(treeID);
    const TreeID b = canonical(other->treeID);
    std::vector<Split> diff;
    std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(diff));
    return static_cast<unsigned>(diff.size());
}

std::string Tree::keyToEdges()
{
    requireEdgeLens();
    const unsigned nt = getNTips();
    // Leaves the root tip of a rooted tree out of the taxa; the tip check in recalcAllSplits
    // passes over it because it has no parent.
    recalcAllSplits(rooted ? nt - 1 : nt);
    std::string s = "edge\tbipartition\n";
    unsigned row = 0;
    TreeNode* top = getFirstPreorder();
    for (TreeNode* nd = top ? top->next : nullptr; nd; nd = nd->next) {
        // Rows follow preorder from 1, so row k belongs to entry k - 1 of edgeLens.
        s += std::to_string(++row);
        s += '\t';
        nd->split.appendPatternRepresentation(s);
        s += '\n';
    }
    return s;
}

// Sorts the children of each internal node by workValue, which for an internal child holds the
// number of tips below it. Ties keep their order when ascending and are reversed otherwise.
void Tree::ladderize(bool ascending)
{
    // Reordering children relinks only within a clade, so the postorder taken
    // up front stays valid: every child is handled before its parent.
    std::vector<TreeNode*> post;
    TreeNode* top = getFirstPreorder();
    for (TreeNode* nd = lastPreorder; nd; nd = (nd == top) ? nullptr : nd->prev)
        post.push_back(nd);
    std::vector<TreeNode*> kids;
    bool changed = false;
    for (TreeNode* x : post) {
        if (x->isInternal()) {
            kids.clear();
            for (TreeNode* c = x->lchild; c; c = c->rsib)
                kids.push_back(c);
            std::stable_sort(kids.begin(), kids.end(),
                             [](const TreeNode* a, const TreeNode* b) { return a->workValue < b->workValue; });
            if (!ascending)
                std::reverse(kids.begin(), kids.end());
            x->lchild = kids.front();
            for (std::size_t k = 0; k + 1 < kids.size(); ++k)
                kids[k]->rsib = kids[k + 1];
            kids.back()->rsib = nullptr;
            changed = true;
        }
        if (TreeNode* p = x->par) {
            const double w = x->isTip() ? 1.0 : x->workValue;
            // The rightmost child is met first and starts the sum afresh, and the others add to
            // it: two tips give 1, then 2. The test on rsib works because siblings are relinked
            // only when their parent is reached.
            if (!x->rsib)
                p->workValue = w;
            else
                p->workValue += w;
        }
    }
    if (changed) {
        preorderDirty = true;
        nodeCountsValid = false;
        noteStructureChange();
    }
}

void Tree::stripNodeNames()
{
    for (TreeNode* nd = getFirstPreorder(); nd; nd = nd->next)
        nd->name.clear();
}

void Tree::selectAllNodes()
{
    for (TreeNode* nd = getFirstPreorder(); nd; nd = nd->next)
        nd->selected = true;
}

void Tree::unselectAllNodes()
{
    for (TreeNode* nd = getFirstPreorder(); nd; nd = nd->next)
        nd->selected = false;
}

void Tree::here(const std::string& msg)
{
    std::cerr << "~~~~~~~ " << msg << " ~~~~~~~" << std::endl;
}

// Verbosity 0 shows name or number, 1 both, 2 adds the links, and 3 or more gives the full report.
// The backward walk follows prev and stops at the top.
std::string Tree::debugWalkTree(bool preorder, unsigned verbosity)
{
    std::string s;
    TreeNode* top = getFirstPreorder();
    TreeNode* nd = preorder ? top : lastPreorder;
    bool firstOne = true;
    while (nd) {
        if (verbosity < 3) {
            if (!firstOne)
                s += " -> ";
            s += verbosity == 2 ? nd->oneLineDebugReport() : nd->briefDebugReport(verbosity == 1);
        } else {
            s += '\n';
            nd->fullDebugReport(s, false);
        }
        firstOne = false;
        if (preorder)
            nd = nd->next;
        else
            nd = (nd == top) ? nullptr : nd->prev;
    }
    return s;
}

// Prints the tree to the error stream when debugging is on, and returns true in every case. It
// follows child and sibling links, not next and prev, so deroot can call it right after relinking,
// when the preorder is out of date.
bool Tree::debugCheckTree(bool, bool, int verbosity) const
{
    if (!debugOn || !firstPreorder || verbosity == 0)
        return true;
    std::vector<std::pair<const TreeNode*, unsigned>> stack;
    stack.emplace_back(firstPreorder, 0u);
    while (!stack.empty()) {
        const TreeNode* nd = stack.back().first;
        const unsigned depth = stack.back().second;
        stack.pop_back();
        std::string line(2 * depth, ' ');
        if (verbosity == 1)
            line += nd->briefDebugReport(true);
        else if (verbosity == 2)
            line += nd->oneLineDebugReport();
        else
            nd->fullDebugReport(line, false);
        std::cerr << line << std::endl;
        // right sibling after the clade: push it first
        if (nd != firstPreorder && nd->rsib)
            stack.emplace_back(nd->rsib, depth);
        // Pushed last and so popped first: the clade below nd is printed before its right sibling.
        if (nd->lchild)
            stack.emplace_back(nd->lchild, depth + 1);
    }
    return true;
}

void Tree::debugListTree()
{
    debugListSubtree(getFirstPreorder(), 2);
}

void Tree::debugListSubtree(TreeNode* s, int indent)
{
    if (!s)
        return;
    // A node without a number also shows as -1, because kNoNumber turns into -1 as an int.
    auto num = [](const TreeNode* nd) { return nd ? static_cast<int>(nd->number) : -1; };
    std::vector<std::pair<TreeNode*, int>> stack;
    stack.emplace_back(s, indent);
    while (!stack.empty()) {
        TreeNode* nd = stack.back().first;
        const int ind = stack.back().second;
        stack.pop_back();
        if (!nd->lchild)
            std::printf("%*cNode %d \"%s\" ", ind, ' ', static_cast<int>(nd->number), nd->name.c_str());
        else
            std::printf("%*cNode %d ", ind, ' ', static_cast<int>(nd->number));
        std::printf("(a=%d l=%d r=%d): %g\n", num(nd->par), num(nd->lchild), num(nd->rsib), nd->edgeLen);
        // Gathered so they can be pushed in reverse, which makes the leftmost child the first one
        // popped and printed. The explicit stack keeps a deep tree from using up the call stack.
        std::vector<TreeNode*> kids;
        for (TreeNode* c = nd->lchild; c; c = c->rsib)
            kids.push_back(c);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it)
            stack.emplace_back(*it, ind + 1);
    }
    std::fflush(stdout);
}

} // namespace velmora
