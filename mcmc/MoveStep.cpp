#include "mcmc/MoveStep.hpp"

#include "mcmc/MCMCChainManager.hpp"
#include "mcmc/MCMCUpdater.hpp"
#include "models/ModelFormat.hpp"
#include "models/XLikelihood.hpp"

#include <cmath>

namespace velmora {

bool workingPriorEnters(const MCMCUpdater& move)
{
    return move.useWorkingPrior() && move.isStandardHeating() && move.getPower() < 1.0;
}

bool settleProposal(MCMCUpdater& move, MCMCChainManager& chain, const MoveDensities& d,
                    const std::function<void(bool, double, double)>& note)
{
    const double prev = move.calcHeatedLnPosterior(d.lnL0, d.lnP0, d.lnR0);
    const double curr = move.calcHeatedLnPosterior(d.lnL1, d.lnP1, d.lnR1);
    const double lnr = (curr - prev) + move.getLnHastingsRatio();
    double lnu = 0.0;
    // A state of zero density is never accepted, whatever its Hastings ratio
    // (an edge scaled to infinity has a log Hastings ratio of +inf).
    const bool accepted = move.acceptLnRatio(lnr, true, &lnu) && curr > MCMCUpdater::logZero();
    if (note)
        note(accepted, lnr, lnu);
    if (accepted) {
        move.handStateToChain(chain, d.lnL1);
        move.accept();
    } else {
        move.revert();
        // The state is the one before, with what the chain held for it (a
        // model's setters move its time stamp even when they put values back).
        chain.noteStateRestored();
    }
    return accepted;
}

double checkedTuningValue(const MCMCUpdater& move, double x, const char* what)
{
    if (!(x > 0.0) || !std::isfinite(x))
        throw XLikelihood(modelFormat("%s: the tuning value %s must be positive and finite, but %g was supplied",
                                      move.describe().c_str(), what, x));
    return x;
}

} // namespace velmora
