/*
 * Holds the state and shared rules that the parameters and moves of a chain build on. Setters put
 * the tree, model, likelihood, generator and priors in place, and the chain link comes after them
 * because setting it may build the slice sampler from what is already stored. An update then gets
 * its densities from the likelihood and priors, combines them in calcHeatedLnPosterior, and a move
 * decides with acceptLnRatio before accept() or revert() counts the step. The heating power steers
 * several of these steps together: whether a likelihood is computed, how the terms are weighted,
 * how the slice sampler widens its interval, and what the chain is told afterwards.
 */
#include "mcmc/MCMCUpdater.hpp"

#include "likelihood/TreeLikelihood.hpp"
#include "mcmc/FocalTreeTopoProbCalculator.hpp"
#include "mcmc/JointPriorManager.hpp"
#include "mcmc/MCMCChainManager.hpp"
#include "mcmc/TreeLengthDistribution.hpp"
#include "models/Model.hpp"
#include "models/ModelFormat.hpp"
#include "models/PartitionModel.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/MultivariateProbabilityDistribution.hpp"
#include "probdist/ProbabilityDistribution.hpp"
#include "probdist/SliceSampler.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeManip.hpp"

#include <cfloat>
#include <cmath>

namespace velmora {

// The neutral starting state: power 1 with standard heating is the unheated posterior, and
// maxUnits at the largest 32-bit value sets practically no limit. Derived classes turn on flags
// such as hasSlice and move, and hasSlice decides whether setChainManager builds a sampler.
MCMCUpdater::MCMCUpdater()
    : weight(1),
      usingWorkingPrior(false),
      numAttempts(0.0),
      numAccepts(0.0),
      startingValue(0.1),
      currLnPrior(0.0),
      currLnLike(0.0),
      hasSlice(false),
      move(false),
      masterParam(false),
      hyperParam(false),
      fixed(false),
      maxUnits(0xFFFFFFFFu),
      heatingPower(1.0),
      standardHeating(true),
      saveDebugInfo(false)
{
}

MCMCUpdater::~MCMCUpdater() = default;

double MCMCUpdater::logZero()
{
    // A finite number stands for log zero, so the tests elsewhere are written as !(v > logZero()),
    // which catches this value, -inf and NaN in one comparison.
    return -DBL_MAX;
}

std::string MCMCUpdater::describe() const
{
    return "updater \"" + name + "\"";
}

// ---- virtual operations with neutral defaults ------------------------------------

double MCMCUpdater::operator()(double)
{
    return 0.0;
}

bool MCMCUpdater::isPriorSteward() const
{
    return bool(prior) || bool(multivarPrior);
}

bool MCMCUpdater::computesTopologyPrior() const
{
    return false;
}

bool MCMCUpdater::computesTreeLengthPrior() const
{
    return false;
}

bool MCMCUpdater::changesTopology() const
{
    return false;
}

void MCMCUpdater::reportCurrentState(JointPriorManager&) {}

std::string MCMCUpdater::getPriorDescr() const
{
    // The univariate prior wins if both kinds are set.
    if (prior)
        return prior->getDistDescription();
    if (multivarPrior)
        return multivarPrior->getDistDescription();
    return "(no prior defined)";
}

std::string MCMCUpdater::getWorkingPriorDescr() const
{
    // A working prior is described only beside a prior of its own kind, so a univariate working
    // prior with no univariate prior is passed over.
    if (prior && workingPrior)
        return workingPrior->getDistDescription();
    if (multivarPrior && multivarWorkingPrior)
        return multivarWorkingPrior->getDistDescription();
    return "(no working prior defined)";
}

double MCMCUpdater::sampleWorkingPrior() const
{
    if (!workingPrior)
        throw XLikelihood(describe() + " has no working prior to sample");
    return workingPrior->sample();
}

std::vector<double> MCMCUpdater::sampleMultivariateWorkingPrior() const
{
    if (!multivarWorkingPrior)
        throw XLikelihood(describe() + " has no multivariate working prior to sample");
    return multivarWorkingPrior->sample();
}

void MCMCUpdater::setName(const std::string& s)
{
    name = s;
}

void MCMCUpdater::setWeight(unsigned w)
{
    weight = w;
}

void MCMCUpdater::setLot(boost::shared_ptr<Lot> r)
{
    lot = r;
}

void MCMCUpdater::setTree(boost::shared_ptr<Tree> t)
{
    tree = t;
    // The manipulator is bound to one tree, so it is rebuilt with each new tree and dropped with a
    // null one; otherwise it would go on working on the former tree.
    if (t)
        treeManip.reset(new TreeManip(t));
    else
        treeManip.reset();
}

void MCMCUpdater::setTreeLikelihood(boost::shared_ptr<TreeLikelihood> L)
{
    likelihood = L;
}

void MCMCUpdater::setModel(boost::shared_ptr<Model> m)
{
    model = m;
}

void MCMCUpdater::setChainManager(boost::weak_ptr<MCMCChainManager> c)
{
    chainManager = c;
    // The sampler takes the generator and starting value as they are now, so setLot and
    // setStartingValue belong before this call.
    if (hasSlice)
        createSliceSampler();
}

void MCMCUpdater::setPrior(ProbDistShPtr d)
{
    prior = d;
}

void MCMCUpdater::setMultivarPrior(MultivarProbDistShPtr d)
{
    multivarPrior = d;
}

void MCMCUpdater::setWorkingPrior(ProbDistShPtr d)
{
    // The flag has to be set first with setUseWorkingPrior(true). While it is off, the argument is
    // dropped and a distribution stored earlier is cleared as well. The two setters below follow
    // the same rule.
    if (usingWorkingPrior)
        workingPrior = d;
    else
        workingPrior.reset();
}

void MCMCUpdater::setMultivariateWorkingPrior(MultivarProbDistShPtr d)
{
    if (usingWorkingPrior)
        multivarWorkingPrior = d;
    else
        multivarWorkingPrior.reset();
}

void MCMCUpdater::setReferenceDistribution(RefDistShPtr d)
{
    if (usingWorkingPrior)
        refDist = d;
    else
        refDist.reset();
}

double MCMCUpdater::recalcWorkingPrior() const
{
    // A fixed parameter, or one that stands for no prior, adds nothing to the reference density;
    // 0.0 is the neutral term of a sum of logs.
    if (fixed || !isPriorSteward())
        return 0.0;
    try {
        if (workingPrior)
            return workingPrior->GetLnPDF(getCurrValueFromModel());
        if (multivarWorkingPrior) {
            std::vector<double> v;
            getCurrValuesFromModel(v);
            return multivarWorkingPrior->GetLnPDF(v);
        }
        // Reached when the updater is a prior steward but holds neither kind of working prior; the
        // tree length reference distribution then scores the whole tree.
        if (likelihood && likelihood->getTreeLengthRefDist())
            return likelihood->getTreeLengthRefDist()->getLnPDF(tree);
    } catch (const XProbDist&) {
    }
    return 0.0;
}

void MCMCUpdater::setStartingValue(double x)
{
    startingValue = x;
}

void MCMCUpdater::sendCurrValueToModel(double) {}

double MCMCUpdater::getCurrValueFromModel() const
{
    // A placeholder for updaters that stand for no single value; parameters override it.
    return DBL_MAX;
}

void MCMCUpdater::sendCurrValuesToModel(const std::vector<double>&) {}

void MCMCUpdater::getCurrValuesFromModel(std::vector<double>& v) const
{
    v.clear();
}

std::vector<double> MCMCUpdater::listCurrValuesFromModel()
{
    return std::vector<double>();
}

bool MCMCUpdater::update()
{
    if (saveDebugInfo)
        debugInfo = "In MCMCUpdater::update(): this base class method does nothing";
    return false;
}

double MCMCUpdater::recalcLnLike()
{
    TreeLikelihood& L = requireTreeLikelihood();
    requireTree();
    // The root is cleared before calcLnL so that the arrays are computed afresh rather than
    // reused. Unlike calcLnLikeAtPower, this evaluates the likelihood at power 0 too.
    L.setLikelihoodRoot(nullptr);
    currLnLike = L.calcLnL(tree);
    return currLnLike;
}

double MCMCUpdater::getLnHastingsRatio() const
{
    return 0.0;
}

double MCMCUpdater::getLnJacobian() const
{
    return 0.0;
}

void MCMCUpdater::proposeNewState() {}

void MCMCUpdater::accept()
{
    // Both counters rise here and revert() raises only the attempts, so each step must end in
    // exactly one of the two. Three accepts and seven reverts give 3/10 as the acceptance rate.
    numAttempts += 1.0;
    numAccepts += 1.0;
}

void MCMCUpdater::revert()
{
    numAttempts += 1.0;
}

// ---- settings ------------------------------------------------------------------------

void MCMCUpdater::setPower(double p)
{
    // A NaN or negative power would make every heated density meaningless.
    if (!(p >= 0.0) || !std::isfinite(p))
        throw XLikelihood(modelFormat("setPower: the heating power must be a finite number of at least 0, but %g "
                                      "was supplied",
                                      p));
    heatingPower = p;
    // Power 0 selects the doubling method, any higher power the other one. createSliceSampler
    // repeats this rule for a sampler built later.
    if (sliceSampler)
        sliceSampler->useDoublingMethod(!(p > 0.0));
}

void MCMCUpdater::setMaxUnits(unsigned n)
{
    maxUnits = n;
    if (sliceSampler)
        sliceSampler->setMaxUnits(n);
}

void MCMCUpdater::createSliceSampler()
{
    sliceSampler.reset();
    // shared_from_this() needs a boost::shared_ptr that already owns the updater, so this cannot
    // be called from a constructor.
    sliceSampler.reset(new SliceSampler(lot, shared_from_this()));
    // Limits and power set before the sampler existed were only stored, so they are applied to it
    // here.
    sliceSampler->setMaxUnits(maxUnits);
    sliceSampler->setXValue(startingValue);
    sliceSampler->useDoublingMethod(!(heatingPower > 0.0));
}

// Name, weight, counters and flags survive, but the require functions throw until the setters have
// been called again.
void MCMCUpdater::releaseSharedPointers()
{
    // The likelihood and the working priors go too: the likelihood holds the
    // models, which hold their updaters, and any of these kept would keep the
    // whole ring alive. The chain link goes, so that another chain may take
    // the updater.
    chainManager.reset();
    model.reset();
    tree.reset();
    treeManip.reset();
    lot.reset();
    prior.reset();
    multivarPrior.reset();
    sliceSampler.reset();
    likelihood.reset();
    workingPrior.reset();
    multivarWorkingPrior.reset();
    refDist.reset();
}

void MCMCUpdater::recalcRelativeRates()
{
    requireTreeLikelihood().recalcRelativeRates();
}

bool MCMCUpdater::updateInChain()
{
    // The lock is empty if no chain was set or the chain is gone, and update() then runs directly.
    // The local pointer keeps the chain alive during the run.
    boost::shared_ptr<MCMCChainManager> c = chainManager.lock();
    return c ? c->runUpdate(*this) : update();
}

// ---- helpers shared by parameters and moves --------------------------------------------

boost::shared_ptr<MCMCChainManager> MCMCUpdater::getChainManager() const
{
    boost::shared_ptr<MCMCChainManager> c = chainManager.lock();
    if (!c)
        throw XLikelihood(describe() + " belongs to no chain: add it to a chain manager and call finalize() first");
    return c;
}

boost::shared_ptr<JointPriorManager> MCMCUpdater::getJointPriorManager() const
{
    boost::shared_ptr<JointPriorManager> j = getChainManager()->getJointPriorManager();
    if (!j)
        throw XLikelihood(describe() + ": its chain manager has no joint prior manager");
    return j;
}

TreeManip& MCMCUpdater::getTreeManip()
{
    if (!treeManip)
        throw XLikelihood(describe() + " has no tree (setTree)");
    return *treeManip;
}

TreeLikelihood& MCMCUpdater::requireTreeLikelihood() const
{
    if (!likelihood)
        throw XLikelihood(describe() + " has no tree likelihood (setTreeLikelihood)");
    return *likelihood;
}

Tree& MCMCUpdater::requireTree() const
{
    if (!tree)
        throw XLikelihood(describe() + " has no tree (setTree)");
    return *tree;
}

Lot& MCMCUpdater::requireLot() const
{
    if (!lot)
        throw XLikelihood(describe() + " has no pseudorandom number generator (setLot)");
    return *lot;
}

Model& MCMCUpdater::requireModel() const
{
    if (!model)
        throw XLikelihood(describe() + " has no model (setModel)");
    return *model;
}

Model& MCMCUpdater::requireModelOfLikelihood() const
{
    // Models are compared by address: an equal copy does not count, because values set in it would
    // not reach the likelihood. A likelihood without a partition model ends in the exception too.
    Model& m = requireModel();
    PartitionModelShPtr pm = requireTreeLikelihood().getPartitionModel();
    if (pm)
        for (const ModelShPtr& x : pm->getModelsVect())
            if (x.get() == &m)
                return m;
    throw XLikelihood(describe() + ": its model is not a model of its tree likelihood (was the likelihood's model "
                                   "replaced with replaceModel?), so the values it samples would not reach the "
                                   "likelihood; make the chain's parameters for the new model (addMCMCUpdaters)");
}

double MCMCUpdater::calcHeatedLnPosterior(double lnL, double lnP, double lnR) const
{
    // With p = 0.5, lnL = -100, lnP = -10 and lnR = -20, standard heating with a working prior
    // gives 0.5 * -110 + 0.5 * -20 = -65, and without one -55. Likelihood heating gives 0.5 * -100
    // - 10 = -60.
    const double p = heatingPower;
    const double lz = logZero();
    // A factor that enters with weight 0 is left out, so that its log zero
    // (or -inf) cannot turn the sum into NaN.
    if (p > 0.0 && !(lnL > lz))
        return lz;
    double v;
    if (!standardHeating) {
        // The prior has full weight under likelihood heating, so a zero prior density rules the
        // state out even at power 0.
        if (!(lnP > lz))
            return lz;
        v = (p > 0.0 ? p * lnL : 0.0) + lnP;
    } else {
        if (p > 0.0 && !(lnP > lz))
            return lz;
        v = p > 0.0 ? p * (lnL + lnP) : 0.0;
        // At power 1 the reference would have weight 0, so it is neither added nor tested.
        if (usingWorkingPrior && p < 1.0) {
            if (!(lnR > lz))
                return lz;
            v += (1.0 - p) * lnR;
        }
    }
    // Finite terms can still overflow: -1e308 plus -1e308 is -inf, which is returned as the log
    // zero. A NaN sum is passed on, but a NaN term was already turned into the log zero above, so
    // checkLnDensity must see the raw terms first.
    return std::isnan(v) || v > lz ? v : lz;
}

double MCMCUpdater::calcLnLikeAtPower(const std::string& param, double x)
{
    // This 0.0 is a placeholder and not a likelihood; handStateToChain makes the same power test
    // so that it is not passed on as one.
    if (!(heatingPower > 0.0))
        return 0.0;
    const double lnL = requireTreeLikelihood().calcLnL(tree);
    checkLnDensity(lnL, "log-likelihood", param, x);
    return lnL;
}

bool MCMCUpdater::acceptLnRatio(double lnr, bool uniformEveryStep, double* lnu)
{
    double lu = -1.0;
    // Written as a negation so that a NaN ratio also draws. For lnr = -0.5, u = 0.6 gives ln u =
    // -0.511 and accepts, while u = 0.7 gives -0.357 and rejects.
    if (uniformEveryStep || !(lnr >= 0.0))
        lu = std::log(requireLot().uniform());
    if (lnu)
        *lnu = lu;
    // A uniform of 0 has the log -inf, which would pass the comparison below even for a ratio of
    // -inf, so impossible states are turned away first.
    if (std::isnan(lnr) || !(lnr > logZero()))
        return false;
    // If no uniform was drawn, lnr is at least 0 and the first test settles it, so the -1.0 is not
    // compared.
    return lnr >= 0.0 || lu <= lnr;
}

void MCMCUpdater::checkLnDensity(double v, const char* what, const std::string& param, double x) const
{
    // NaN compares unequal to everything, so it needs its own test beside the one for +inf.
    if (std::isnan(v) || v == HUGE_VAL)
        throw XLikelihood(modelFormat("%s: the %s is %g at %s = %.17g; a state whose density is not a number is "
                                      "never accepted",
                                      describe().c_str(), what, v, param.c_str(), x));
}

void MCMCUpdater::checkSamplable(bool haveReference) const
{
    // Likelihood heating passes at power 0 because the prior remains as the target.
    if (standardHeating && !(heatingPower > 0.0) && !(usingWorkingPrior && haveReference))
        throw XLikelihood(describe() + " cannot be sampled: under standard heating at power 0 its target is flat "
                                       "(no working prior enters); give it a working prior (setUseWorkingPrior(True), "
                                       "then setWorkingPrior) or use likelihood heating");
}

void MCMCUpdater::handStateToChain(MCMCChainManager& chain, double lnL) const
{
    if (heatingPower > 0.0)
        chain.setLastLnLike(lnL);
    else
        chain.noteStateWithoutLnLike();
}

double MCMCUpdater::adaptTuningValue(double x, bool accepted) const
{
    // Throws when the updater has no chain, since the formula's settings belong to the chain
    // manager.
    return getChainManager()->adaptTuningValue(x, static_cast<unsigned>(numAttempts), accepted);
}

} // namespace velmora
