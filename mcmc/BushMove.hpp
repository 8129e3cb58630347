#ifndef VELMORA_MCMC_BUSHMOVE_HPP
#define VELMORA_MCMC_BUSHMOVE_HPP

#include "mcmc/MCMCUpdater.hpp"

#include <map>
#include <vector>

namespace velmora {

class ExponentialDistribution;
class TreeNode;

// The bush move: reversible jump between trees with different numbers of
// internal nodes. It either splits a polytomy into two nodes joined by a new
// edge, whose length is drawn from an exponential distribution, or deletes an
// internal edge, merging its two end nodes. Only the arrays around the
// polytomy node are recomputed, and a rejection restores the tree exactly
// (child order included) with its cached arrays.
//
// The move has no reference density for trees that may hold polytomies, so it
// refuses a working prior that would enter the heated posterior (standard
// heating below power 1).
class BushMove : public MCMCUpdater {
public:
    BushMove();
    ~BushMove() override;

    bool computesTopologyPrior() const override;
    bool changesTopology() const override;
    bool update() override;
    double getLnHastingsRatio() const override;
    double getLnJacobian() const override;
    void proposeNewState() override;
    void accept() override;
    void revert() override;

    void finalize();
    void setEdgeLenDistMean(double mean);
    bool addEdgeMoveProposed() const { return addProposed; }

    // ln(2^(d-1) - d - 1): the number of ways to split a polytomy of degree d
    // (d >= 4) into two groups of at least two spokes, finite for any d.
    static double lnSplitCount(unsigned d);
    // For s = 2 .. d - 2, the chance that s of the d spokes are drawn.
    const std::vector<double>& getSplitTable(unsigned d);

private:
    void splitPolytomy(TreeNode* u);
    void mergeEdge(TreeNode* v, unsigned numPolytomies);
    void undo();
    void resetProposal();
    void checkTarget() const;
    // What a proposal needs: finalize, the likelihood, the generator, the
    // new-edge distribution and a tree of the size finalize saw.
    void checkReady();

    unsigned nTips;
    unsigned nodesWhenResolved;
    bool addProposed;
    double edgeLenMean;
    boost::shared_ptr<ExponentialDistribution> newEdgeDist;
    std::map<unsigned, std::vector<double> > splitTables;
    std::vector<TreeNode*> polytomies;
    double newEdgeLen;
    unsigned degree;
    unsigned polytomyCount;
    double deletedEdgeLen;
    TreeNode* polytomyNode;
    TreeNode* newNode;
    TreeNode* lastMovedChild;
    double lnJacobian;
    double lnHastings;
    // For an exact revert: the children of the split polytomy in their order,
    // or the left sibling of the deleted node and the deleted node itself.
    std::vector<TreeNode*> formerChildren;
    TreeNode* deletedLeftSib;
    TreeNode* deletedNode;
    // Scratch of the split, sized once.
    std::vector<TreeNode*> spokes;
    std::vector<TreeNode*> moved;
    bool pending;
};

typedef boost::shared_ptr<BushMove> BushMoveShPtr;

} // namespace velmora

#endif
