#ifndef VELMORA_TREES_TREENODE_HPP
#define VELMORA_TREES_TREENODE_HPP

#include "trees/Split.hpp"
#include "trees/XPhylogeny.hpp"

#include <boost/shared_ptr.hpp>
#include <functional>
#include <string>

namespace velmora {

class TipData;
class InternalData;
class Tree;
class TreeManip;

// One node of a tree. The root is a tip with a single child; every other
// internal node has at least two children. The owning Tree keeps the links
// consistent; the node owns only the likelihood data hung on it.
class TreeNode {
    friend class Tree;
    friend class TreeManip;

public:
    typedef std::function<void(TipData*)> TipDataDeleter;
    typedef std::function<void(InternalData*)> InternalDataDeleter;

    static const unsigned kNoNumber = 0xFFFFFFFFu;
    static const double kNoEdgeLen;      // largest finite double: "not set"
    static const double kMinEdgeLen;     // 1e-12: the smallest length stored

    TreeNode();
    // A copy takes none of the source's data: it may be a throwaway view.
    TreeNode(const TreeNode& other);
    TreeNode& operator=(const TreeNode&) = delete;
    virtual ~TreeNode();

    void clear();

    const std::string& getNodeName() const { return name; }
    void setNodeName(const std::string& s) { name = s; }
    unsigned getNodeNumber() const { return number; }
    void setNodeNumber(unsigned n) { number = n; }
    double getEdgeLen() const { return edgeLen; }
    void setEdgeLen(double x) { edgeLen = x < kMinEdgeLen ? kMinEdgeLen : x; }

    TreeNode* getLeftChild() { return lchild; }
    TreeNode* getParent() { return par; }
    TreeNode* getRightSib() { return rsib; }
    TreeNode* getNextPreorder() { return next; }
    TreeNode* getNextPostorder() { return prev; }
    const TreeNode* getLeftChild() const { return lchild; }
    const TreeNode* getParent() const { return par; }
    const TreeNode* getRightSib() const { return rsib; }
    const TreeNode* getNextPreorder() const { return next; }
    const TreeNode* getNextPostorder() const { return prev; }

    float getSupport() const { return support; }
    void setSupport(float s) { support = s; }
    float getX() const { return x; }
    float getY() const { return y; }
    void setX(float v) { x = v; }
    void setY(float v) { y = v; }
    bool isSelected() const { return selected; }
    void selectNode() { selected = true; }
    void unselectNode() { selected = false; }
    double getWorkValue() const { return workValue; }
    void setWorkValue(double v) { workValue = v; }
    TreeNode* getAuxNode() { return auxNode; }
    void setAuxNode(TreeNode* nd) { auxNode = nd; }
    void* getExtraData() const { return extraData; }
    void setExtraData(void* p) { extraData = p; }

    Split& getSplit() { return split; }
    const Split& getSplit() const { return split; }

    const TipData* getTipData() const { return tipData; }
    const InternalData* getInternalData() const { return internalData; }
    TipData* getTipData() { return tipData; }
    InternalData* getInternalData() { return internalData; }
    // Takes ownership of d; the previous data (if any) is freed by its own deleter.
    void setTipData(TipData* d, TipDataDeleter deleter);
    void setInternalData(InternalData* d, InternalDataDeleter deleter);

    unsigned countChildren() const;
    TreeNode* FindRightmostChild() const;
    TreeNode* FindLeftSib() const;

    bool noChildren() const { return lchild == nullptr; }
    bool noParent() const { return par == nullptr; }
    bool numberNotSet() const { return number == kNoNumber; }
    bool isTopmost() const { return par == nullptr && rsib == nullptr; }
    bool isRoot() const { return isTopmost() && lchild != nullptr && lchild->rsib == nullptr; }
    bool isInternalRoot() const { return isTopmost() && lchild != nullptr && lchild->rsib != nullptr; }
    bool isTip() const { return lchild == nullptr || isRoot(); }
    bool isInternal() const { return !isTip(); }
    bool isNumberedTip() const { return isTip() && !numberNotSet(); }
    bool isSubroot() const { return isInternal() && par != nullptr && par->isRoot(); }

    std::string briefDebugReport(bool mark) const;
    std::string oneLineDebugReport() const;
    void fullDebugReport(std::string& out, bool brief) const;

private:
    std::string name;
    unsigned number;
    double edgeLen;
    TreeNode* lchild;
    TreeNode* par;
    TreeNode* rsib;
    TreeNode* next;
    TreeNode* prev;
    TreeNode* auxNode;
    float support;
    double workValue;
    float x;
    float y;
    bool selected;
    TipData* tipData;
    TipDataDeleter tipDataDeleter;
    InternalData* internalData;
    InternalDataDeleter internalDataDeleter;
    Split split;
    void* extraData; // owned by the focal-tree topology distribution
};

typedef boost::shared_ptr<TreeNode> TreeNodeShPtr;

} // namespace velmora

#endif
