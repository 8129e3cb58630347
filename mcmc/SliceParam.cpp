#include "mcmc/SliceParam.hpp"

#include "mcmc/JointPriorManager.hpp"
#include "mcmc/MCMCChainManager.hpp"
#include "models/ModelFormat.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/ProbabilityDistribution.hpp"
#include "probdist/SliceSampler.hpp"

#include <algorithm>
#include <cmath>

namespace velmora {

SliceParam::SliceParam(const char* cls, double start)
    : className(cls), startOfDraw(false), meanStep(0.0), adaptedDraws(0)
{
    hasSlice = true;
    startingValue = start;
}

void SliceParam::checkReady() const
{
    requireTree();
    requireTreeLikelihood();
}

bool SliceParam::update()
{
    if (fixed)
        return false;
    checkReady();
    requireLot();
    checkPriorTerm(*getJointPriorManager());
    if (!sliceSampler)
        throw XLikelihood(describe() + " has no slice sampler: finalize its chain first");
    checkSamplable(hasReferenceDensity());
    const double x0 = getCurrValueFromModel();
    beforeDraw();
    sliceSampler->setXValue(x0);
    startOfDraw = true;
    try {
        sliceSampler->sample();
    } catch (...) {
        startOfDraw = false;
        restoreAfterFailedDraw(x0);
        throw;
    }
    startOfDraw = false;
    afterDraw();
    boost::shared_ptr<MCMCChainManager> chain = chainManager.lock();
    if (chain && chain->isAdapting())
        adaptUnitWidth(x0, sliceSampler->getLastSampledXValue());
    if (saveDebugInfo)
        debugInfo = modelFormat("%s %f", className, sliceSampler->getLastSampledXValue());
    return true;
}

namespace {

// The width in units of the mean step, and the number of recent draws that
// the mean follows (measured on 50 taxa x 5000 sites: the evaluations per
// draw change little between 3 and 6 times the mean step).
const double kWidthPerStep = 3.0;
const unsigned kStepWindow = 20;

} // namespace

// Slice sampling moves a draw about as far as the slice is wide, whatever
// the unit width: the mean step measures the scale the width should have.
void SliceParam::adaptUnitWidth(double x0, double x1)
{
    const double step = std::fabs(x1 - x0);
    if (!std::isfinite(step))
        return;
    adaptedDraws = std::min(adaptedDraws + 1, kStepWindow);
    meanStep += (step - meanStep) / adaptedDraws;
    // A factor of 4 at most per draw: one short step by chance must not make
    // the next stepping out crawl.
    const double old = sliceSampler->getSliceUnitWidth();
    const double w = std::min(4.0 * old, std::max(0.25 * old, kWidthPerStep * meanStep));
    if (w > 0.0 && std::isfinite(w))
        sliceSampler->setSliceUnitWidth(w);
}

// Without its term the parameter would sample a flat prior, whatever prior it
// was given.
void SliceParam::checkPriorTerm(const JointPriorManager& jpm) const
{
    if (!jpm.priorExists(name))
        throw XLikelihood(describe() + " has no prior term: its name is the key of its term in the joint prior "
                                       "manager, which has none under \"" + name + "\" (addMCMCUpdaters registers one "
                                       "for every parameter it makes)");
}

double SliceParam::zeroDensity(double x)
{
    if (startOfDraw)
        throw XLikelihood(modelFormat("%s cannot be sampled: its current value %.17g lies outside the support of its "
                                      "target",
                                      describe().c_str(), x));
    return logZero();
}

double SliceParam::finishEvaluation(double x, double lnL)
{
    currLnLike = lnL;
    // A hyperparameter computes the log-likelihood whatever the power.
    if (hyperParam)
        getChainManager()->setLastLnLike(lnL);
    else
        handStateToChain(*getChainManager(), lnL);
    const double lnP = reportPrior(x);
    checkLnDensity(lnP, "log prior", name, x);
    currLnPrior = lnP;
    const double lnR = usingWorkingPrior ? referenceLnDensity(x) : 0.0;
    checkLnDensity(lnR, "working prior density", name, x);
    const double v = calcHeatedLnPosterior(lnL, lnP, lnR);
    checkLnDensity(v, "heated log posterior", name, x);
    if (startOfDraw) {
        startOfDraw = false;
        if (!(v > logZero())) {
            const char* why = !(lnP > logZero())
                                  ? "the joint prior is zero there (a prior term is at the log zero: see the joint "
                                    "prior manager's debugPriorBreakdown)"
                                  : (!(lnL > logZero()) ? "the likelihood is zero there" : "its working prior is zero there");
            throw XLikelihood(modelFormat("%s cannot be sampled: at its current value %.17g its heated log posterior "
                                          "is the log zero: %s",
                                          describe().c_str(), x, why));
        }
    }
    return v;
}

// One that could not update (its edge gone from the tree, its model replaced)
// has no value to report.
void SliceParam::reportCurrentState(JointPriorManager&)
{
    checkReady();
    reportPrior(getCurrValueFromModel());
}

double SliceParam::reportPrior(double x)
{
    boost::shared_ptr<JointPriorManager> jpm = getJointPriorManager();
    jpm->univariateModified(name, x);
    return jpm->getLogJointPrior();
}

double SliceParam::referenceLnDensity(double x) const
{
    return workingPrior ? workingPrior->GetLnPDF(x) : 0.0;
}

bool SliceParam::hasReferenceDensity() const
{
    return bool(workingPrior);
}

void SliceParam::restoreAfterFailedDraw(double x0)
{
    try {
        sendCurrValueToModel(x0);
        reportPrior(x0);
    } catch (...) {
    }
    if (boost::shared_ptr<MCMCChainManager> c = chainManager.lock())
        c->invalidateLastLnLike();
}

} // namespace velmora
