/*
 * Builds, resets and destroys tree nodes, finds children and siblings through the links, and
 * formats nodes as text for debugging. Children form a chain from lchild along rsib, so finding
 * the last child or a left sibling takes a walk. Destroying a node leaves its neighbours alone;
 * the tip and internal data hung on it are freed by the deleters stored with them. The longer
 * reports call the brief ones for each neighbour, which keeps the output one level deep.
 */
#include "trees/TreeNode.hpp"

#include <cfloat>
#include <cstdio>
#include <sstream>

namespace velmora {

const double TreeNode::kNoEdgeLen = DBL_MAX;
const double TreeNode::kMinEdgeLen = 1e-12;

TreeNode::TreeNode()
    : number(kNoNumber), edgeLen(kNoEdgeLen), lchild(nullptr), par(nullptr), rsib(nullptr),
      next(nullptr), prev(nullptr), auxNode(nullptr), support(0.0f), workValue(0.0), x(0.0f),
      y(0.0f), selected(false), tipData(nullptr), internalData(nullptr), extraData(nullptr)
{
}

// Links are copied as they stand, so the copy points at the source's neighbours while none of them
// points back. Its data are null and its deleters empty, so destroying it frees nothing of the
// source.
TreeNode::TreeNode(const TreeNode& other)
    : name(other.name), number(other.number), edgeLen(other.edgeLen), lchild(other.lchild),
      par(other.par), rsib(other.rsib), next(other.next), prev(other.prev),
      auxNode(other.auxNode), support(other.support), workValue(other.workValue), x(other.x),
      y(other.y), selected(other.selected), tipData(nullptr), internalData(nullptr),
      split(other.split), extraData(other.extraData)
{
}

TreeNode::~TreeNode()
{
    clear();
}

// Leaves split and extraData as they are.
void TreeNode::clear()
{
    // The pointer is detached before the deleter runs, so the node no longer refers to data being
    // destroyed. Without a deleter the pointer is just dropped.
    if (internalData) {
        InternalData* d = internalData;
        internalData = nullptr;
        if (internalDataDeleter)
            internalDataDeleter(d);
    }
    internalDataDeleter = nullptr;
    if (tipData) {
        TipData* d = tipData;
        tipData = nullptr;
        if (tipDataDeleter)
            tipDataDeleter(d);
    }
    tipDataDeleter = nullptr;
    lchild = par = rsib = next = prev = auxNode = nullptr;
    number = kNoNumber;
    edgeLen = kNoEdgeLen;
    name.clear();
    support = 0.0f;
    workValue = 0.0;
    x = y = 0.0f;
    selected = false;
}

// The old data go first, through the deleter they came with, so d must not be the block already
// held.
void TreeNode::setTipData(TipData* d, TipDataDeleter deleter)
{
    if (tipData && tipDataDeleter)
        tipDataDeleter(tipData);
    tipData = d;
    tipDataDeleter = std::move(deleter);
}

void TreeNode::setInternalData(InternalData* d, InternalDataDeleter deleter)
{
    if (internalData && internalDataDeleter)
        internalDataDeleter(internalData);
    internalData = d;
    internalDataDeleter = std::move(deleter);
}

unsigned TreeNode::countChildren() const
{
    unsigned n = 0;
    for (const TreeNode* c = lchild; c; c = c->rsib)
        ++n;
    return n;
}

TreeNode* TreeNode::FindRightmostChild() const
{
    TreeNode* c = lchild;
    if (!c)
        return nullptr;
    while (c->rsib)
        c = c->rsib;
    return c;
}

TreeNode* TreeNode::FindLeftSib() const
{
    // Null means leftmost or parentless; deroot relies on this to tell when the parent's lchild
    // must change.
    if (!par || par->lchild == this)
        return nullptr;
    for (TreeNode* c = par->lchild; c; c = c->rsib) {
        if (c->rsib == this)
            return c;
    }
    throw XPhylogeny("pointer inconsistency in FindLeftSib");
}

// With mark, name and number both appear; without it the number only stands in for a missing name.
// Tip 3 called A gives "A (3)" or "A", and an unnamed internal node 1000 gives "? [1000]" or
// "[1000]".
std::string TreeNode::briefDebugReport(bool mark) const
{
    std::ostringstream s;
    if (mark) {
        s << (name.empty() ? std::string("?") : name);
        if (isInternal())
            s << " [" << number << "]";
        else
            s << " (" << number << ")";
    } else if (!name.empty()) {
        s << name;
    } else if (isInternal()) {
        s << "[" << number << "]";
    } else {
        s << "(" << number << ")";
    }
    return s.str();
}

static std::string briefOrNull(const TreeNode* nd)
{
    return nd ? nd->briefDebugReport(true) : std::string("NULL");
}

std::string TreeNode::oneLineDebugReport() const
{
    return briefDebugReport(true) + " | lchild=" + briefOrNull(lchild) + " | par=" + briefOrNull(par) +
           " | rsib=" + briefOrNull(rsib) + " | next=" + briefOrNull(next) + " | prev=" + briefOrNull(prev);
}

static void appendLinked(std::string& out, const TreeNode* nd, const char* none)
{
    if (nd)
        nd->fullDebugReport(out, true);
    else
        out += none;
}

void TreeNode::fullDebugReport(std::string& out, bool brief) const
{
    const std::string num = numberNotSet() ? std::string("<no number>") : std::to_string(static_cast<int>(number));
    if (brief) {
        // The root is tested first because it also counts as a tip.
        if (isRoot())
            out += "{" + num + "}";
        else if (isInternal())
            out += "[" + num + "]";
        else
            out += "(" + num + ")";
        if (!name.empty())
            out += " '" + name + "'";
        return;
    }
    out += "\nNode number: " + num;
    out += std::string("\nNode status: ") + (isTip() ? "tip" : "internal");
    out += "\nNode name: " + (name.empty() ? std::string("<unnamed>") : name);
    out += "\nLeft child: ";
    appendLinked(out, lchild, "<no left child>");
    out += "\nRight sibling: ";
    appendLinked(out, rsib, "<no right sib>");
    out += "\nParent: ";
    appendLinked(out, par, "<no parent>");
    out += "\nNext preordert: ";
    appendLinked(out, next, "<no next preorder>");
    // Walking preorder backwards meets children before their parent, so prev serves as the
    // postorder link.
    out += "\nNext postorder: ";
    appendLinked(out, prev, "<no next postorder>");
    out += "\nEdge length: ";
    if (edgeLen == kNoEdgeLen) {
        out += "<no edge length>";
    } else {
        // The longest finite value takes 309 digits, a point, 6 decimals and perhaps a sign, 317
        // characters at most, which fits.
        char buf[400];
        std::snprintf(buf, sizeof buf, "%f", edgeLen);
        out += buf;
    }
}

} // namespace velmora
