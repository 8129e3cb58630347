#ifndef VELMORA_MCMC_LARGETSIMONMOVE_HPP
#define VELMORA_MCMC_LARGETSIMONMOVE_HPP

#include "mcmc/MCMCUpdater.hpp"

#include <string>

namespace velmora {

class Tree;
class TreeNode;

// The k-th node (from 0) in preorder whose edge is internal: an internal node
// other than the subroot. Null when there are not that many.
TreeNode* findInternalEdgeNode(Tree& t, unsigned k);

// The Larget-Simon move: a path of three adjacent edges through one internal
// edge is stretched or shrunk by one random factor and one of its two internal
// nodes slides to a uniform point of the path; sliding past the other internal
// node swaps their side subtrees (a nearest-neighbour interchange). On a star
// tree one edge is rescaled instead. Only the arrays that depend on the
// changed edges are recomputed, and a rejection puts the cached ones back.
class LargetSimonMove : public MCMCUpdater {
public:
    LargetSimonMove();
    ~LargetSimonMove() override;

    bool isPriorSteward() const override;
    bool computesTopologyPrior() const override;
    bool changesTopology() const override;
    double sampleWorkingPrior() const override;
    double recalcWorkingPrior() const override;
    bool update() override;
    double getLnHastingsRatio() const override;
    void proposeNewState() override;
    void accept() override;
    void revert() override;

    void reset();
    double getTuningParameter() const { return lambda; }
    void setTuningParameter(double x);
    bool topologyChanged() const { return topoChanged; }
    // The slide case (1 to 12) of the last default proposal, 0 otherwise.
    int getCase() const { return slideCase; }
    bool isStarProposal() const { return starProposal; }

private:
    void defaultProposeNewState();
    void starTreeProposeNewState();
    void slide(double pos, double newX, double newY, double newZ);
    // Puts the tree, its arrays and the prior terms back as before the proposal.
    void undo();
    void checkTarget() const;
    // Numbers the internal nodes from first in preorder; answers whether nd is
    // a node of the tree (only compared, never followed).
    bool renumberInternals(unsigned first, const TreeNode* nd);
    TreeNode* likelihoodRootFor(TreeNode* nd);
    void writeDebugInfo(bool accepted, double lnL0, double lnL1, double lnP0, double lnP1, double lnR0, double lnR1,
                        double lnu, double lnr, double prev, double curr, int prevRoot);

    double lambda;
    TreeNode* ndX;
    TreeNode* ndY;
    TreeNode* ndZ;
    double x;
    double y;
    double z;
    TreeNode* swapFirst;
    TreeNode* swapSecond;
    double pathLen;
    double newPathLen;
    double factor;
    bool topoChanged;
    int slideCase;
    bool starProposal;
    TreeNode* starNode;
    double starOldLen;
    // Whether the tree holds a proposal that undo() can take back.
    bool pending;
};

typedef boost::shared_ptr<LargetSimonMove> LargetSimonMoveShPtr;

} // namespace velmora

#endif
