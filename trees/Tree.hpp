#ifndef VELMORA_TREES_TREE_HPP
#define VELMORA_TREES_TREE_HPP

#include "trees/Split.hpp"
#include "trees/TreeNode.hpp"
#include "trees/XPhylogeny.hpp"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <deque>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace velmora {

class TreeManip;

// Forward iterator along the preorder thread; the end iterator holds null.
class PreorderIterator {
public:
    typedef std::forward_iterator_tag iterator_category;
    typedef TreeNode value_type;
    typedef std::ptrdiff_t difference_type;
    typedef TreeNode* pointer;
    typedef TreeNode& reference;

    explicit PreorderIterator(TreeNode* nd = nullptr) : node(nd) {}
    TreeNode& operator*() const { return *node; }
    TreeNode* operator->() const { return node; }
    PreorderIterator& operator++()
    {
        node = node->getNextPreorder();
        return *this;
    }
    PreorderIterator operator++(int)
    {
        PreorderIterator t(*this);
        ++*this;
        return t;
    }
    bool operator==(const PreorderIterator& o) const { return node == o.node; }
    bool operator!=(const PreorderIterator& o) const { return node != o.node; }

private:
    TreeNode* node;
};

// A phylogenetic tree. The top node (the root) is a tip with one child, the
// subroot. Owns every node it links and keeps spare ones for reuse; the
// preorder thread and the node counts are rebuilt lazily. Every walk is
// iterative, so a tree as deep as it is large is handled without recursion.
class Tree : public boost::enable_shared_from_this<Tree> {
    friend class TreeManip;

public:
    typedef std::set<Split> TreeID;
    typedef std::uint64_t Stamp;

    Tree();
    // Copying would share the nodes and free them twice.
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    virtual ~Tree();

    void clear(bool forget = false);
    void forget() { clear(true); }

    // The structure stamp moves with every change of the topology, the
    // rooting, the set of nodes (linked or spare), the tip numbers and the
    // data hung on the nodes, and with the operations that rewrite every edge
    // length (nothing says which arrays they spoil); one edge length set on
    // its node does not move it (its caller invalidates the arrays it spoils). A
    // likelihood compares it with the stamp of its last evaluation to know
    // whether the arrays on the nodes can still be trusted.
    Stamp getStructureStamp() const { return structureStamp; }
    void noteStructureChange() { ++structureStamp; }

    TreeNode* getNewNode();
    TreeNode* takeStoredInternalNode();
    void storeInternalNode(TreeNode* nd)
    {
        internalStorage.push_back(nd);
        noteStructureChange();
    }
    void storeTipNode(TreeNode* nd)
    {
        tipStorage.push_back(nd);
        noteStructureChange();
    }
    void deleteStoredNodes();
    unsigned GetNInternalsAllocated();

    void refreshPreorder(TreeNode* start = nullptr);
    TreeNode* getFirstPreorder();
    TreeNode* getFirstPostorder();
    PreorderIterator preorderBegin();
    PreorderIterator preorderEnd() { return PreorderIterator(); }

    void refreshNodeCounts();
    void invalidateNodeCounts() { nodeCountsValid = false; }
    unsigned getNTips();
    unsigned getNInternals();
    unsigned getNNodes();
    unsigned getNObservables();
    bool isPolytomous() const;
    bool isRooted() const { return rooted; }
    void setRootedness(bool r)
    {
        if (r != rooted)
            noteStructureChange();
        rooted = r;
    }
    bool hasEdgeLens() const { return hasEdgeLengths; }
    bool tipNumbersSetUsingNames() const { return numbersFromNames; }
    void debugMode(bool on) { debugOn = on; }

    TreeNode* findTipByNumber(unsigned n);
    unsigned findTipByName(const std::string& s);
    TreeNode* FindLeftSib(TreeNode* nd) { return nd->FindLeftSib(); }
    TreeNode* FindLastPreorderInClade(TreeNode* s);
    void detachSubtree(TreeNode* s);
    void insertSubtree(TreeNode* s, TreeNode* u, bool toRight, TreeNode* sib);

    void rerootAtThisTip(TreeNode* t);
    void rerootAtThisInternal(TreeNode* v);
    void rerootAtTip(unsigned n);

    // Newick text
    void buildFromString(const std::string& newick, bool zeroBasedNumbers);
    bool setNumberFromName(TreeNode* tip, std::set<unsigned>& used);
    void writeNewick(std::string& out, unsigned precision, bool useNumbers, bool supportAsLabels,
                     bool supportAsLengths);
    std::string makeNewick(unsigned precision);
    std::string makeNumberedNewick(unsigned precision);
    std::string makeNewickForRefDist(unsigned precision);

    // Whole-tree operations
    unsigned deroot();
    void rectifyNames(const std::vector<std::string>& names);
    void rectifyNumbers(const std::vector<std::string>& names);
    double edgeLenSum();
    std::vector<double> edgeLens();
    void replaceEdgeLens(const std::vector<double>& v);
    // Edge lengths that come from callers must be finite: a NaN or an infinity
    // would silently turn every later sum and likelihood into NaN.
    static void checkEdgeLen(double x, const char* op);
    void setAllEdgeLens(double x);
    double calcTotalHeight();
    void recalcAllSplits(unsigned nTaxa);
    void buildTreeID();
    const TreeID& getTreeID() const { return treeID; }
    unsigned robinsonFoulds(boost::shared_ptr<Tree> other);
    std::string keyToEdges();
    void ladderize(bool ascending);
    void stripNodeNames();
    void selectAllNodes();
    void unselectAllNodes();

    // Debugging aids
    void here(const std::string& msg);
    std::string debugWalkTree(bool preorder, unsigned verbosity);
    bool debugCheckTree(bool, bool, int verbosity) const;
    void debugListTree();
    void debugListSubtree(TreeNode* s, int indent);

private:
    template <class Stop> void rerootAlongPath(TreeNode* t, Stop stop);
    void checkOwnNode(const TreeNode* nd, const char* what) const;
    void readNewick(const std::string& newick, bool zeroBasedNumbers);
    void requireEdgeLens() const;

    bool debugOn;
    TreeID treeID;
    std::deque<TreeNode*> tipStorage;
    std::deque<TreeNode*> internalStorage;
    TreeNode* firstPreorder;
    TreeNode* lastPreorder;
    unsigned nTips;
    unsigned nInternals;
    bool hasEdgeLengths;
    bool rooted;
    bool preorderDirty;
    bool nodeCountsValid;
    bool numbersFromNames;
    Stamp structureStamp;
};

typedef boost::shared_ptr<Tree> TreeShPtr;

} // namespace velmora

#endif
