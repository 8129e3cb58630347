/*
 * Holds the updaters of one Markov chain, runs them in sweeps and keeps the log-likelihood of the
 * present state so that it is recomputed only when needed. Updaters gather in four lists, which
 * finalize() checks and joins into the one list that sweeps walk. A stamp mixed from the tree and
 * the models tells whether the state changed outside an update; if so, prior terms are reported
 * again and likelihood arrays dropped before the next update. A search for the posterior mode uses
 * the same machinery, writing trial values straight into the models and the tree.
 */
#include "mcmc/MCMCChainManager.hpp"

#include "likelihood/TreeLikelihood.hpp"
#include "mcmc/ChainCheck.hpp"
#include "mcmc/DirichletMoves.hpp"
#include "mcmc/EdgeLenParams.hpp"
#include "mcmc/JointPriorManager.hpp"
#include "mcmc/Praxis.hpp"
#include "mcmc/TreeLengthDistribution.hpp"
#include "models/Model.hpp"
#include "models/ModelFormat.hpp"
#include "models/PartitionModel.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/ProbabilityDistribution.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"
#include "trees/XPhylogeny.hpp"

#include <boost/weak_ptr.hpp>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>

namespace velmora {

namespace {

std::uint64_t bitsOf(double x)
{
    // Copies the representation, since reading a double through an integer pointer is undefined.
    // The stamp works on bits, so 0.0 and -0.0 count as different values.
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

std::uint64_t bitsOf(const void* p)
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
}

bool contains(const std::string& s, const char* part)
{
    return s.find(part) != std::string::npos;
}

bool startsWith(const std::string& s, const char* prefix)
{
    // compare() stops at the end of s, so a string shorter than the prefix just compares unequal:
    // "int" against "intedge_" gives false.
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The objective of the posterior-mode search reaches its chain through this
// one pointer (PRAXIS passes no context), so one search runs at a time.
MCMCChainManager* praxisChain = nullptr;

// PRAXIS minimises, so the sign is turned. An infinite or NaN log posterior becomes DBL_MAX, the
// worst finite value, and the search can go on from there; exceptions of other types pass through.
double praxisObjective(const double* v, int)
{
    double lp;
    try {
        lp = praxisChain->praxisCalcLogPosterior(v);
    } catch (const XLikelihood&) {
        return DBL_MAX; // values a model refuses lie outside the support
    } catch (const XProbDist&) {
        return DBL_MAX;
    }
    return std::isfinite(lp) ? -lp : DBL_MAX;
}

struct PraxisRun {
    explicit PraxisRun(MCMCChainManager* c)
    {
        // A constructor that throws does not get its destructor run, so a refused second search
        // leaves praxisChain set for the first one.
        if (praxisChain)
            throw XLikelihood("praxisLocatePosteriorMode: another posterior-mode search is running");
        praxisChain = c;
    }
    ~PraxisRun() { praxisChain = nullptr; }
};

struct WorkspaceFree {
    void operator()(PraxisWorkspace* w) const { praxisFreeWorkspace(w); }
};

// The edge class a master parameter stands for (0 internal, 1 external, else all).
int edgeClassOf(const MCMCUpdater& u)
{
    const EdgeLenMasterParam* m = dynamic_cast<const EdgeLenMasterParam*>(&u);
    // An updater that is not an EdgeLenMasterParam gets 2, which inEdgeClass() takes as all edges.
    return m ? m->getEdgeClass() : 2;
}

// The n values on the simplex whose log-ratios to the first are y[0 .. n - 2].
std::vector<double> simplexFromLogRatios(const double* y, std::size_t n)
{
    // Undoes the log-ratios that appendStewardValues() stores. For n = 3 and y = {0, ln 2}, s = 1
    // + 1 + 2 = 4 and the result is {0.25, 0.25, 0.5}. n must be at least 1, since v[0] is
    // written, and y must hold n - 1 values.
    std::vector<double> v(n);
    double s = 1.0;
    for (std::size_t i = 1; i < n; ++i)
        s += std::exp(y[i - 1]);
    v[0] = 1.0 / s;
    for (std::size_t i = 1; i < n; ++i)
        v[i] = std::exp(y[i - 1]) * v[0];
    return v;
}

bool inEdgeClass(const TreeNode* nd, int edgeClass)
{
    if (edgeClass == 0)
        return nd->isInternal();
    if (edgeClass == 1)
        return !nd->isInternal();
    return true;
}

} // namespace

MCMCChainManager::MCMCChainManager(boost::shared_ptr<JointPriorManager> jpm)
    : lastLnLike(0.0),
      lastLnPrior(0.0),
      lastLnLikeKnown(false),
      notFinalized(true),
      jointPriorManager(jpm),
      adapting(false),
      targetAcceptanceRate(0.4),
      movesRange(0, 0),
      edgeLenRange(0, 0),
      hyperRange(0, 0),
      modelRange(0, 0),
      paramsRange(0, 0),
      notedStamp(0),
      stateNoted(false)
{
    if (!jpm)
        throw XLikelihood("MCMCChainManager needs a joint prior manager, but None was given");
}

MCMCChainManager::~MCMCChainManager()
{
    releaseAll();
}

// Every updater of every list drops its links (an updater and its slice
// sampler hold each other, and the model holds its updaters), then the lists
// are emptied.
void MCMCChainManager::releaseAll()
{
    // An updater of a finalized chain is met twice, in allUpdaters and in its own list, while one
    // added since the last finalize() is only in its own; walking all five lists reaches both.
    for (const MCMCUpdaterVect* v : {&allUpdaters, &moves, &edgeLenParams, &edgeLenHyperparams, &modelParams})
        for (const MCMCUpdaterShPtr& u : *v)
            if (u)
                u->releaseSharedPointers();
    allUpdaters.clear();
    moves.clear();
    edgeLenParams.clear();
    edgeLenHyperparams.clear();
    modelParams.clear();
    priorStewards.clear();
}

// ---- building the chain -------------------------------------------------------------

void MCMCChainManager::append(MCMCUpdaterVect& list, const MCMCUpdaterShPtr& u, const char* op)
{
    if (!u)
        throw XLikelihood(std::string(op) + " needs an updater, but None was given");
    list.push_back(u);
    // Sweeps keep to the list of the last finalize(), so a new updater does not run until
    // finalize() is called again.
    notFinalized = true;
}

void MCMCChainManager::addMove(MCMCUpdaterShPtr u)
{
    append(moves, u, "addMove");
}

void MCMCChainManager::addModelParam(MCMCUpdaterShPtr u)
{
    append(modelParams, u, "addModelParam");
}

void MCMCChainManager::addEdgeLenParam(MCMCUpdaterShPtr u)
{
    append(edgeLenParams, u, "addEdgeLenParam");
}

void MCMCChainManager::addEdgeLenHyperparam(MCMCUpdaterShPtr u)
{
    append(edgeLenHyperparams, u, "addEdgeLenHyperparam");
}

void MCMCChainManager::wire(const MCMCUpdaterShPtr& u, boost::shared_ptr<Model> m,
                            boost::shared_ptr<TreeLikelihood> L, boost::shared_ptr<Lot> r, unsigned maxUnits,
                            unsigned weight)
{
    // The link to the chain is not set here; finalize() does that once it has checked the updater.
    u->setWeight(weight);
    u->setMaxUnits(maxUnits);
    u->setModel(m);
    u->setTreeLikelihood(L);
    u->setLot(r);
}

void MCMCChainManager::addMCMCUpdaters(boost::shared_ptr<Model> m, boost::shared_ptr<Tree> t,
                                       boost::shared_ptr<TreeLikelihood> L, boost::shared_ptr<Lot> r,
                                       unsigned maxUnits, unsigned weight, int subset)
{
    if (!L)
        throw XLikelihood("Error in MCMCChainManager::addMCMCUpdaters: no TreeLikelihood object defined");
    if (!t)
        throw XLikelihood("Error in MCMCChainManager::addMCMCUpdaters: no tree defined");
    if (!r)
        throw XLikelihood("Error in MCMCChainManager::addMCMCUpdaters: no pseudorandom number generator defined");
    if (!m)
        throw XLikelihood("Error in MCMCChainManager::addMCMCUpdaters: no model defined");
    // Edge lengths belong to the tree and not to a subset, so their priors and parameters are
    // dealt with only for a subset number below 1; subset 2, say, adds nothing but its model
    // parameters. A tree length prior makes up for either missing edge-length prior.
    if (subset < 1) {
        if (!m->getInternalEdgeLenPrior() && !L->getTreeLengthPrior())
            throw XLikelihood("Error in MCMCChainManager::addMCMCUpdaters: no internal edge length prior defined");
        if (!m->getExternalEdgeLenPrior() && !L->getTreeLengthPrior())
            throw XLikelihood("Error in MCMCChainManager::addMCMCUpdaters: no external edge length prior defined");
    }
    MCMCUpdaterVect e, h, p;
    m->createParameters(jointPriorManager, t, e, h, p, subset);
    if (subset < 1) {
        for (const MCMCUpdaterShPtr& u : e) {
            wire(u, m, L, r, maxUnits, weight);
            addEdgeLenParam(u);
        }
        for (const MCMCUpdaterShPtr& u : h) {
            wire(u, m, L, r, maxUnits, weight);
            addEdgeLenHyperparam(u);
        }
    }
    for (const MCMCUpdaterShPtr& u : p) {
        wire(u, m, L, r, maxUnits, weight);
        addModelParam(u);
    }
}

// Edge-specific edge-length parameters carry prior terms keyed by node number
// ("intedge_%d", "extedge_%d"); a topology move renumbers the internal nodes,
// after which those keys would name other edges.
void MCMCChainManager::checkTopologyMovesAgainstEdgeKeys() const
{
    const MCMCUpdater* topo = nullptr;
    for (const MCMCUpdaterShPtr& u : moves)
        if (u->changesTopology()) {
            // One topology move is enough to rule out the keyed parameters, and the first found
            // lends its name to the message.
            topo = u.get();
            break;
        }
    if (!topo)
        return;
    for (const MCMCUpdaterShPtr& u : edgeLenParams) {
        const std::string& k = u->getName();
        if ((startsWith(k, "intedge_") || startsWith(k, "extedge_")) && u->computesUnivariatePrior())
            throw XLikelihood("finalize: the topology move \"" + topo->getName() +
                              "\" cannot be combined with the edge-specific edge-length parameter \"" + k +
                              "\": its prior term is keyed by a node number, and topology moves renumber the "
                              "internal nodes; use edge-length master parameters (setEdgeSpecificParams(False)) "
                              "or a tree length prior");
    }
}

// The chain holds one log-likelihood: an updater on another tree or with
// another likelihood would hand it values of another state.
void MCMCChainManager::checkOneTreeAndLikelihood() const
{
    auto share = [](const MCMCUpdater*& first, const MCMCUpdater& u, auto get, const char* verb, const char* what) {
        // An updater without a tree or likelihood passes. The first that has one becomes the
        // yardstick, and because first refers to the caller's pointer, it stays so across all four
        // lists.
        if (!get(u))
            return;
        if (!first)
            first = &u;
        else if (get(u) != get(*first))
            throw XLikelihood("finalize: " + u.describe() + " " + verb + " another " + what + " than " +
                              first->describe() + "; the updaters of a chain share one " + what);
    };
    const MCMCUpdater* firstTree = nullptr;
    const MCMCUpdater* firstLikelihood = nullptr;
    for (const MCMCUpdaterVect* v : {&moves, &edgeLenParams, &edgeLenHyperparams, &modelParams})
        for (const MCMCUpdaterShPtr& u : *v) {
            share(firstTree, *u, [](const MCMCUpdater& x) { return x.getTree(); }, "works on", "tree");
            share(firstLikelihood, *u, [](const MCMCUpdater& x) { return x.getTreeLikelihood(); }, "uses",
                  "tree likelihood");
        }
}

void MCMCChainManager::finalize()
{
    if (moves.empty() && edgeLenParams.empty() && edgeLenHyperparams.empty() && modelParams.empty())
        throw XLikelihood("must add at least one updater object to the chain manager before calling finalize()");
    // The checks, and shared_from_this() below, come before allUpdaters is emptied, so a
    // finalize() that throws leaves the previous joined list and its ranges in place.
    checkTopologyMovesAgainstEdgeKeys();
    // An updater hands its log-likelihoods to one chain: in two, the other
    // chain would compare against values it never got.
    for (const MCMCUpdaterVect* v : {&moves, &edgeLenParams, &edgeLenHyperparams, &modelParams})
        for (const MCMCUpdaterShPtr& u : *v) {
            // A link to a manager that no longer exists locks to null, so the updaters of a
            // destroyed chain can be used in a new one.
            boost::shared_ptr<MCMCChainManager> other = u->getChainLink().lock();
            if (other && other.get() != this)
                throw XLikelihood("finalize: " + u->describe() + " belongs to another chain manager; an updater "
                                  "serves one chain (give each chain its own, or clear() the other chain first)");
        }
    checkOneTreeAndLikelihood();
    boost::weak_ptr<MCMCChainManager> self;
    try {
        self = shared_from_this();
    } catch (const boost::bad_weak_ptr&) {
        throw XLikelihood("finalize: the chain manager must be held by a shared pointer");
    }
    allUpdaters.clear();
    // Ranges are half-open and follow the order of the calls below. With 2 moves, 2 edge-length
    // parameters, 1 hyperparameter and 3 model parameters they are (0, 2), (2, 4), (4, 5) and (5,
    // 8); paramsRange, everything but the moves, is then (2, 8).
    auto append = [this](const MCMCUpdaterVect& v) {
        const unsigned first = static_cast<unsigned>(allUpdaters.size());
        allUpdaters.insert(allUpdaters.end(), v.begin(), v.end());
        return IndexRange(first, static_cast<unsigned>(allUpdaters.size()));
    };
    movesRange = append(moves);
    edgeLenRange = append(edgeLenParams);
    hyperRange = append(edgeLenHyperparams);
    modelRange = append(modelParams);
    paramsRange = IndexRange(edgeLenRange.first, modelRange.second);
    for (const MCMCUpdaterShPtr& u : allUpdaters)
        u->setChainManager(self);
    notFinalized = false;
    // The updaters may now stand for another state than the one last noted, so the held value
    // cannot be kept.
    invalidateLastLnLike();
}

void MCMCChainManager::clear()
{
    releaseAll();
}

// ---- sweeps ----------------------------------------------------------------------------

// The stamp of notes made while it lives is taken when the outermost one ends.
class DeferredNotes {
public:
    // These nest: a sweep holds one and each runUpdate() inside it another. Without a chain check,
    // the notes of ten updates in a sweep thus lead to one stamp at the end.
    explicit DeferredNotes(MCMCChainManager& c) : chain(c) { ++chain.deferDepth; }
    ~DeferredNotes()
    {
        if (--chain.deferDepth == 0 && chain.notePending) {
            chain.notedStamp = chain.stateStamp();
            chain.notePending = false;
        }
    }
    DeferredNotes(const DeferredNotes&) = delete;
    DeferredNotes& operator=(const DeferredNotes&) = delete;

private:
    MCMCChainManager& chain;
};

// An updater set to another tree or likelihood after finalize would hand the
// chain log-likelihoods of another state.
void MCMCChainManager::checkSharesTheChainsState(const MCMCUpdater& u) const
{
    MCMCUpdaterShPtr lu = getLikelihoodUpdater();
    if (!lu || &u == lu.get())
        return;
    // An updater that has no tree or no likelihood is let through; what is refused is one that has
    // a different one.
    const bool otherTree = u.getTree() && u.getTree() != lu->getTree();
    if (otherTree || (u.getTreeLikelihood() && u.getTreeLikelihood() != lu->getTreeLikelihood()))
        throw XLikelihood(u.describe() + (otherTree ? " works on another tree" : " uses another tree likelihood") +
                          " than " + lu->describe() + "; the updaters of a chain share one tree and one tree "
                          "likelihood");
}

bool MCMCChainManager::runUpdate(MCMCUpdater& u)
{
    // Declared outside the try block, so it ends after the handler below has cleared the pending
    // note, and no stamp is taken for a state left by a failed update.
    DeferredNotes deferred(*this);
    // Changes made from outside must be taken in before update() reads the held log-likelihood and
    // the prior terms as its starting point.
    syncWithState();
    checkSharesTheChainsState(u);
    try {
        const bool accepted = u.update();
        // Being inside the try block, a check that throws also makes the chain drop its held
        // value.
        if (chainCheck)
            chainCheck->run(*this, u.getName());
        return accepted;
    } catch (...) {
        // Whatever the updater left, the held value is no longer vouched for.
        invalidateLastLnLike();
        throw;
    }
}

void MCMCChainManager::updateOne(const MCMCUpdaterShPtr& u)
{
    runUpdate(*u);
}

void MCMCChainManager::updateAllUpdaters()
{
    const char* verbose = std::getenv("DEBUG_UPDATE_ALL_UPDATERS");
    // Only the first character counts. The variable is read at each sweep, so the mode can change
    // between two sweeps.
    if (verbose && verbose[0] == '1')
        verboseSweep();
    else
        plainSweep();
}

void MCMCChainManager::plainSweep()
{
    // A copy: an updater may change the chain's lists from Python.
    const MCMCUpdaterVect list(allUpdaters);
    DeferredNotes deferred(*this);
    // An updater of weight 3 runs three times in a row and one of weight 0 not at all. The weight
    // is read again before each run.
    for (const MCMCUpdaterShPtr& u : list)
        for (unsigned i = 0; i < u->getWeight(); ++i)
            updateOne(u);
}

void MCMCChainManager::verboseSweep()
{
    const char* dest = std::getenv("DEBUG_UPDATERS_SAVE_TO_FILE");
    std::ofstream file;
    std::ostream* out = &std::cerr;
    // Unset, empty or starting with 0 means standard error. Otherwise the text is appended, so
    // what earlier sweeps wrote stays in the file.
    if (dest && dest[0] != '\0' && dest[0] != '0') {
        file.open(dest, std::ios::out | std::ios::app);
        if (!file) {
            // Remembering the name keeps the warning from coming back at each sweep. The updates
            // still run with out null; only their text is dropped.
            if (unopenedDebugFile != dest) {
                std::cerr << "MCMCChainManager: the file \"" << dest
                          << "\" named by DEBUG_UPDATERS_SAVE_TO_FILE cannot be opened; the verbose sweep's text "
                             "is lost"
                          << std::endl;
                unopenedDebugFile = dest;
            }
            out = nullptr;
        } else {
            out = &file;
        }
    }
    if (out)
        *out << "\n\n~o~o~o~o~o~ MCMCChainManager::verboseUpdateAllUpdaters ~o~o~o~o~o~\n\n";
    const MCMCUpdaterVect list(allUpdaters);
    DeferredNotes deferred(*this);
    for (const MCMCUpdaterShPtr& u : list) {
        for (unsigned i = 0; i < u->getWeight(); ++i) {
            if (out)
                *out << "########## updating " << u->getName() << "...\n";
            u->setSaveDebugInfo(true);
            updateOne(u);
            if (out)
                *out << u->getName() << " | " << u->getDebugInfo() << "\n";
        }
    }
    if (out)
        *out << std::endl;
}

// ---- the held log-likelihood ------------------------------------------------------------

MCMCUpdaterShPtr MCMCChainManager::getLikelihoodUpdater() const
{
    // Prefers the first parameter after the moves and falls back on any updater that has both a
    // tree and a likelihood; callers must expect null when there is none. The bound matters after
    // clear(), which empties the list but leaves the ranges.
    if (paramsRange.first < allUpdaters.size()) {
        const MCMCUpdaterShPtr& u = allUpdaters[paramsRange.first];
        if (u->getTreeLikelihood() && u->getTree())
            return u;
    }
    for (const MCMCUpdaterShPtr& u : allUpdaters)
        if (u->getTreeLikelihood() && u->getTree())
            return u;
    return MCMCUpdaterShPtr();
}

double MCMCChainManager::getLastLnLike()
{
    // Syncing comes first because it may mark the held value as unknown. A chain without a
    // likelihood updater gets whatever was last stored, 0 at the start.
    syncWithState();
    if (!lastLnLikeKnown)
        recomputeLastLnLike();
    return lastLnLike;
}

// The list of the last finalize is what sweeps walk, whatever was added since.
void MCMCChainManager::recomputeLastLnLike()
{
    MCMCUpdaterShPtr u = getLikelihoodUpdater();
    if (!u)
        return;
    // The state is noted only after the evaluation, so that a throw does not leave a stamp that
    // vouches for an old value.
    lastLnLike = u->recalcLnLike();
    lastLnLikeKnown = true;
    noteState();
}

void MCMCChainManager::setLastLnLike(double x)
{
    // The caller vouches that x belongs to the state as it is now; noting the state ties the two
    // together.
    lastLnLike = x;
    lastLnLikeKnown = true;
    noteState();
}

void MCMCChainManager::noteStateWithoutLnLike()
{
    // The state itself counts as known, but the next getLastLnLike() has to evaluate the
    // likelihood.
    lastLnLikeKnown = false;
    noteState();
}

void MCMCChainManager::invalidateLastLnLike()
{
    lastLnLikeKnown = false;
    stateNoted = false;
    // If this stayed set, the end of an enclosing DeferredNotes would still take a stamp for the
    // note just dropped.
    notePending = false;
}

void MCMCChainManager::noteState()
{
    stateNoted = true;
    // The stamp walks the whole tree, so inside an update or a sweep it is put off to the end.
    // With a chain check installed it is taken at once.
    if (deferDepth > 0 && !chainCheck) {
        notePending = true;
        return;
    }
    notedStamp = stateStamp();
    notePending = false;
}

void MCMCChainManager::syncWithState()
{
    if (isStateNoted())
        return;
    // The likelihood is only marked unknown here, and getLastLnLike() evaluates it if it is asked
    // for. The prior terms are brought up to date at once, since the updaters read them straight
    // from the prior manager.
    resyncPriorTerms();
    discardArraysOnTree();
    lastLnLikeKnown = false;
    noteState();
}

// A change from outside (an edge length set from Python) leaves the arrays on
// the tree stale, and a slice-sampled parameter evaluates its starting value
// from the arrays as they are: its slice would be cut at the old state's
// density.
void MCMCChainManager::discardArraysOnTree()
{
    MCMCUpdaterShPtr lu = getLikelihoodUpdater();
    if (!lu)
        return;
    TreeLikelihood& L = *lu->getTreeLikelihood();
    try {
        L.discardAllCLAs(lu->getTree());
    } catch (const XLikelihood&) {
        // A tree the likelihood cannot use: its evaluation says why.
    }
    // The root goes too, as it may point to a node that the outside change took out of the tree.
    L.setLikelihoodRoot(nullptr);
}

// A report to a key that names no term changes nothing.
void MCMCChainManager::resyncPriorTerms()
{
    JointPriorManager& jpm = *jointPriorManager;
    MCMCUpdaterShPtr lu = getLikelihoodUpdater();
    if (lu) {
        boost::shared_ptr<Tree> t = lu->getTree();
        jpm.allEdgeLensModified(t);
        if (jpm.isTreeLengthPrior())
            jpm.treeLengthModified("tree_length", t);
        jpm.topologyModified("tree_topology", t);
    }
    std::set<std::string> reported;
    for (const MCMCUpdaterShPtr& u : allUpdaters) {
        // The name is entered even if the report below fails. The set is handed to the models
        // along with the prior manager, so that a term with an updater of its own can be told from
        // one without.
        reported.insert(u->getName());
        try {
            u->reportCurrentState(jpm);
        } catch (const XLikelihood&) {
            // One that cannot read its value (not wired) has nothing to
            // report; its own update says why.
        }
    }
    if (lu) {
        PartitionModelShPtr pm = lu->getTreeLikelihood()->getPartitionModel();
        if (pm) {
            for (unsigned s = 0; s < pm->getNumSubsets(); ++s)
                if (ModelShPtr m = pm->getModel(s))
                    m->reportPriorTerms(jpm, reported);
            // Subset rates that no updater of the chain answers for are taken from the partition
            // model itself.
            if (!reported.count("subset_relrates"))
                jpm.multivariateModified("subset_relrates", pm->getSubsetRelRatesVect());
        }
    }
}

void MCMCChainManager::checkFinalizedFor(const char* what) const
{
    if (notFinalized)
        throw XLikelihood(modelFormat("cannot call %s() for chain manager before calling finalize()", what));
}

void MCMCChainManager::refreshLastLnLike()
{
    checkFinalizedFor("refreshLastLnLike");
    if (!getLikelihoodUpdater())
        throw XLikelihood("refreshLastLnLike: no updater of the chain has both a tree and a tree likelihood");
    // Unlike getLastLnLike(), this evaluates the likelihood even when a value is held. Syncing
    // first drops arrays that an outside change has made stale.
    syncWithState();
    recomputeLastLnLike();
}

// What the held log-likelihood and the prior terms depend on, cheaply, as one
// 64-bit mix: the tree's shape and edge lengths (node by node in preorder, tip
// numbers but not the internal ones, which the topology moves renumber freely)
// and, for the likelihood, its partition model, each model with its time
// stamp and edge-length hyperparameters, the subset rates and the data copy.
// 0 when the chain has no likelihood updater.
std::uint64_t MCMCChainManager::stateStamp() const
{
    MCMCUpdaterShPtr u = getLikelihoodUpdater();
    if (!u)
        return 0;
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint64_t v) {
        // Multiplying after each value makes the order count: lengths 0.1 and 0.2 exchanged
        // between two nodes are mixed differently from before.
        h ^= v;
        h *= 1099511628211ull;
        h ^= h >> 29;
    };
    const TreeLikelihood& L = *u->getTreeLikelihood();
    Tree& t = *u->getTree();
    mix(bitsOf(&t));
    for (TreeNode* nd = t.getFirstPreorder(); nd; nd = nd->getNextPreorder()) {
        mix(bitsOf(nd));
        // Parents taken in preorder pin down the shape, while the node addresses make a tree
        // rebuilt from other nodes count as a change.
        mix(bitsOf(nd->getParent()));
        mix(nd->isInternal() ? 0xFFFFFFFFu : nd->getNodeNumber());
        mix(bitsOf(nd->getEdgeLen()));
    }
    mix(bitsOf(&L));
    mix(L.getNoData() ? 1 : 0);
    mix(L.getNPatterns());
    mix(L.getDataStamp());
    PartitionModelShPtr pm = L.getPartitionModel();
    mix(bitsOf(pm.get()));
    if (pm) {
        for (unsigned s = 0; s < pm->getNumSubsets(); ++s) {
            ModelShPtr m = pm->getModel(s);
            mix(bitsOf(m.get()));
            mix(m ? m->getTimeStamp() : 0);
            // Written by their parameters without a time stamp.
            if (m) {
                mix(bitsOf(m->getInternalEdgelenHyperparam()));
                mix(bitsOf(m->getExternalEdgelenHyperparam()));
            }
            mix(bitsOf(pm->getSubsetRelRate(s)));
        }
    }
    return h;
}

double MCMCChainManager::recalcLnWorkingPrior()
{
    checkFinalizedFor("recalcLnWorkingPrior");
    double s = 0.0;
    if (allUpdaters.empty())
        return s;
    const MCMCUpdaterShPtr& first = allUpdaters.front();
    // The reference density of the tree length is added once, through the first updater's
    // likelihood, ahead of the stewards' own terms.
    if (first->getTreeLikelihood() && first->getTreeLikelihood()->getTreeLengthRefDist())
        s = first->getTreeLikelihood()->getTreeLengthRefDist()->getLnPDF(first->getTree());
    for (const MCMCUpdaterShPtr& u : allUpdaters)
        if (u->isPriorSteward())
            s += u->recalcWorkingPrior();
    return s;
}

// ---- tuning -------------------------------------------------------------------------------

void MCMCChainManager::setTargetAcceptanceRate(double c)
{
    // Written negated so that NaN is refused too. Zero has to be kept out because
    // adaptTuningValue() divides by 2c.
    if (!(c > 0.0 && c <= 1.0))
        throw XLikelihood(modelFormat("setTargetAcceptanceRate: the target acceptance rate must be above 0 and at "
                                      "most 1, but %g was supplied",
                                      c));
    targetAcceptanceRate = c;
}

double MCMCChainManager::adaptTuningValue(double x, unsigned n, bool accepted) const
{
    if (!adapting)
        return x;
    // The step g shrinks as n grows, from 0.1 at n = 0 to 0.01 at n = 900, so the tuning settles.
    // With c = 0.4 and n = 0 an acceptance multiplies x by 1 + 0.1 * 0.6 / 0.8 = 1.075 and a
    // rejection by 0.95. At the target rate the two balance: 0.4 * 0.075 = 0.6 * 0.05 = 0.03.
    const double g = 10.0 / (static_cast<double>(n) + 100.0);
    const double c = targetAcceptanceRate;
    const double y = accepted ? x * (1.0 + g * (1.0 - c) / (2.0 * c)) : x * (1.0 - g / 2.0);
    // A tiny target can drive the value to infinity, and long runs of
    // rejections to 0; the moves would then propose infinite or NaN lengths.
    return y > 0.0 && std::isfinite(y) ? y : x;
}

// ---- helpers of the moves ---------------------------------------------------------------

double MCMCChainManager::edgeLenPriorOf(std::size_t k, double x) const
{
    // k counts within the edge-length block of the joined list and is not checked here, so the
    // callers test the range first.
    const MCMCUpdaterShPtr& u = allUpdaters[edgeLenRange.first + k];
    ProbDistShPtr d = u->getPriorDist();
    if (!d)
        throw XLikelihood("the edge-length parameter \"" + u->getName() + "\" has no edge-length prior");
    try {
        return d->GetLnPDF(x);
    } catch (const XProbDist&) {
        return 0.0;
    }
}

double MCMCChainManager::calcEdgeLenPriorFirst(double x) const
{
    // The second test catches a joined list that was emptied after finalize() while the ranges
    // stayed.
    if (edgeLenRange.second <= edgeLenRange.first || edgeLenRange.second > allUpdaters.size())
        throw XLikelihood("calcEdgeLenPriorFirst: the finalized chain has no edge-length parameter");
    return edgeLenPriorOf(0, x);
}

double MCMCChainManager::calcEdgeLenPriorLast(double x) const
{
    if (edgeLenRange.second <= edgeLenRange.first || edgeLenRange.second > allUpdaters.size())
        throw XLikelihood("calcEdgeLenPriorLast: the finalized chain has no edge-length parameter");
    // With exactly two edge-length parameters the second one's prior applies; with one, or with
    // more than two, it is the first one's.
    return edgeLenPriorOf(edgeLenRange.second - edgeLenRange.first == 2 ? 1 : 0, x);
}

void MCMCChainManager::setEdgeLenHyperparam(unsigned i, double x)
{
    // The index counts in the list of hyperparameters as they were added, not in the joined list.
    if (i >= edgeLenHyperparams.size())
        throw XLikelihood(modelFormat("setEdgeLenHyperparam: index %u is out of range: the chain has %u "
                                      "hyperparameters",
                                      i, static_cast<unsigned>(edgeLenHyperparams.size())));
    if (!(x > 0.0) || !std::isfinite(x))
        throw XLikelihood(modelFormat("setEdgeLenHyperparam: a hyperparameter (a mean edge length) must be positive "
                                      "and finite, but %g was supplied",
                                      x));
    const MCMCUpdaterShPtr& h = edgeLenHyperparams[i];
    h->sendCurrValueToModel(x);
    // The edge-length priors it governs and its own term follow at once.
    jointPriorManager->edgeLenHyperparamModified(h->getName(), h->getTree(), x);
}

unsigned MCMCChainManager::calcRFDistance(boost::shared_ptr<Tree> other) const
{
    if (!other)
        throw XLikelihood("calcRFDistance needs a tree, but None was given");
    if (paramsRange.first >= allUpdaters.size() || !allUpdaters[paramsRange.first]->getTree())
        throw XLikelihood("calcRFDistance: the finalized chain has no parameter with a tree");
    return allUpdaters[paramsRange.first]->getTree()->robinsonFoulds(other);
}

// ---- the debug check ----------------------------------------------------------------------

void MCMCChainManager::setChainCheck(boost::shared_ptr<TreeLikelihood> reference, double tolerance)
{
    // Replaces an earlier check, if there is one. From now on runUpdate() calls it after each
    // update.
    chainCheck.reset(new ChainCheck(reference, tolerance));
}

void MCMCChainManager::removeChainCheck()
{
    chainCheck.reset();
}

void MCMCChainManager::runChainCheck(const std::string& after)
{
    if (!chainCheck)
        throw XLikelihood("runChainCheck: no chain check is installed (setChainCheck)");
    chainCheck->run(*this, after);
}

unsigned MCMCChainManager::getNumChainChecks() const
{
    return chainCheck ? chainCheck->getNumChecks() : 0;
}

// ---- the posterior-mode search ------------------------------------------------------------

// The transformed values of one prior steward: log-ratios to the first member
// for a frequency or rate vector (of any length), logs of the gamma shape and
// of the edge lengths of a master parameter's class.
void MCMCChainManager::appendStewardValues(const MCMCUpdaterShPtr& u)
{
    const std::string& k = u->getName();
    std::vector<double>& out = posteriorModeValues;
    // This test must come before those on the name, because a name like "subset_relrates" contains
    // "relrates" and would fall into the plain simplex branch. praxisCalcLogPosterior() makes the
    // same tests in the same order, as it reads the values back by position.
    if (const SubsetRelRatesMove* m = dynamic_cast<const SubsetRelRatesMove*>(u.get())) {
        // Not a simplex itself: the rates weighted by the subsets' shares are.
        std::vector<double> r;
        m->getCurrValuesFromModel(r);
        const std::vector<double>& p = m->proportions();
        if (r.size() < 2 || r.size() != p.size())
            throw XLikelihood("praxisLocatePosteriorMode: \"" + k + "\" needs a rate and a share of sites for each "
                              "of at least two subsets");
        // Rates 0.5 and 1.5 with shares of 0.5 each weigh 0.25 and 0.75, so ln 3 is stored. On the
        // way back the weights {0.25, 0.75} are divided by the shares, which gives the rates
        // again.
        for (std::size_t i = 1; i < r.size(); ++i)
            out.push_back(std::log(r[i] * p[i] / (r[0] * p[0])));
    } else if (contains(k, "state_freqs") || contains(k, "relrates")) {
        std::vector<double> v;
        u->getCurrValuesFromModel(v);
        if (v.size() < 2)
            throw XLikelihood("praxisLocatePosteriorMode: \"" + k + "\" holds fewer than two values");
        // Values that sum to 1 are fixed by their ratios to the first, and a log-ratio may be any
        // real number, so the search needs no bounds: {0.1, 0.2, 0.3, 0.4} is stored as ln 2, ln 3
        // and ln 4.
        for (std::size_t i = 1; i < v.size(); ++i)
            out.push_back(std::log(v[i] / v[0]));
    } else if (contains(k, "gamma_shape")) {
        // The search may step to any real number, and exp() on the way back keeps the shape
        // positive.
        out.push_back(std::log(u->getCurrValueFromModel()));
    } else if (contains(k, "master_edgelen") || u->isMasterParameter()) {
        Tree& t = u->requireTree();
        if (!t.getFirstPreorder())
            throw XLikelihood("praxisLocatePosteriorMode: the tree of \"" + k + "\" is empty");
        const int c = edgeClassOf(*u);
        // Starts after the first node in preorder, which has no edge above it.
        // praxisCalcLogPosterior() walks the tree the same way, so each value returns to the edge
        // it came from.
        for (TreeNode* nd = t.getFirstPreorder()->getNextPreorder(); nd; nd = nd->getNextPreorder())
            if (inEdgeClass(nd, c))
                out.push_back(std::log(nd->getEdgeLen()));
        std::cerr << "tree = " << t.makeNewick(5) << std::endl;
    } else {
        std::cerr << k << " " << std::endl;
        // Returning here keeps an updater of no known kind off priorStewards, so the search leaves
        // its values as they are.
        return;
    }
    priorStewards.push_back(u);
}

double MCMCChainManager::praxisCalcLogPosterior(const double* values)
{
    // k moves on as each steward takes its share: 4 state frequencies use values[0] to values[2],
    // and a gamma shape after them reads values[3]. The trial values stay in the models and the
    // tree after the call.
    std::size_t k = 0;
    std::vector<boost::shared_ptr<Tree> > edgeTrees;
    for (const MCMCUpdaterShPtr& u : priorStewards) {
        const std::string& name = u->getName();
        if (const SubsetRelRatesMove* m = dynamic_cast<const SubsetRelRatesMove*>(u.get())) {
            const std::vector<double>& p = m->proportions();
            std::vector<double> w = simplexFromLogRatios(values + k, p.size());
            k += w.size() - 1;
            for (std::size_t i = 0; i < w.size(); ++i)
                w[i] /= p[i];
            u->sendCurrValuesToModel(w);
            jointPriorManager->multivariateModified(name, w);
        } else if (contains(name, "state_freqs") || contains(name, "relrates")) {
            std::vector<double> v;
            // Read only for the number of values; the contents are replaced on the next line.
            u->getCurrValuesFromModel(v);
            v = simplexFromLogRatios(values + k, v.size());
            k += v.size() - 1;
            u->sendCurrValuesToModel(v);
            // The term follows the values (the search reports what it sets).
            jointPriorManager->multivariateModified(name, v);
        } else if (contains(name, "gamma_shape")) {
            const double a = std::exp(values[k++]);
            u->sendCurrValueToModel(a);
            // The rates that depend on the shape must be renewed before the likelihood is
            // evaluated below.
            u->recalcRelativeRates();
            jointPriorManager->univariateModified(name, a);
        } else if (contains(name, "master_edgelen") || u->isMasterParameter()) {
            boost::shared_ptr<Tree> t = u->getTree();
            const int c = edgeClassOf(*u);
            for (TreeNode* nd = t->getFirstPreorder()->getNextPreorder(); nd; nd = nd->getNextPreorder())
                if (inEdgeClass(nd, c))
                    nd->setEdgeLen(std::exp(values[k++]));
            // Reported after the loop, when the internal and the external edges both have their
            // trial lengths, so the prior is not worked out on a half-written tree.
            edgeTrees.push_back(t);
        } else {
            std::cerr << "\n@@@@@@@@@@ warning: unhandled prior steward (" << name
                      << ") in MCMCChainManager::praxisCalcLogPosterior" << std::endl;
        }
    }
    for (const boost::shared_ptr<Tree>& t : edgeTrees)
        jointPriorManager->allEdgeLensModified(t);
    // The values just written change the stamp, so the refresh also discards the arrays of the
    // previous trial point. The prior is read after it, when the terms have all been reported.
    refreshLastLnLike();
    lastLnPrior = jointPriorManager->getLogJointPrior();
    return lastLnLike + lastLnPrior;
}

void MCMCChainManager::praxisLocatePosteriorMode()
{
    posteriorModeValues.clear();
    priorStewards.clear();
    // Fixed parameters keep their values and take no part in the search.
    for (const MCMCUpdaterShPtr& u : allUpdaters)
        if (u->isPriorSteward() && !u->isFixed())
            appendStewardValues(u);
    const unsigned n = static_cast<unsigned>(posteriorModeValues.size());
    // Called directly and not through praxisObjective(), so a starting point that a model refuses
    // raises its error instead of counting as DBL_MAX. With nothing to search, this value is also
    // the ending one.
    const double start = praxisCalcLogPosterior(posteriorModeValues.data());
    std::fprintf(stderr, "\nPraxis:\n  starting log-posterior = %g\n", start);
    double end = start;
    if (n > 0) {
        // Leaving the block, by an exception too, frees the work area first and then clears
        // praxisChain, so that another search can start.
        PraxisRun run(this);
        std::unique_ptr<PraxisWorkspace, WorkspaceFree> w(praxisNewWorkspace(posteriorModeValues.data(), n, false));
        if (!w)
            throw XLikelihood("praxisLocatePosteriorMode: no memory for the work area of the search");
        praxis(1e-5, 1.0, n, &praxisObjective, 0, w.get());
        // The last evaluation need not be at the best point, which the model
        // and tree are left at.
        end = praxisCalcLogPosterior(posteriorModeValues.data());
    }
    std::fprintf(stderr, "  ending log-posterior = %g\n\n", end);
}

} // namespace velmora
