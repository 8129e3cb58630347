#ifndef VELMORA_MCMC_MODELPARAMS_HPP
#define VELMORA_MCMC_MODELPARAMS_HPP

#include "mcmc/SliceParam.hpp"

namespace velmora {

class Codon;
class GTR;
class HKY;

// A slice-sampled scalar of a substitution model. An evaluation writes the
// value into the model, clears the likelihood root (every transition matrix
// changes) and recomputes the log-likelihood; the rate form (pinvar, gamma
// shape) also has the likelihood recompute its rate categories.
class ModelParam : public SliceParam {
public:
    double operator()(double x) override;

protected:
    ModelParam(const char* className, double start, bool rateForm);
    virtual bool inSupport(double x) const;
    void checkReady() const override;

    bool rateForm;
};

// The transition/transversion rate ratio of an HKY or codon model.
class KappaParam : public ModelParam {
public:
    KappaParam();
    void sendCurrValueToModel(double x) override;
    double getCurrValueFromModel() const override;

private:
    HKY* hky() const;
    Codon* codon() const;
};

// The codon model's nonsynonymous/synonymous rate ratio.
class OmegaParam : public ModelParam {
public:
    OmegaParam();
    void sendCurrValueToModel(double x) override;
    double getCurrValueFromModel() const override;

private:
    Codon& codon() const;
};

// One GTR exchangeability, unnormalised (index 0 to 5: AC, AG, AT, CG, CT, GT).
class GTRRateParam : public ModelParam {
public:
    explicit GTRRateParam(unsigned index);
    void sendCurrValueToModel(double x) override;
    double getCurrValueFromModel() const override;

private:
    GTR& gtr() const;
    unsigned which;
};

// One unnormalised state frequency.
class StateFreqParam : public ModelParam {
public:
    explicit StateFreqParam(unsigned index);
    void sendCurrValueToModel(double x) override;
    double getCurrValueFromModel() const override;

private:
    unsigned which;
};

// The proportion of invariable sites, in [0, 1).
class PinvarParam : public ModelParam {
public:
    PinvarParam();
    void sendCurrValueToModel(double x) override;
    double getCurrValueFromModel() const override;

protected:
    bool inSupport(double x) const override;
};

// The shape of the discrete gamma rate categories.
class DiscreteGammaShapeParam : public ModelParam {
public:
    DiscreteGammaShapeParam();
    void sendCurrValueToModel(double x) override;
    double getCurrValueFromModel() const override;
};

} // namespace velmora

#endif
