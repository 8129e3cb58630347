#ifndef VELMORA_MCMC_SLICEPARAM_HPP
#define VELMORA_MCMC_SLICEPARAM_HPP

#include "mcmc/MCMCUpdater.hpp"

namespace velmora {

// What the slice-sampled parameters share: one draw per update, started from
// the value the model (or tree) holds now, so that a value changed since the
// last draw (by a move, or from Python) is where the chain is; every
// evaluation writes the trial value, recomputes what it changes, hands the
// log-likelihood to the chain and reports the value to the joint prior, the
// last one being at the drawn value.
// A target that cannot be sampled is refused before the draw (standard
// heating at power 0 with no working prior) or at its first evaluation (the
// log zero at the current value); a draw that fails puts the starting value
// back before the error passes on.
// While the chain adapts (MCMCChainManager::setAdapting), the slice unit
// width follows the parameter's scale: a multiple of the mean distance of
// recent draws from their starting values. Once adaptation stops the width
// stays fixed, so that every later draw is an exact slice-sampling update.
class SliceParam : public MCMCUpdater {
public:
    bool update() override;
    void reportCurrentState(JointPriorManager& jpm) override;

protected:
    SliceParam(const char* className, double start);

    // Ends an evaluation at x with log-likelihood lnL: stores it and hands it
    // to the chain, reports x to the joint prior, and returns the heated log
    // posterior.
    double finishEvaluation(double x, double lnL);
    // The log zero for a trial value outside the support; at the start of a
    // draw (the current value) the target is refused instead.
    double zeroDensity(double x);
    // Reports x to the joint prior manager; returns its running total.
    virtual double reportPrior(double x);
    // The reference density at x (the working prior by default) and whether one exists.
    virtual double referenceLnDensity(double x) const;
    virtual bool hasReferenceDensity() const;
    // Checks what an evaluation needs before the draw.
    virtual void checkReady() const;
    // Raises unless jpm has the term the parameter reports to.
    virtual void checkPriorTerm(const JointPriorManager& jpm) const;
    virtual void beforeDraw() {}
    virtual void afterDraw() {}
    // Puts x0 back after a failed draw (must not throw).
    virtual void restoreAfterFailedDraw(double x0);

    const char* className;
    bool startOfDraw;

private:
    void adaptUnitWidth(double x0, double x1);

    double meanStep;
    unsigned adaptedDraws;
};

} // namespace velmora

#endif
