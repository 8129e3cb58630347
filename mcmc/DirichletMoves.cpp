/*
 * Proposes a whole vector of model values at once from a Dirichlet centred on the current one, and
 * accepts or rejects it by Metropolis-Hastings. DirichletMove::update runs the cycle: it reads the
 * old values, draws new ones, writes them to the model and the joint prior, computes the densities
 * and lets settleProposal decide. The subclasses supply the reading and writing of values and the
 * check that their model is there. Old and new vectors and both proposal distributions live in the
 * move from the draw until accept or revert, so an undo can write back exactly what was read.
 */
#include "mcmc/DirichletMoves.hpp"

#include "likelihood/TreeLikelihood.hpp"
#include "mcmc/JointPriorManager.hpp"
#include "mcmc/MCMCChainManager.hpp"
#include "mcmc/MoveStep.hpp"
#include "models/GTR.hpp"
#include "models/Model.hpp"
#include "models/ModelFormat.hpp"
#include "models/PartitionModel.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/DirichletDistribution.hpp"
#include "probdist/Lot.hpp"
#include "probdist/SubsetProportions.hpp"

#include <cmath>
#include <sstream>

namespace velmora {

namespace {

// Seventeen significant digits identify a double exactly, so a failing state can be reproduced
// from the message.
std::string listValues(const std::vector<double>& v)
{
    std::string s = "(";
    for (std::size_t i = 0; i < v.size(); ++i)
        s += modelFormat(i ? ", %.17g" : "%.17g", v[i]);
    return s + ")";
}

// The check of MCMCUpdater::checkLnDensity, for a density of a vector.
void checkVectorDensity(double v, const char* what, const std::string& who, const std::string& key,
                        const std::vector<double>& x)
{
    // Minus infinity passes, because a density of zero is a legitimate reason to reject. NaN and
    // plus infinity are errors, as no acceptance ratio can be formed from them.
    if (std::isnan(v) || v == HUGE_VAL)
        throw XLikelihood(modelFormat("%s: the %s is %g at %s = %s; a state whose density is not a number is never "
                                      "accepted",
                                      who.c_str(), what, v, key.c_str(), listValues(x).c_str()));
}

void normalise(std::vector<double>& v)
{
    double s = 0.0;
    for (double x : v)
        s += x;
    // A sum that is zero or has overflowed leaves the vector as it is, instead of filling it with
    // NaN or zeros.
    if (s > 0.0 && std::isfinite(s))
        for (double& x : v)
            x /= s;
}

std::vector<double> evenValues(unsigned n)
{
    return std::vector<double>(n, n ? 1.0 / n : 0.0);
}

double sumOf(const std::vector<double>& v)
{
    double s = 0.0;
    for (double x : v)
        s += x;
    return s;
}

} // namespace

// ---- the general move -----------------------------------------------------------------

DirichletMove::DirichletMove() : dim(0), psi(300.0)
{
    move = true;
}

DirichletMove::~DirichletMove() = default;

void DirichletMove::setTuningParameter(double x)
{
    psi = checkedTuningValue(*this, x, "psi of a Dirichlet move");
}

void DirichletMove::getParams()
{
    getCurrValuesFromModel(oldParams);
    // Checked before scaling, since normalise passes over an all-zero vector silently. Rates 1, 2,
    // 1, 1, 4, 1 sum to 10 and become 0.1, 0.2, 0.1, 0.1, 0.4, 0.1.
    checkOldValues();
    // Onto the simplex: GTR rates set one by one are not normalised, and the
    // model is the same.
    normalise(oldParams);
}

// The values as the move reports them: on the simplex (subset rates as they are).
void DirichletMove::reportCurrentState(JointPriorManager& jpm)
{
    // Overwrites the stored old values, so it must not run between a proposal and its accept or
    // revert.
    getParams();
    jpm.multivariateModified(name, oldModelValues());
}

void DirichletMove::setParams(const std::vector<double>& v)
{
    sendCurrValuesToModel(v);
}

std::vector<double> DirichletMove::listCurrValuesFromModel()
{
    std::vector<double> v;
    getCurrValuesFromModel(v);
    return v;
}

const char* DirichletMove::valuesName() const
{
    return "values";
}

// A subclass must override this; update calls it before it reads or changes anything in the model.
void DirichletMove::checkReady() const
{
    throw XLikelihood(describe() + ": a plain DirichletMove has no values of its own to move; use a RelRatesMove, "
                                   "StateFreqMove or SubsetRelRatesMove");
}

// The dimension is compared with the number of values read. SubsetRelRatesMove starts at dimension
// 0, so setDimension has to be called before it can update. A single zero component is allowed
// here, but not a vector of zeros.
void DirichletMove::checkOldValues() const
{
    if (oldParams.size() != dim)
        throw XLikelihood(modelFormat("%s: its dimension is %u, but the %s number %u (setDimension)",
                                      describe().c_str(), dim, valuesName(), static_cast<unsigned>(oldParams.size())));
    for (double x : oldParams)
        if (!(x >= 0.0) || !std::isfinite(x))
            throw XLikelihood(modelFormat("%s: the current values %s do not lie on the simplex", describe().c_str(),
                                          listValues(oldParams).c_str()));
    if (!(sumOf(oldParams) > 0.0))
        throw XLikelihood(describe() + ": the current values are all zero");
}

void DirichletMove::proposeNewState()
{
    getParams();
    drawProposal();
}

// Expects oldParams on the simplex. With psi = 300, a value of 0.25 gets the parameter 1 + 75 =
// 76. The added 1 keeps every parameter at 1 or more, even for a zero component, and puts the mode
// at the old vector: for four values the parameters sum to 304, and (76 - 1) / (304 - 4) = 0.25.
void DirichletMove::drawProposal()
{
    const std::size_t n = oldParams.size();
    cForward.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        cForward[i] = 1.0 + psi * oldParams[i];
    dirForward.reset(new DirichletDistribution(cForward));
    // The generator has to be attached before the draw, so that the sample comes from the move's
    // own random number stream.
    dirForward->setLot(&requireLot());
    newParams = dirForward->sample();
    // The reverse distribution is built around the new values, because the Hastings ratio needs
    // the density of proposing the old vector from there.
    cReverse.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        cReverse[i] = 1.0 + psi * newParams[i];
    dirReverse.reset(new DirichletDistribution(cReverse));
}

bool DirichletMove::proposalUsable() const
{
    for (double x : newParams)
        if (!(x > 0.0) || !std::isfinite(x))
            return false;
    // Model values can differ from the simplex values: a subset rate is a new value divided by its
    // share of sites, so it is tested in its own right.
    for (double x : newModelValues())
        if (!(x > 0.0) || !std::isfinite(x))
            return false;
    return true;
}

// Log density of the way back minus that of the way forward, both on the simplex values. It has to
// be read before accept or revert, which drop the distributions; after that it is 0.
double DirichletMove::getLnHastingsRatio() const
{
    if (!dirForward || !dirReverse)
        return 0.0;
    return dirReverse->GetLnPDF(oldParams) - dirForward->GetLnPDF(newParams);
}

double DirichletMove::referenceLnDensity(const std::vector<double>& v) const
{
    return multivarWorkingPrior->GetLnPDF(v);
}

void DirichletMove::dropDistributions()
{
    dirForward.reset();
    dirReverse.reset();
}

// Needs the old model values still in place, so no new proposal may have been started. The model
// is reset before the prior is told, and currLnPrior is read after that. The arrays on the tree
// may have been computed with the rejected values, so all are discarded and the next likelihood
// starts anew.
void DirichletMove::restoreOldState()
{
    setParams(oldModelValues());
    getJointPriorManager()->multivariateModified(name, oldModelValues());
    currLnPrior = getJointPriorManager()->getLogJointPrior();
    TreeLikelihood& L = requireTreeLikelihood();
    L.setLikelihoodRoot(nullptr);
    L.discardAllCLAs(tree);
}

void DirichletMove::accept()
{
    MCMCUpdater::accept();
    dropDistributions();
}

void DirichletMove::revert()
{
    MCMCUpdater::revert();
    restoreOldState();
    dropDistributions();
}

// Returns whether the proposal was accepted. The requirements are tested before anything is drawn
// or written, so a badly configured move raises with the model and the random number stream
// unchanged.
bool DirichletMove::update()
{
    if (fixed)
        return false;
    checkReady();
    requireTree();
    TreeLikelihood& L = requireTreeLikelihood();
    requireLot();
    boost::shared_ptr<MCMCChainManager> chain = getChainManager();
    boost::shared_ptr<JointPriorManager> jpm = getJointPriorManager();
    // Without the term the move would sample a flat prior and leave the
    // vector's own term at its old values.
    if (!jpm->priorExists(name))
        throw XLikelihood(describe() + " has no prior term: its name is the key of the prior of the values it "
                                       "moves, and the joint prior manager has none under \"" + name + "\" (a "
                                       "model's are \"1_state_freqs\" and \"1_relrates\" for subset 1, the subset "
                                       "rates' is \"subset_relrates\")");
    // The working prior is asked for only if it enters the heated posterior; otherwise its log
    // density counts as 0 on both sides and none has to be set.
    const bool refEnters = workingPriorEnters(*this);
    if (refEnters && !multivarWorkingPrior)
        throw XLikelihood(describe() + " uses a working prior (setUseWorkingPrior(True)), but has no multivariate "
                                       "working prior (setMultivariateWorkingPrior)");

    MoveDensities d;
    // At power 0 the likelihood carries no weight, so 0 stands for it before and after the
    // proposal and no computation is spent on it.
    d.lnL0 = heatingPower > 0.0 ? chain->getLastLnLike() : 0.0;
    d.lnP0 = jpm->getLogJointPrior();
    proposeNewState();
    // Has to follow proposeNewState, which fills the old model values.
    d.lnR0 = refEnters ? referenceLnDensity(oldModelValues()) : 0.0;

    // The base class revert is called by name, because the override would write the old values
    // back and discard every array, although the model was not touched. The step still counts as a
    // rejection for the tuning.
    if (!proposalUsable()) {
        // No state to compare: rejected without touching the model.
        MCMCUpdater::revert();
        if (saveDebugInfo)
            debugInfo = "REJECT, the proposal has a component that is zero or not finite\nnew_params: " +
                        listValues(newParams);
        dropDistributions();
        // The tuning works on 1/psi, which grows with the step size. From psi = 300 it passes
        // 1/300; a returned 1/400 would make psi 400 and the next steps smaller.
        psi = 1.0 / adaptTuningValue(1.0 / psi, false);
        return false;
    }

    try {
        // The model must hold the new values before the likelihood is computed. The prior is
        // checked first, so a bad prior value raises before that costly step.
        setParams(newModelValues());
        L.setLikelihoodRoot(nullptr);
        jpm->multivariateModified(name, newModelValues());
        d.lnP1 = jpm->getLogJointPrior();
        checkVectorDensity(d.lnP1, "log prior", describe(), name, newModelValues());
        currLnPrior = d.lnP1;
        d.lnL1 = heatingPower > 0.0 ? L.calcLnL(tree) : 0.0;
        checkVectorDensity(d.lnL1, "log-likelihood", describe(), name, newModelValues());
        d.lnR1 = refEnters ? referenceLnDensity(newModelValues()) : 0.0;
        checkVectorDensity(d.lnR1, "working prior density", describe(), name, newModelValues());
    } catch (...) {
        // A second error during the undo is swallowed, so that the caller gets the first one. The
        // chain's held log-likelihood is marked unknown because the undo may be incomplete.
        try {
            restoreOldState();
        } catch (...) {
        }
        dropDistributions();
        chain->invalidateLastLnLike();
        throw;
    }

    // The callback receives the log ratio first and the log uniform second, while debugText takes
    // them the other way round.
    const bool accepted = settleProposal(*this, *chain, d, [&](bool acc, double lnr, double lnu) {
        if (saveDebugInfo)
            debugInfo = debugText(acc, d, lnu, lnr);
    });
    psi = 1.0 / adaptTuningValue(1.0 / psi, accepted);
    return accepted;
}

std::string DirichletMove::debugText(bool accepted, const MoveDensities& d, double lnu, double lnr) const
{
    std::string s = modelFormat("%s, prev_ln_ref_dist = %.5f, curr_ln_ref_dist = %.5f, prev_ln_prior = %.5f, "
                                "curr_ln_prior = %.5f, prev_ln_like = %.5f, curr_ln_like = %.5f, lnu = %.5f, "
                                "ln_accept_ratio = %.5f\norig_params: ",
                                accepted ? "ACCEPT" : "REJECT", d.lnR0, d.lnR1, d.lnP0, d.lnP1, d.lnL0, d.lnL1, lnu,
                                lnr);
    for (double x : oldParams)
        s += modelFormat("%15.8f ", x);
    s += "\nnew_params:  ";
    for (double x : newParams)
        s += modelFormat("%15.8f ", x);
    s += "\nc_forward:  ";
    for (double x : cForward)
        s += modelFormat("%15.8f ", x);
    s += "\ndir_forward:  ";
    // Guarded because the text may be wanted when the distributions have been dropped.
    if (dirForward)
        s += dirForward->getDistDescription();
    return s;
}

// ---- GTR exchange rates ----------------------------------------------------------------

RelRatesMove::RelRatesMove()
{
    dim = 6;
}

const char* RelRatesMove::valuesName() const
{
    return "GTR model's exchange rates";
}

// Null both without a model and with a model of another type; checkReady refuses either case.
GTR* RelRatesMove::gtr() const
{
    return dynamic_cast<GTR*>(model.get());
}

void RelRatesMove::checkReady() const
{
    if (!gtr())
        throw XLikelihood(describe() + " (RelRatesMove) needs a GTR model (setModel)");
    requireModelOfLikelihood();
}

// Without a GTR model it gives six values of 1/6, so the values can be listed before a model is
// set. Writing is stricter and raises.
void RelRatesMove::getCurrValuesFromModel(std::vector<double>& v) const
{
    if (GTR* g = gtr())
        v = g->getRelRates();
    else
        v = evenValues(dim);
}

void RelRatesMove::sendCurrValuesToModel(const std::vector<double>& v)
{
    // Setting values can be reached without update, so the check is repeated before the pointer is
    // used.
    checkReady();
    gtr()->setRelRates(v);
}

// ---- state frequencies -----------------------------------------------------------------

StateFreqMove::StateFreqMove()
{
    dim = 4;
}

const char* StateFreqMove::valuesName() const
{
    return "model's state frequencies";
}

void StateFreqMove::checkReady() const
{
    if (!model)
        throw XLikelihood(describe() + " (StateFreqMove) has no model (setModel)");
    requireModelOfLikelihood();
}

// Falls back to four frequencies of 0.25 when there is no model.
void StateFreqMove::getCurrValuesFromModel(std::vector<double>& v) const
{
    if (model)
        v = model->getStateFreqs();
    else
        v = evenValues(dim);
}

void StateFreqMove::sendCurrValuesToModel(const std::vector<double>& v)
{
    checkReady();
    model->setStateFreqsUnnorm(v);
}

// ---- subset relative rates ---------------------------------------------------------------

SubsetRelRatesMove::SubsetRelRatesMove() {}

PartitionModel& SubsetRelRatesMove::requirePartitionModel() const
{
    if (!partitionModel)
        throw XLikelihood(describe() + " (SubsetRelRatesMove) has no partition model (setPartitionModel)");
    return *partitionModel;
}

const char* SubsetRelRatesMove::valuesName() const
{
    return "partition model's subsets";
}

void SubsetRelRatesMove::checkReady() const
{
    const PartitionModel& pm = requirePartitionModel();
    // Compares addresses, not contents: an equal copy of the partition model would take the rates
    // without the likelihood seeing them.
    if (&pm != requireTreeLikelihood().getPartitionModel().get())
        throw XLikelihood(describe() + " (SubsetRelRatesMove): its partition model is not its tree likelihood's (was "
                                       "it replaced with replaceModel?), so the rates it samples would not reach the "
                                       "likelihood");
    // Called for its checks alone; the vector is not needed here.
    proportions();
}

// Every share must be positive, because proposeNewState divides by it. The result refers to the
// model's own vector, so it must not outlive a change of the proportions.
const std::vector<double>& SubsetRelRatesMove::proportions() const
{
    PartitionModel& pm = requirePartitionModel();
    const std::vector<double>& p = pm.getSubsetProportions()->getSubsetProportions();
    if (p.size() != pm.getNumSubsets())
        throw XLikelihood(modelFormat("%s: the partition model's subset proportions are not set for its %u subsets "
                                      "(they come with the data, or setNumSitesVect)",
                                      describe().c_str(), pm.getNumSubsets()));
    for (std::size_t i = 0; i < p.size(); ++i)
        if (!(p[i] > 0.0))
            throw XLikelihood(modelFormat("%s: subset %u has no sites, so its relative rate cannot be moved",
                                          describe().c_str(), static_cast<unsigned>(i) + 1));
    return p;
}

void SubsetRelRatesMove::getCurrValuesFromModel(std::vector<double>& v) const
{
    v = requirePartitionModel().getSubsetRelRatesVect();
}

void SubsetRelRatesMove::sendCurrValuesToModel(const std::vector<double>& v)
{
    requirePartitionModel().setSubsetRelRatesVect(v);
}

// Reads the rates unscaled and leaves oldParams alone; proposeNewState fills those with the
// weighted values.
void SubsetRelRatesMove::getParams()
{
    getCurrValuesFromModel(oldRelRates);
}

// Rates are weighted by their shares, moved on the simplex and divided back. With shares 0.25 and
// 0.75, rates 1.6 and 0.8 weigh 0.4 and 0.6; a draw of 0.5 and 0.5 gives rates 2 and 0.667, whose
// weighted mean is again 1. The shares stay fixed, so the change of scale cancels from the
// Hastings ratio.
void SubsetRelRatesMove::proposeNewState()
{
    getParams();
    const std::vector<double>& p = proportions();
    const std::size_t n = oldRelRates.size();
    oldParams.resize(n);
    for (std::size_t i = 0; i < n && i < p.size(); ++i)
        oldParams[i] = oldRelRates[i] * p[i];
    checkOldValues();
    normalise(oldParams);
    drawProposal();
    newRelRates.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        newRelRates[i] = newParams[i] / p[i];
}

// Shows the rates from before the proposal, whatever the decision. The shares are recomputed from
// the site counts rather than taken from proportions(), so the printed sums of shares and weighted
// rates serve as an independent test: for normalised rates both are 1.
std::string SubsetRelRatesMove::detailsBlock(const char* title) const
{
    std::ostringstream s;
    s << ">>>>>>>>>> " << title << " <<<<<<<<<<\n";
    s << "Relative rates: ";
    for (double r : oldRelRates)
        s << r << ' ';
    s << modelFormat(" sum = %.15f", sumOf(oldRelRates)) << '\n';
    const PartitionModel& pm = *partitionModel;
    const std::vector<unsigned>& sites = pm.getNumSitesVect();
    const double total = static_cast<double>(pm.getTotalNumSites());
    std::vector<double> props, weighted;
    for (std::size_t i = 0; i < sites.size(); ++i) {
        props.push_back(sites[i] / total);
        if (i < oldRelRates.size())
            weighted.push_back(oldRelRates[i] * props.back());
    }
    s << "Subset proportions: ";
    for (double q : props)
        s << q << ' ';
    s << modelFormat(" sum = %.15f", sumOf(props)) << '\n';
    s << "Weighted relative rates: ";
    for (double w : weighted)
        s << w << ' ';
    s << modelFormat(" sum = %.15f", sumOf(weighted)) << '\n';
    return s.str();
}

std::string SubsetRelRatesMove::debugText(bool accepted, const MoveDensities& d, double lnu, double lnr) const
{
    boost::shared_ptr<MCMCChainManager> chain = getChainManager();
    return modelFormat("%s, prev_ln_like = %.5f, getLastLnLike() = %.5f, curr_ln_like = %.5f, prev_ln_ref_dist = "
                       "%.5f, curr_ln_ref_dist = %.5f, prev_ln_prior = %.5f, curr_ln_prior = %.5f, lnu = %.5f, "
                       "ln_accept_ratio = %.5f\n",
                       accepted ? "ACCEPT" : "REJECT", d.lnL0, chain->peekLastLnLike(), d.lnL1, d.lnR0, d.lnR1,
                       d.lnP0, d.lnP1, lnu, lnr) +
           detailsBlock("Details");
}

} // namespace velmora
