/*
 * Keeps the exchange rates and frequencies of a reversible model next to a rate matrix object that
 * computes from them. The values live twice, in the vectors of the model and in qmat, and the two
 * sync helpers carry them one way, from the vectors to the matrix. Whatever alters a vector has to
 * be followed by its helper before the next transition matrix is asked for. Priors and updaters
 * are held by shared pointer beside the values and take no part in that transfer.
 */
#ifndef VELMORA_MODELS_GTR_HPP
#define VELMORA_MODELS_GTR_HPP

#include "models/Model.hpp"
#include "models/QMatrix.hpp"

namespace velmora {

// General time-reversible nucleotide model: six exchange rates (AC, AG, AT, CG,
// CT, GT) and four frequencies; transition probabilities from its rate matrix,
// which follows every change of a rate or a frequency.
class GTR : public Model {
public:
    GTR();
    // The member-wise copy has its own rate and frequency vectors but shares the prior and updater
    // objects with its source, because those are held by shared pointer.
    GTR(const GTR&) = default;
    ~GTR() override;

    std::string getModelName() const override;
    void calcPMat(double** P, double t) const override;
    std::string paramHeader(bool includeHyperparameters = true) const override;
    std::string paramReport(unsigned precision, bool includeHyperparameters) const override;
    unsigned getNumFreeParameters() const override;
    void appendFreeParameterNames(std::vector<std::string>& names, const std::string& prefix) const override;
    void appendAllParameterNames(std::vector<std::string>& names, const std::string& prefix) const override;
    void appendUntransformedParameters(std::vector<double>& values) const override;
    void appendTransformedParameters(std::vector<double>& values) const override;
    bool setParamValueFromTransformed(const std::string& name, double x, boost::shared_ptr<Tree> tree) override;
    double calcLogDetJacobian() const override;
    double calcUniformizationLambda() const override;
    double calcLMat(double** L) const override;
    double calcUMat(double** U) const override;
    void createParameters(boost::shared_ptr<JointPriorManager> jpm, boost::shared_ptr<Tree> tree,
                          UpdaterVect& edgeLenParams, UpdaterVect& edgeLenHyperParams, UpdaterVect& modelParams,
                          int subset) override;
    // These setters are overridden because the versions in Model change only the frequency vectors
    // and do not reach qmat; another way of changing stateFreqs needs syncFreqs after it just the
    // same.
    void setNucleotideFreqs(double a, double c, double g, double t) override;
    void setAllFreqsEqual() override;
    void setStateFreqsUnnorm(const std::vector<double>& v) override;
    void setStateFreqRatio(unsigned i, double r) override;
    void setStateFreqUnnorm(unsigned i, double v) override;

    // Returns a copy, so editing the result leaves the model as it is; new rates go in through the
    // setters.
    std::vector<double> getRelRates() const { return relRates; }
    void setRelRates(const std::vector<double>& v);
    void setRelRateUnnorm(unsigned i, double x);
    double getRelRateUnnorm(unsigned i) const;
    void setRelRateRatio(unsigned i, double x);
    void fixRelRates();
    void freeRelRates();
    bool relRatesFixed() const { return fixedRelRates; }
    double calcTRatio() const;

    MultivarProbDistShPtr getRelRatePrior() const { return relRatePrior; }
    // Replaces the shared pointer and nothing else: rates, matrix and time stamp stay as they are.
    void setRelRatePrior(MultivarProbDistShPtr d) { relRatePrior = d; }
    ProbDistShPtr getRelRateParamPrior() const { return relRateParamPrior; }
    void setRelRateParamPrior(ProbDistShPtr d) { relRateParamPrior = d; }
    ProbDistShPtr getStateFreqParamPrior() const { return stateFreqParamPrior; }
    void setStateFreqParamPrior(ProbDistShPtr d) { stateFreqParamPrior = d; }
    MultivarProbDistShPtr getStateFreqPrior() const { return stateFreqPrior; }
    void setStateFreqPrior(MultivarProbDistShPtr d) { stateFreqPrior = d; }

private:
    // Hands the (new) rates or frequencies to the rate matrix.
    void syncFreqs() { qmat.setStateFreqs(stateFreqs); }
    void syncRates() { qmat.setRelativeRates(relRates); }

    MultivarProbDistShPtr relRatePrior;
    ProbDistShPtr relRateParamPrior;
    ProbDistShPtr stateFreqParamPrior;
    MultivarProbDistShPtr stateFreqPrior;
    bool fixedRelRates;
    UpdaterVect relRateParams;
    // Lazily decomposed: calcPMat is const but may bring the decomposition up to date.
    mutable QMatrix qmat;
    std::vector<std::string> relRateParamNames;
    std::vector<std::string> freqParamNames;
    std::vector<double> relRates;
    std::vector<double> relRateRatios;
};

typedef boost::shared_ptr<GTR> GTRShPtr;

} // namespace velmora

#endif
