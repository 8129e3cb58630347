// Tree::writeNewick and the three fixed forms built on it: one preorder walk.
#include "trees/Tree.hpp"

#include <algorithm>
#include <boost/format.hpp>
#include <cstdio>

namespace velmora {

namespace {

const char* const kSelectedMark = "[&!color=#-1241899]";

// Fixed-point formatting with an optional width and precision.
class DoubleFormatter {
public:
    // A negative width or precision means unset. The printf pattern is built once here: width 8
    // and precision 3 give "%8.3f", while -1 and 5 give "%.5f".
    DoubleFormatter(int w, int p) : width(w), precision(p) { buildPattern(); }

    void buildPattern()
    {
        if (width < 0 && precision < 0)
            pattern = "%f";
        else if (width < 0)
            pattern = boost::str(boost::format("%%.%||f") % precision);
        else if (precision < 0)
            pattern = boost::str(boost::format("%%%||f") % width);
        else
            pattern = boost::str(boost::format("%%%||.%||f") % width % precision);
    }

    void appendDouble(std::string& out, double v) const
    {
        // snprintf returns the length the whole text needs, even when it had to cut it. The
        // largest double at precision 5 needs 315 characters, so it is formatted again into a
        // buffer of 316. On a format error nothing is appended.
        char buf[128];
        int len = std::snprintf(buf, sizeof buf, pattern.c_str(), v);
        if (len < 0)
            return;
        if (static_cast<std::size_t>(len) < sizeof buf) {
            out.append(buf, static_cast<std::size_t>(len));
        } else {
            // huge values (an unset length is the largest double) need more room
            std::string big(static_cast<std::size_t>(len) + 1, '\0');
            std::snprintf(&big[0], big.size(), pattern.c_str(), v);
            out.append(big.c_str(), static_cast<std::size_t>(len));
        }
    }

private:
    int width;
    int precision;
    std::string pattern;
};

// Quotes are added only for a space, because the reader ends an unquoted name at a blank.
void appendName(std::string& out, const std::string& name)
{
    if (name.find(' ') != std::string::npos) {
        out += '\'';
        out += name;
        out += '\'';
    } else {
        out += name;
    }
}

} // namespace

// Appends to out, and adds nothing for an empty tree. An unrooted tree hangs from a tip, which is
// written as the first member of its child's group: tip 1 above a node with children 2 and (3,4)
// gives "(1,2,(3,4))". In a rooted tree the root tip is left out.
void Tree::writeNewick(std::string& out, unsigned precision, bool useNumbers, bool supportAsLabels,
                       bool supportAsLengths)
{
    if (preorderDirty)
        refreshPreorder();
    TreeNode* root = firstPreorder;
    if (!root)
        return;
    // Capping before the cast keeps a huge precision from turning negative, which the formatter
    // would take as unset.
    const DoubleFormatter fmt(-1, static_cast<int>(std::min(precision, 15u)));
    const bool lengths = hasEdgeLengths || supportAsLengths;

    auto tipLabel = [&](const TreeNode* nd) {
        if (!useNumbers && !nd->name.empty()) {
            appendName(out, nd->name);
        } else {
            // Numbers are written from one, so tip 0 becomes 1; the reader shifts them back unless
            // told that numbers start at zero.
            out += std::to_string(nd->number + 1);
            if (useNumbers && nd->selected)
                out += kSelectedMark;
        }
    };
    auto internalLabel = [&](const TreeNode* nd) {
        if (supportAsLabels && nd->support > 0.0f)
            fmt.appendDouble(out, nd->support);
        if (useNumbers) {
            if (nd->selected)
                out += kSelectedMark;
        } else if (!nd->name.empty()) {
            appendName(out, nd->name);
        }
    };
    // When support stands in for lengths, a tip gets 1 and an internal node its support, even if
    // the tree has no edge lengths.
    auto lengthValue = [&](const TreeNode* nd) {
        if (supportAsLengths)
            return nd->isTip() ? 1.0 : static_cast<double>(nd->support);
        return nd->edgeLen;
    };
    auto appendLength = [&](const TreeNode* nd) {
        out += ':';
        fmt.appendDouble(out, lengthValue(nd));
    };

    // Writes the nodes after groupTop in preorder, groupTop's group being open,
    // and closes every group down to groupTop's, whose length is not written.
    auto writeGroups = [&](TreeNode* groupTop) {
        unsigned open = 1;
        for (TreeNode* nd = groupTop->next; nd; nd = nd->next) {
            if (nd->lchild) {
                out += '(';
                ++open;
                continue;
            }
            tipLabel(nd);
            if (lengths)
                appendLength(nd);
            if (nd->rsib) {
                out += ',';
            } else if (nd != lastPreorder) {
                // nd is a last child, so its group closes, and so does each enclosing group that
                // ends with it. As a later node exists, some ancestor has a right sibling, and the
                // climb stops there.
                TreeNode* x = nd;
                do {
                    out += ')';
                    --open;
                    x = x->par;
                    internalLabel(x);
                    if (lengths)
                        appendLength(x);
                } while (!x->rsib);
                out += ',';
            }
        }
        // After the last node, the groups still open run from its parent up to groupTop; the count
        // in open ends the climb there, before it reaches a root tip above.
        for (TreeNode* x = lastPreorder->par; open > 0 && x; x = x->par) {
            out += ')';
            --open;
            internalLabel(x);
            if (lengths && x != groupTop)
                appendLength(x);
        }
    };

    if (root->isInternalRoot()) {
        // Rerooted at an internal node: the top's own group holds every child.
        out += '(';
        writeGroups(root);
        return;
    }

    TreeNode* subroot = root->lchild;
    out += '(';
    if (!rooted) {
        tipLabel(root);
        // The edge between the root tip and the subroot is stored on the subroot, so its length
        // follows the root tip's label.
        if (lengths && subroot)
            appendLength(subroot);
        if (subroot)
            out += ',';
    }
    if (!subroot) {
        out += ')';
        return;
    }
    if (!subroot->lchild) {
        // two nodes: the edge's length was already written after the root's label
        tipLabel(subroot);
        if (lengths) {
            out += ':';
            fmt.appendDouble(out, 0.0);
        }
        out += ')';
        return;
    }

    writeGroups(subroot);
}

std::string Tree::makeNewick(unsigned precision)
{
    std::string s;
    writeNewick(s, precision, false, true, false);
    return s;
}

std::string Tree::makeNumberedNewick(unsigned precision)
{
    std::string s;
    writeNewick(s, precision, true, true, false);
    return s;
}

// Tips go by number, and support values fill the length fields instead of the labels.
std::string Tree::makeNewickForRefDist(unsigned precision)
{
    std::string s;
    writeNewick(s, precision, true, false, true);
    return s;
}

} // namespace velmora
