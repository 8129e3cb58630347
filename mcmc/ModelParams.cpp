/*
 * Slice-sampled parameters that each stand for one value of a substitution model: kappa, omega, a
 * GTR rate, a state frequency, the pinvar value or the gamma shape. ModelParam::operator() is the
 * shared density: it tests the support, writes the trial value into the model, refreshes what
 * depends on it and evaluates the likelihood. The subclasses supply the pair of functions that
 * write and read the value, and the model itself holds it, so a write must be readable through the
 * matching getter.
 */
#include "mcmc/ModelParams.hpp"

#include "likelihood/TreeLikelihood.hpp"
#include "models/Codon.hpp"
#include "models/GTR.hpp"
#include "models/HKY.hpp"
#include "models/ModelFormat.hpp"
#include "models/XLikelihood.hpp"

#include <cmath>

namespace velmora {

// The rates flag marks parameters whose value shapes the relative rates, which must then be
// recalculated after each change.
ModelParam::ModelParam(const char* cls, double start, bool rates) : SliceParam(cls, start), rateForm(rates) {}

bool ModelParam::inSupport(double x) const
{
    // Both ends are open. NaN fails the comparisons and so counts as outside.
    return x > 0.0 && x < HUGE_VAL;
}

void ModelParam::checkReady() const
{
    SliceParam::checkReady();
    requireModelOfLikelihood();
}

double ModelParam::operator()(double x)
{
    // Set before the support test so that an early return leaves the log zero behind and not the
    // likelihood of an earlier point.
    currLnLike = logZero();
    currLnPrior = 0.0;
    if (!inSupport(x))
        return zeroDensity(x);
    // At the value the model holds (where every draw starts) nothing
    // changes: the evaluation keeps the arrays on the tree, as far as the
    // likelihood finds them valid, instead of recomputing every one.
    if (!(x == getCurrValueFromModel())) {
        // The order matters: the model gets x first, the relative rates are then derived from it,
        // and the root is cleared last so that the evaluation below uses no arrays made with the
        // old value.
        sendCurrValueToModel(x);
        TreeLikelihood& L = requireTreeLikelihood();
        if (rateForm)
            L.recalcRelativeRates();
        L.setLikelihoodRoot(nullptr);
    }
    return finishEvaluation(x, calcLnLikeAtPower(name, x));
}

// ---- kappa --------------------------------------------------------------------------

KappaParam::KappaParam() : ModelParam("KappaParam", 4.0, false) {}

HKY* KappaParam::hky() const
{
    // Gives null for a missing model or one of another type; the callers turn that into an
    // exception.
    return dynamic_cast<HKY*>(model.get());
}

Codon* KappaParam::codon() const
{
    return model && model->isCodonModel() ? dynamic_cast<Codon*>(model.get()) : nullptr;
}

void KappaParam::sendCurrValueToModel(double x)
{
    if (Codon* c = codon())
        c->setKappa(x);
    else if (HKY* h = hky())
        h->setKappa(x);
    else
        throw XLikelihood(describe() + " (KappaParam) needs an HKY or codon model");
}

double KappaParam::getCurrValueFromModel() const
{
    // Codon is tried before HKY, in the same order as in the setter, so both work on the same
    // model's kappa.
    if (Codon* c = codon())
        return c->getKappa();
    if (HKY* h = hky())
        return h->getKappa();
    throw XLikelihood(describe() + " (KappaParam) needs an HKY or codon model");
}

// ---- omega --------------------------------------------------------------------------

OmegaParam::OmegaParam() : ModelParam("OmegaParam", 0.1, false) {}

Codon& OmegaParam::codon() const
{
    // A cast of a null pointer is null as well, so an unset model raises the same message as one
    // of the wrong type.
    Codon* c = dynamic_cast<Codon*>(model.get());
    if (!c)
        throw XLikelihood(describe() + " (OmegaParam) needs a codon model");
    return *c;
}

void OmegaParam::sendCurrValueToModel(double x)
{
    codon().setOmega(x);
}

double OmegaParam::getCurrValueFromModel() const
{
    return codon().getOmega();
}

// ---- GTR rates ------------------------------------------------------------------------

GTRRateParam::GTRRateParam(unsigned index) : ModelParam("GTRRateParam", 1.0, false), which(index)
{
    // Valid indices are 0 to 5; checking here makes a bad one fail at construction and not during
    // sampling.
    if (index >= 6)
        throw XLikelihood(modelFormat("The index of a GTR relative rate must be less than 6, but %u was supplied",
                                      index));
}

GTR& GTRRateParam::gtr() const
{
    GTR* g = dynamic_cast<GTR*>(model.get());
    if (!g)
        throw XLikelihood(describe() + " (GTRRateParam) needs a GTR model");
    return *g;
}

void GTRRateParam::sendCurrValueToModel(double x)
{
    gtr().setRelRateUnnorm(which, x);
}

double GTRRateParam::getCurrValueFromModel() const
{
    return gtr().getRelRateUnnorm(which);
}

// ---- state frequencies --------------------------------------------------------------

StateFreqParam::StateFreqParam(unsigned index) : ModelParam("StateFreqParam", 0.1, false), which(index) {}

void StateFreqParam::sendCurrValueToModel(double x)
{
    // Works through the general Model interface, so no cast to a particular model is needed.
    requireModel().setStateFreqUnnorm(which, x);
}

double StateFreqParam::getCurrValueFromModel() const
{
    return requireModel().getStateFreqUnnorm(which);
}

// ---- rate heterogeneity ---------------------------------------------------------------

PinvarParam::PinvarParam() : ModelParam("PinvarParam", 0.1, true) {}

// Replaces the open positive range of the base: 0 is allowed, while 1 is excluded.
bool PinvarParam::inSupport(double x) const
{
    return x >= 0.0 && x < 1.0;
}

void PinvarParam::sendCurrValueToModel(double x)
{
    requireModel().setPinvar(x);
}

double PinvarParam::getCurrValueFromModel() const
{
    return requireModel().getPinvar();
}

// Passes true, as PinvarParam does, so a new shape also renews the relative rates before the
// likelihood is computed.
DiscreteGammaShapeParam::DiscreteGammaShapeParam() : ModelParam("DiscreteGammaShapeParam", 0.5, true) {}

void DiscreteGammaShapeParam::sendCurrValueToModel(double x)
{
    requireModel().setShape(x);
}

double DiscreteGammaShapeParam::getCurrValueFromModel() const
{
    return requireModel().getShape();
}

} // namespace velmora
