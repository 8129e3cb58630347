#ifndef VELMORA_MODELS_HKY_HPP
#define VELMORA_MODELS_HKY_HPP

#include "models/Model.hpp"
#include "models/ReversibleExp.hpp"

namespace velmora {

// Hasegawa-Kishino-Yano (1985): four nucleotides, transition/transversion rate
// ratio kappa and unequal frequencies, with closed-form transition probabilities.
class HKY : public Model {
public:
    HKY();
    HKY(const HKY&) = default;
    ~HKY() override;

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

    void fixKappa();
    void freeKappa();
    bool kappaFixed() const { return fixedKappa; }
    double getKappa() const { return kappa; }
    void setKappa(double k);
    ProbDistShPtr getKappaPrior() const { return kappaPrior; }
    void setKappaPrior(ProbDistShPtr d) { kappaPrior = d; }
    MultivarProbDistShPtr getStateFreqPrior() const { return stateFreqPrior; }
    void setStateFreqPrior(MultivarProbDistShPtr d) { stateFreqPrior = d; }
    ProbDistShPtr getStateFreqParamPrior() const { return stateFreqParamPrior; }
    void setStateFreqParamPrior(ProbDistShPtr d) { stateFreqParamPrior = d; }
    void setKappaFromTRatio(double tratio);
    double calcTRatio() const;

private:
    // Scale of the rate matrix that makes the mean rate one substitution per unit time.
    double calcBeta() const;
    // Rates from state i to every state (the diagonal holds the rate of leaving i, negated).
    void calcRates(double q[4][4]) const;

    ProbDistShPtr kappaPrior;
    ProbDistShPtr stateFreqParamPrior;
    MultivarProbDistShPtr stateFreqPrior;
    bool fixedKappa;
    UpdaterShPtr kappaParam;
    std::vector<std::string> freqParamNames;
    double kappa;
    // The uniformisation of the last rate matrix below kappa 0.5, with the
    // inputs it was made from: an edge and rate category more of the same
    // model costs only the series.
    mutable ReversibleExp uniformised;
    mutable double uniformisedInputs[24];
    mutable bool uniformisedSet = false;
};

typedef boost::shared_ptr<HKY> HKYShPtr;

} // namespace velmora

#endif
