#ifndef VELMORA_TREES_TREEMANIP_HPP
#define VELMORA_TREES_TREEMANIP_HPP

#include "probdist/Lot.hpp"
#include "probdist/ProbabilityDistribution.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

namespace velmora {

// Defined with the MCMC code; used here only through its virtual interface.
class TreeLengthDistribution;

typedef boost::shared_ptr<Lot> LotShPtr;

// Builds and rearranges the tree it holds: star, random, equiprobable and
// split-defined trees, random edge lengths, removal of an internal edge, and
// the relinking primitives that the topology moves use.
class TreeManip {
public:
    explicit TreeManip(TreeShPtr t);

    // Builders: the tree's previous nodes are recycled, never freed, so
    // references that callers still hold stay valid memory.
    void starTree(unsigned n, ProbDistShPtr dist);
    void randomTree(unsigned n, LotShPtr lot, ProbDistShPtr dist, bool clock);
    void buildEquiprobTree(unsigned n, LotShPtr lot);
    void equiprobTree(unsigned n, LotShPtr lot, ProbDistShPtr internalDist, ProbDistShPtr externalDist);
    void buildTreeFromSplitVector(const std::vector<std::string>& patterns, ProbDistShPtr dist);

    // Edge lengths of the existing tree.
    void setRandomEdgeLens(ProbDistShPtr dist);
    void setRandomInternalExternalEdgeLens(ProbDistShPtr internalDist, ProbDistShPtr externalDist);
    void setRandomEdgeLensFromTreeLengthDist(boost::shared_ptr<TreeLengthDistribution> tld);

    void deleteRandomInternalEdge(LotShPtr lot);

    // Relinking.
    void addRightChild(TreeNode* parent, TreeNode* child);
    void deleteLeaf(TreeNode* x, bool internal);
    void detachSubtree(TreeNode* s) { tree->detachSubtree(s); }
    void insertSubtree(TreeNode* s, TreeNode* u, int side, TreeNode* sib)
    {
        tree->insertSubtree(s, u, side == 0, sib);
    }

    // Rearrangements for the topology moves. Each re-links only the nodes
    // around the moved clades, keeps the preorder thread exact and marks only
    // the node counts stale; a refused call leaves the tree as it was.
    void lChildToLeftSib(TreeNode* u, TreeNode* s);
    void rChildToRightSib(TreeNode* u, TreeNode* s);
    void swapSibsWithParentSibs(TreeNode* nd);
    void swapNodes(TreeNode* a, TreeNode* b);
    void moveSubtree(TreeNode* u, TreeNode* s, TreeNode* sib);

private:
    void startBuild();
    void finishBuild();
    void buildStar(unsigned n, const ProbDistShPtr& dist);
    TreeNode* newNode(unsigned number);
    void replaceByParent(TreeNode* c, TreeNode* v);
    void growEquiprobTopology(unsigned n, Lot& lot, std::vector<TreeNode*>& lineages);
    bool isNodeOfTree(const TreeNode* nd);
    void checkChildMove(TreeNode* s, TreeNode* c, const char* op);
    void moveFirstChildBefore(TreeNode* u, TreeNode* s);
    void moveLastChildAfter(TreeNode* u, TreeNode* s);

    TreeShPtr tree;
};

} // namespace velmora

#endif
