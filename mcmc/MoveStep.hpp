#ifndef VELMORA_MCMC_MOVESTEP_HPP
#define VELMORA_MCMC_MOVESTEP_HPP

#include <functional>

namespace velmora {

class MCMCChainManager;
class MCMCUpdater;

// What the Metropolis-Hastings moves on edge lengths and on vectors (edge,
// tree-scaler and Dirichlet moves) share around one proposal.

// The log-likelihood, log joint prior and reference (working prior) log
// density of the state before (0) and after (1) the proposal.
struct MoveDensities {
    double lnL0 = 0.0, lnP0 = 0.0, lnR0 = 0.0;
    double lnL1 = 0.0, lnP1 = 0.0, lnR1 = 0.0;
};

// Whether the move's reference density enters its heated posterior: under
// standard heating below power 1, with the working prior in use.
bool workingPriorEnters(const MCMCUpdater& move);

// Settles an evaluated proposal: compares the heated log posteriors of the
// two states with the move's log Hastings ratio, drawing one uniform on every
// step; calls note(accepted, log ratio, ln u) (for the debug text, before the
// state changes back); then accepts, handing the chain the new
// log-likelihood, or reverts. Returns whether the proposal was accepted.
bool settleProposal(MCMCUpdater& move, MCMCChainManager& chain, const MoveDensities& d,
                    const std::function<void(bool, double, double)>& note);

// x as a move's tuning value (what names it): raises unless it is positive and finite.
double checkedTuningValue(const MCMCUpdater& move, double x, const char* what);

} // namespace velmora

#endif
