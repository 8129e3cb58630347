#ifndef VELMORA_MCMC_TREESCALERMOVE_HPP
#define VELMORA_MCMC_TREESCALERMOVE_HPP

#include "mcmc/MCMCUpdater.hpp"

#include <vector>

namespace velmora {

// Multiplies every edge length of the tree by one factor exp(lambda (u - 0.5)),
// changing the tree length and keeping the proportions of the edges. Every
// transition matrix changes, so the whole likelihood is recomputed; a
// rejection puts back the lengths it kept (exactly, also those at the length
// floor, which a division would not give back) and discards every array.
class TreeScalerMove : public MCMCUpdater {
public:
    TreeScalerMove();
    ~TreeScalerMove() override;

    bool computesTopologyPrior() const override;
    bool computesTreeLengthPrior() const override;
    bool update() override;
    double getLnHastingsRatio() const override;
    void proposeNewState() override;
    void revert() override;
    // lambda must be positive and finite.
    virtual void setTuningParameter(double x);
    double getTuningParameter() const { return lambda; }

    double getScale() const { return scale; }
    double getOldTreeLength() const { return oldTreeLen; }
    double getNewTreeLength() const { return newTreeLen; }
    unsigned getNumEdges() const { return numEdges; }

private:
    // Puts the old lengths back and discards every array (no counting, no report).
    void undoProposal();

    double lambda;
    unsigned numEdges;
    double oldTreeLen;
    double newTreeLen;
    double scale;
    // The edge lengths before the proposal, in preorder.
    std::vector<double> oldLengths;
};

} // namespace velmora

#endif
