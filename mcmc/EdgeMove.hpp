#ifndef VELMORA_MCMC_EDGEMOVE_HPP
#define VELMORA_MCMC_EDGEMOVE_HPP

#include "mcmc/MCMCUpdater.hpp"

#include <string>
#include <vector>

namespace velmora {

class EdgeLenParam;
class JointPriorManager;
class MCMCChainManager;
class TreeNode;

// What applies to the edge lengths of a chain's tree, for the moves that
// change them (the edge move and the tree scaler): the prior, as terms of
// the joint prior manager, and the working prior (reference density).
//
// The prior is, in this order: the tree length prior when the joint prior
// holds one; the class terms ("internal_edgelen", "external_edgelen") of the
// chain's edge-length master parameters; the term of each edge's own
// edge-length parameter. A chain with none of these has no prior on its edge
// lengths, and a move on them is refused.
class EdgeLenPriorLink {
public:
    // mover: the move, wired (tree, likelihood, generator) and finalized in
    // its chain; raises otherwise.
    explicit EdgeLenPriorLink(const MCMCUpdater& mover);

    MCMCChainManager& getChain() const { return *chain; }
    JointPriorManager& getJointPriorManager() const { return *jpm; }
    // Raises unless the move's heated target can be sampled (a flat target
    // cannot, nor one whose reference density is missing); answers whether
    // the reference density enters it.
    bool checkTarget() const;

    // Report a change of the edge of nd, or of every edge; return the joint
    // prior's running total.
    double reportEdge(TreeNode* nd);
    double reportAllEdges();

    // The working-prior log density of the edge lengths: the likelihood's
    // tree length reference distribution under a tree length prior; the
    // move's reference distribution (topology and edge lengths) when the
    // chain's first edge-length parameter uses no working prior; otherwise
    // the working priors of the chain's edge-length parameters.
    double referenceLnDensity() const;
private:
    // Raises when the reference density needs a distribution that is not set.
    void checkReference() const;
    EdgeLenParam* paramOfEdge(TreeNode* nd) const;
    bool firstParamUsesWorkingPrior() const;

    const MCMCUpdater& mover;
    boost::shared_ptr<MCMCChainManager> chain;
    boost::shared_ptr<JointPriorManager> jpm;
    bool treeLength;
    bool classTerms;
    // The chain's edge-length parameters (master or per edge), in sweep order.
    std::vector<MCMCUpdater*> edgeLenUpdaters;
    std::vector<EdgeLenParam*> edgeParams;
};

// Multiplies the length of one edge, chosen uniformly among all edges (the
// subroot's included), by exp(lambda (u - 0.5)). Only the arrays that depend
// on that edge are recomputed; accept discards their cached copies and revert
// puts them back, so that no cached array survives an update.
class EdgeMove : public MCMCUpdater {
public:
    EdgeMove();
    ~EdgeMove() override;

    bool update() override;
    double getLnHastingsRatio() const override;
    void proposeNewState() override;
    void accept() override;
    void revert() override;

    double getTuningParameter() const { return lambda; }
    // lambda must be positive and finite.
    void setTuningParameter(double x);

    TreeNode* getChosenNode() const { return chosenNode; }
    double getOldLength() const { return origEdgelen; }

private:
    // Puts the old length and the arrays back (no counting).
    void undoProposal();
    void clearProposal();

    double lambda;
    double origEdgelen;
    TreeNode* chosenNode;
    TreeNode* likeRootNode;
};

} // namespace velmora

#endif
