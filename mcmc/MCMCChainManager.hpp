#ifndef VELMORA_MCMC_MCMCCHAINMANAGER_HPP
#define VELMORA_MCMC_MCMCCHAINMANAGER_HPP

#include "mcmc/MCMCUpdater.hpp"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

class ChainCheck;
class JointPriorManager;
class Lot;
class Model;
class Tree;
class TreeLikelihood;

// One Markov chain: the updater lists, the ordered list one sweep walks
// (moves, edge-length parameters, hyperparameters, model parameters), the
// log-likelihood of the current state, tuning adaptation and the search for
// the posterior mode.
//
// The held log-likelihood is never one computed for another state. Whenever
// the chain stores one (or an updater at power 0, which computes none, leaves
// a state) it notes a stamp of the state: the tree's shape and edge lengths
// and, for the likelihood, its models' time stamps and the subset rates.
// Before every update (in a sweep, or called directly) and when the held value
// is read, a state that differs from the noted one was changed from outside
// the chain (from Python: an edge length, a reroot, setKappa, a model value):
// the prior terms are then brought to the current values and the
// log-likelihood is recomputed when next needed. finalize and a failed update
// leave no state noted.
class MCMCChainManager : public boost::enable_shared_from_this<MCMCChainManager> {
public:
    typedef std::pair<unsigned, unsigned> IndexRange;

    explicit MCMCChainManager(boost::shared_ptr<JointPriorManager> jpm);
    MCMCChainManager(const MCMCChainManager&) = delete;
    MCMCChainManager& operator=(const MCMCChainManager&) = delete;
    ~MCMCChainManager();

    void addMove(MCMCUpdaterShPtr u);
    void addModelParam(MCMCUpdaterShPtr u);
    void addEdgeLenParam(MCMCUpdaterShPtr u);
    void addEdgeLenHyperparam(MCMCUpdaterShPtr u);
    void addMCMCUpdaters(boost::shared_ptr<Model> m, boost::shared_ptr<Tree> t, boost::shared_ptr<TreeLikelihood> L,
                         boost::shared_ptr<Lot> r, unsigned maxUnits, unsigned weight, int subset);
    void finalize();
    void clear();

    void updateAllUpdaters();

    // The log-likelihood of the current state. When it is unknown (after
    // finalize, a failed update, an update at power 0 or a detected outside
    // change) it is computed first, by the likelihood updater of the finalized
    // list.
    double getLastLnLike();
    // The stored value, whether known or not.
    double peekLastLnLike() const { return lastLnLike; }
    bool isLastLnLikeKnown() const { return lastLnLikeKnown; }
    // x is the log-likelihood of the state as it is now.
    void setLastLnLike(double x);
    // The state as it is now was reached by an updater that computed no
    // log-likelihood (power 0): its prior terms are right, its log-likelihood unknown.
    void noteStateWithoutLnLike();
    // An updater put back the state the chain held before it ran.
    void noteStateRestored() { noteState(); }
    // Marks the held log-likelihood and the prior terms unvouched (a failed update).
    void invalidateLastLnLike();
    // Before an update: when the state is not the one the chain noted, brings
    // the prior terms to its values and marks the log-likelihood unknown.
    void syncWithState();
    // One update of u, after syncWithState; a failure leaves nothing vouched.
    bool runUpdate(MCMCUpdater& u);
    // Whether the state is the one the chain noted last.
    bool isStateNoted() const { return stateNoted && (notePending || stateStamp() == notedStamp); }
    // Reports every value as the state holds it to its prior term: the tree's
    // terms, each updater's own, then the models' terms that no updater
    // reports (frequency and rate vectors without a move) and the subset rates.
    void resyncPriorTerms();
    void refreshLastLnLike();
    double recalcLnWorkingPrior();

    void setAdapting(bool b) { adapting = b; }
    bool isAdapting() const { return adapting; }
    void setTargetAcceptanceRate(double c);
    double getTargetAcceptanceRate() const { return targetAcceptanceRate; }
    // The one tuning formula of every move: with g = 10/(n + 100) for n
    // attempts (this one included) and c the target acceptance rate, x(1 - g/2)
    // after a rejection and x(1 + g(1 - c)/(2c)) after an acceptance; x
    // unchanged when not adapting.
    double adaptTuningValue(double x, unsigned n, bool accepted) const;

    double calcEdgeLenPriorFirst(double x) const;
    double calcEdgeLenPriorLast(double x) const;
    void setEdgeLenHyperparam(unsigned i, double x);
    unsigned calcRFDistance(boost::shared_ptr<Tree> other) const;

    void setRefTree(boost::shared_ptr<Tree> t) { refTree = t; }
    boost::shared_ptr<Tree> getRefTree() const { return refTree; }
    boost::shared_ptr<JointPriorManager> getJointPriorManager() const { return jointPriorManager; }

    const MCMCUpdaterVect& getAllUpdaters() const { return allUpdaters; }
    const MCMCUpdaterVect& getMoves() const { return moves; }
    const MCMCUpdaterVect& getModelParams() const { return modelParams; }
    const MCMCUpdaterVect& getEdgeLenParams() const { return edgeLenParams; }
    MCMCUpdaterVect getEdgeLenHyperparams() const { return edgeLenHyperparams; }
    // Positions [first, second) in the all-updaters list, set by finalize.
    IndexRange getMovesRange() const { return movesRange; }
    IndexRange getEdgeLenParamsRange() const { return edgeLenRange; }
    IndexRange getHyperparamsRange() const { return hyperRange; }
    IndexRange getModelParamsRange() const { return modelRange; }
    IndexRange getParamsRange() const { return paramsRange; }
    bool isFinalized() const { return !notFinalized; }

    double praxisCalcLogPosterior(const double* values);
    void praxisLocatePosteriorMode();
    const std::vector<double>& getPosteriorModeValues() const { return posteriorModeValues; }

    // Debug check: with a check installed, every sweep compares the state
    // after each update with a fresh computation (see ChainCheck) and raises
    // at the first difference. reference: a second likelihood on the same
    // data and partition model (None for a chain without data).
    void setChainCheck(boost::shared_ptr<TreeLikelihood> reference, double tolerance);
    void removeChainCheck();
    bool hasChainCheck() const { return bool(chainCheck); }
    // Runs the installed check now; after names what ran last in messages.
    void runChainCheck(const std::string& after);
    unsigned getNumChainChecks() const;

    // The updater whose likelihood and tree the held log-likelihood is of: the
    // first parameter of the finalized list, else the first updater with both.
    MCMCUpdaterShPtr getLikelihoodUpdater() const;

private:
    void append(MCMCUpdaterVect& list, const MCMCUpdaterShPtr& u, const char* op);
    void checkFinalizedFor(const char* what) const;
    void recomputeLastLnLike();
    void discardArraysOnTree();
    void checkTopologyMovesAgainstEdgeKeys() const;
    void checkOneTreeAndLikelihood() const;
    void wire(const MCMCUpdaterShPtr& u, boost::shared_ptr<Model> m, boost::shared_ptr<TreeLikelihood> L,
              boost::shared_ptr<Lot> r, unsigned maxUnits, unsigned weight);
    void releaseAll();
    void updateOne(const MCMCUpdaterShPtr& u);
    void plainSweep();
    void verboseSweep();
    std::uint64_t stateStamp() const;
    void noteState();
    void checkSharesTheChainsState(const MCMCUpdater& u) const;
    friend class DeferredNotes;
    double edgeLenPriorOf(std::size_t k, double x) const;
    void appendStewardValues(const MCMCUpdaterShPtr& u);
    void reportStewardValues();

    double lastLnLike;
    double lastLnPrior;
    bool lastLnLikeKnown;
    bool notFinalized;
    boost::shared_ptr<Tree> refTree;
    boost::shared_ptr<JointPriorManager> jointPriorManager;
    bool adapting;
    double targetAcceptanceRate;
    IndexRange movesRange;
    IndexRange edgeLenRange;
    IndexRange hyperRange;
    IndexRange modelRange;
    IndexRange paramsRange;
    MCMCUpdaterVect moves;
    MCMCUpdaterVect modelParams;
    MCMCUpdaterVect edgeLenParams;
    MCMCUpdaterVect edgeLenHyperparams;
    MCMCUpdaterVect allUpdaters;
    std::vector<double> posteriorModeValues;
    MCMCUpdaterVect priorStewards;
    // The stamp of the state the chain's bookkeeping is of (see stateStamp).
    std::uint64_t notedStamp;
    bool stateNoted;
    // Inside an update or a sweep nothing outside the chain can change the
    // state, so the stamp (a walk of the whole tree) is taken once, when the
    // outermost of them ends, instead of at every note; the chain check wants
    // every note stamped at once.
    unsigned deferDepth = 0;
    bool notePending = false;
    std::unique_ptr<ChainCheck> chainCheck;
    // The file of the verbose sweep that could not be opened, reported once.
    std::string unopenedDebugFile;
};

typedef boost::shared_ptr<MCMCChainManager> MCMCChainManagerShPtr;
typedef boost::weak_ptr<MCMCChainManager> MCMCChainManagerWkPtr;

} // namespace velmora

#endif
