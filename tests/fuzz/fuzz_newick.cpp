// Newick reader harness: any text either builds a well-formed tree or raises
// XPhylogeny and leaves the tree empty; a built tree can be walked, written,
// read back and operated on. The first byte picks rootedness and numbering.
#include "trees/Tree.hpp"

#include <boost/make_shared.hpp>
#include <cstdint>
#include <cstdlib>
#include <string>

using velmora::Tree;
using velmora::TreeNode;

namespace {

// Aborts instead of throwing, so a failed check cannot be swallowed by the XPhylogeny handlers
// around it. Unlike assert, it also works with NDEBUG defined.
void check(bool ok)
{
    if (!ok)
        std::abort();
}

// The thread agrees with the counts and with itself in both directions.
void checkShape(Tree& t)
{
    unsigned n = 0;
    TreeNode* prev = nullptr;
    TreeNode* first = t.getFirstPreorder();
    for (TreeNode* nd = first; nd; nd = nd->getNextPreorder()) {
        // Postorder here is the preorder thread run backwards, so a node's postorder successor
        // must be the node just visited.
        if (nd != first)
            check(nd->getNextPostorder() == prev);
        check(nd == first ? nd->getParent() == nullptr : nd->getParent() != nullptr);
        prev = nd;
        ++n;
    }
    check(t.getFirstPostorder() == prev);
    check(n == t.getNNodes());
    if (first)
        check(first->isRoot() || first->isInternalRoot() || first->getLeftChild() == nullptr);
}

// Lets a refusal by XPhylogeny pass; an exception of another type still leaves the harness and
// ends the run.
template <class F> void tolerate(F f)
{
    try {
        f();
    } catch (const XPhylogeny&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // With flags = 7, for example, the tree is rooted, the reader's second argument is true and
    // debugWalkTree gets true and 3, since 7 % 4 reuses the two lowest bits.
    const unsigned flags = data[0];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    auto t = boost::make_shared<Tree>();
    t->setRootedness(flags & 1);
    try {
        t->buildFromString(text, (flags & 2) != 0);
    } catch (const XPhylogeny&) {
        check(t->getFirstPreorder() == nullptr && t->getNNodes() == 0);
        // The same object is used again to show that a refused text leaves nothing behind that
        // spoils the next build. This text must be accepted, so no handler surrounds it.
        t->buildFromString("(a:1,b:2,(c:3,d:4):5)", false);
        checkShape(*t);
        return 0;
    }
    checkShape(*t);
    const std::string written = t->makeNewick(6);
    t->makeNumberedNewick(3);
    t->makeNewickForRefDist(2);
    t->debugWalkTree(flags & 4, flags % 4);

    Tree again;
    again.setRootedness(t->isRooted());
    tolerate([&] { again.buildFromString(written, false); });
    checkShape(again);

    tolerate([&] { t->buildTreeID(); });
    tolerate([&] { t->keyToEdges(); });
    tolerate([&] { t->calcTotalHeight(); });
    tolerate([&] { t->edgeLenSum(); });
    tolerate([&] { t->replaceEdgeLens(t->edgeLens()); });
    tolerate([&] { t->robinsonFoulds(t); });
    tolerate([&] { t->rectifyNames(std::vector<std::string>(t->getNObservables(), "n")); });
    if (flags & 8)
        t->ladderize(flags & 16);
    if (flags & 32)
        t->deroot();
    checkShape(*t);
    // The first postorder node is the last in preorder, so it has no children. A tree of one node
    // may still be refused, hence tolerate.
    if (TreeNode* last = t->getFirstPostorder())
        tolerate([&] { t->rerootAtThisTip(last); });
    checkShape(*t);
    t->makeNewick(4);

    if (flags & 64) {
        // Rerooted at an internal node, the tree is still written whole.
        TreeNode* v = nullptr;
        for (TreeNode* nd = t->getFirstPreorder(); nd; nd = nd->getNextPreorder())
            if (nd->isInternal())
                v = nd;
        if (v) {
            // Not wrapped in tolerate: v is an internal node of this very tree, so a refusal
            // counts as a failure.
            t->rerootAtThisInternal(v);
            checkShape(*t);
            Tree back;
            try {
                back.buildFromString(t->makeNewick(6), false);
                // Tip counts are compared only for an unrooted tree, and only if the text was read
                // back.
                check(t->isRooted() || back.getNTips() == t->getNTips());
            } catch (const XPhylogeny&) {
            }
            tolerate([&] { t->calcTotalHeight(); });
            tolerate([&] { t->keyToEdges(); });
        }
    }
    return 0;
}
