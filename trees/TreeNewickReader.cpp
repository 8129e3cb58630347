// Tree::buildFromString: a single pass over the Newick text with a small state
// machine. Every index is checked against the end of the text.
#include "trees/Tree.hpp"

#include <boost/format.hpp>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cwctype>

namespace velmora {

namespace {

// Each state names the last token taken in, and the cases in the reader test it to decide what may
// follow: ':' is accepted after a name or a closed group, but not after a comma.
enum ReadState { AfterOpen, AfterClose, AfterColon, AfterComma, AfterName, AfterLength };

bool isBlank(char c)
{
    // The step through unsigned char keeps bytes above 127 positive; sign-extended, they would
    // reach iswspace as values outside its range.
    return std::iswspace(static_cast<wint_t>(static_cast<unsigned char>(c))) != 0;
}

// Judges single characters only, so "inf", "nan" and hexadecimal forms are refused before strtod
// could accept them. Whether the characters form a number in that order is left to strtod.
bool isLengthChar(char c)
{
    return (c >= '0' && c <= '9') || c == 'e' || c == 'E' || c == '.' || c == '-' || c == '+';
}

[[noreturn]] void refuse(const std::string& msg)
{
    throw XPhylogeny(msg);
}

[[noreturn]] void refuseLengthChar(char c)
{
    refuse(boost::str(boost::format("invalid branch length character (%c)") % c));
}

} // namespace

void Tree::buildFromString(const std::string& newick, bool zeroBasedNumbers)
{
    try {
        readNewick(newick, zeroBasedNumbers);
    } catch (...) {
        // Whatever was read goes to storage: a failed reading leaves an empty tree.
        clear(false);
        throw;
    }
}

// nd is the node being read: '(' moves it down to a new child, ',' across to a new sibling and ')'
// up to the parent. When the text ends it must be back at the top, and the tree is then rerooted
// at a tip.
void Tree::readNewick(const std::string& text, bool zeroBasedNumbers)
{
    clear(false);

    // Recycled nodes keep their names, numbers and lengths (but not their links),
    // and the reader relies on fresh ones.
    auto newNode = [this]() {
        TreeNode* nd = getNewNode();
        nd->name.clear();
        nd->number = TreeNode::kNoNumber;
        nd->edgeLen = TreeNode::kNoEdgeLen;
        nd->support = 0.0f;
        return nd;
    };
    // A node counts as internal only once it has children, so this runs when the reader leaves a
    // node, at ',' or ')'. In "((1,2),(3,4))" the left pair gets 1000, the right pair 1001 and the
    // top, numbered after the loop, 1002.
    auto numberInternal = [this](TreeNode* nd) {
        if (nd->isInternal() && nd->numberNotSet())
            nd->number = 1000 + nInternals++;
    };

    TreeNode* nd = newNode();
    firstPreorder = nd;
    ReadState state = AfterOpen;
    unsigned nLengths = 0;
    TreeNode* firstTip = nullptr;
    std::set<unsigned> used;
    bool namesAreNumbers = true;
    unsigned maxTipNumber = 0;

    // A name on a node with children is only a label; on a childless node it makes a tip, which
    // needs a number. The first tip settles the scheme: in "(A,B,C)" it fails to convert and the
    // tips get 0, 1, 2 in order of appearance, while in "(3,1,2)" the names themselves are the
    // numbers.
    auto acceptName = [&]() {
        if (!nd->noChildren())
            return;
        if (!firstTip)
            firstTip = nd;
        if (namesAreNumbers) {
            if (!setNumberFromName(nd, used)) {
                namesAreNumbers = false;
                nd->number = nTips;
            }
        } else {
            nd->number = nTips;
        }
        if (nTips == 0 || nd->number > maxTipNumber)
            maxTipNumber = nd->number;
        ++nTips;
    };

    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (isBlank(c)) {
            ++i;
            continue;
        }
        switch (c) {
        case '(': {
            if (state != AfterOpen && state != AfterComma)
                refuse("unexpected left parenthesis");
            TreeNode* child = newNode();
            child->par = nd;
            nd->lchild = child;
            nd = child;
            state = AfterOpen;
            ++i;
            break;
        }
        case ')':
            if (!nd->par)
                refuse("too many right parentheses");
            if (state != AfterClose && state != AfterName && state != AfterLength)
                refuse("unexpected right parenthesis");
            numberInternal(nd);
            nd = nd->par;
            // Tested after the move up, when the parent's child list is complete: "((A),B)" is
            // refused at its first ')'.
            if (nd->lchild && !nd->lchild->rsib)
                refuse("internal node has only one child");
            state = AfterClose;
            ++i;
            break;
        case ',': {
            // The top has no parent and so can have no sibling; "A,B" without parentheses is
            // refused here.
            if ((state != AfterClose && state != AfterName && state != AfterLength) || !nd->par)
                refuse("unexpected comma");
            numberInternal(nd);
            TreeNode* sib = newNode();
            sib->par = nd->par;
            nd->rsib = sib;
            nd = sib;
            state = AfterComma;
            ++i;
            break;
        }
        case ':':
            if (state != AfterClose && state != AfterName)
                refuse("unexpected colon");
            state = AfterColon;
            ++i;
            break;
        case ';':
            ++i;
            break;
        case '\'': {
            if (state != AfterOpen && state != AfterClose && state != AfterComma)
                refuse("1> unexpected node name");
            nd->name.clear();
            std::size_t j = i + 1;
            while (j < n && text[j] != '\'') {
                // Inside quotes, parentheses, commas and colons are plain text; a tab or line
                // break becomes a space.
                nd->name += isBlank(text[j]) ? ' ' : text[j];
                ++j;
            }
            if (j >= n) {
                std::string shown = nd->name.size() >= 20 ? nd->name.substr(0, 20) + "..." : nd->name;
                refuse("expecting single quote to mark the end of node name (" + shown + ")");
            }
            i = j + 1;
            acceptName();
            state = AfterName;
            break;
        }
        default:
            if (state == AfterColon) {
                std::string len;
                std::size_t j = i;
                while (j < n) {
                    char d = text[j];
                    if (d == ',' || d == ')' || isBlank(d))
                        break;
                    if (d == '[') {
                        // A bracketed comment is skipped without ending the number: "0.5[c]7"
                        // collects "0.57".
                        std::size_t k = j + 1;
                        while (k < n && text[k] != ']') {
                            if (text[k] == '[')
                                refuse("nested comments are not allowed in tree definitions");
                            ++k;
                        }
                        if (k >= n)
                            refuse("unterminated comment in tree definition (no ']' after '[')");
                        j = k + 1;
                        if (j >= n)
                            break;
                        // the character right after a comment belongs to the length
                        d = text[j];
                    }
                    if (!isLengthChar(d))
                        refuseLengthChar(d);
                    len += d;
                    ++j;
                }
                i = j;
                // The whole text must be one finite number: "1.5.5", "e" or an
                // overflowing exponent would otherwise be read as some other value.
                char* end = nullptr;
                const double v = std::strtod(len.c_str(), &end);
                if (len.empty() || end != len.c_str() + len.size() || !std::isfinite(v))
                    refuse("invalid branch length (" + len + ")");
                // setEdgeLen raises anything below 1e-12 to 1e-12, so zero and negative lengths
                // are accepted but not stored as given.
                nd->setEdgeLen(v);
                ++nLengths;
                state = AfterLength;
            } else {
                nd->name.clear();
                std::size_t j = i;
                while (j < n) {
                    char d = text[j];
                    if (isBlank(d) || d == ':' || d == ',' || d == ')')
                        break;
                    if (d == '(')
                        refuse("unexpected left parenthesis inside node name");
                    nd->name += d;
                    ++j;
                }
                i = j;
                if (state != AfterOpen && state != AfterClose && state != AfterComma)
                    refuse("unexpected node name (" + nd->name + ")");
                acceptName();
                state = AfterName;
            }
            break;
        }
    }

    TreeNode* top = firstPreorder;
    if (top->numberNotSet())
        top->number = 1000 + nInternals++;
    // Replaces any length given after the last ')', as no edge leads up from the top. The stored
    // value is 1e-12, not zero.
    top->setEdgeLen(0.0);
    if (nLengths == 0) {
        hasEdgeLengths = false;
    } else if (nLengths < nTips + nInternals - 1) {
        refuse(boost::str(boost::format("some but not all edge lengths were specified: %d found, %d expected "
                                        "(= %d tips + %d internals - 1)") %
                          nLengths % (nTips + nInternals - 1) % nTips % nInternals));
    } else {
        hasEdgeLengths = true;
    }
    if (nd->par)
        refuse("too many left parentheses");
    if (!firstTip)
        refuse("the tree description names no tip nodes");

    TreeNode* rootTip = firstTip;
    if (rooted) {
        // A rooted tree gets an extra tip as leftmost child of the top and is then rerooted at it.
        // Observed tips 1 to 4 give it number 5, which becomes 4 when the numbers are shifted to
        // start at zero.
        rootTip = newNode();
        rootTip->name = "root";
        rootTip->setEdgeLen(0.0);
        // one past the observed tips, so that it stays apart from them after renumbering
        rootTip->number = maxTipNumber + 1;
        rootTip->par = top;
        rootTip->rsib = top->lchild;
        top->lchild = rootTip;
    } else if (rootTip == top) {
        refuse("the tree description has a single tip (" + top->name +
               ") and no parentheses; an unrooted tree needs at least two tips");
    }
    rerootAtThisTip(rootTip);

    if (namesAreNumbers && !zeroBasedNumbers) {
        // The loop below walks the next links, so they must first be rebuilt for the new shape.
        refreshPreorder();
        for (TreeNode* x = firstPreorder; x; x = x->next) {
            if (!x->isNumberedTip())
                continue;
            // Decrementing zero would wrap round to kNoNumber, and the tip would pass for
            // unnumbered.
            if (x->number == 0)
                refuse("assuming that tip node numbers start at 1, but found a tip node number equal to 0");
            --x->number;
        }
    }
    preorderDirty = true;
    nodeCountsValid = false;
}

// Returns false only while no number has been taken, that is for the first tip, so that the caller
// can switch to counting. Once one name has served as a number, a later one that fails to convert
// throws.
bool Tree::setNumberFromName(TreeNode* tip, std::set<unsigned>& used)
{
    numbersFromNames = false;
    const std::string& nm = tip->getNodeName();
    std::size_t b = 0, e = nm.size();
    while (b < e && std::isspace(static_cast<unsigned char>(nm[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(nm[e - 1])))
        --e;
    const std::string s = nm.substr(b, e - b);

    bool ok = false;
    long v = 0;
    if (!s.empty() && !std::isspace(static_cast<unsigned char>(s[0]))) {
        // strtol reports overflow through errno but does not reset it on success.
        errno = 0;
        char* end = nullptr;
        v = std::strtol(s.c_str(), &end, 10);
        // The end test refuses trailing text such as "12a", the int limits matter where long is
        // wider, and -1 is barred because as unsigned it equals kNoNumber.
        ok = errno == 0 && end == s.c_str() + s.size() && v >= INT_MIN && v <= INT_MAX && v != -1;
    }
    if (!ok) {
        if (used.empty())
            return false;
        throw XPhylogeny("node name (" + nm + ") could not be converted to an integer to be used as the node number");
    }
    const unsigned num = static_cast<unsigned>(static_cast<int>(v));
    // Compared by value, so "1" and "01" clash.
    if (!used.insert(num).second)
        throw XPhylogeny("node number (" + std::to_string(num) + ") used for more than one node");
    tip->number = num;
    numbersFromNames = true;
    return true;
}

} // namespace velmora
