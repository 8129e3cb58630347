/*
 * Declares the codon model together with the state that must stay in step: kappa and omega
 * determine pairRates, and pairRates and the frequencies determine what qmat holds. The frequency
 * setters override those of the base so that a change also reaches qmat, and kappa and omega are
 * private so that their setters can do the same.
 */
#ifndef VELMORA_MODELS_CODON_HPP
#define VELMORA_MODELS_CODON_HPP

#include "models/Model.hpp"
#include "models/QMatrix.hpp"

namespace velmora {

// Codon model of the 61 sense codons of the standard genetic code (AAA .. TTT,
// first position slowest, stops removed): single-nucleotide changes only, at
// rate kappa for transitions and 1 for transversions, times omega when the
// amino acid changes.
class Codon : public Model {
public:
    // The 64 triplets less the three stop codons; it must equal the number of entries built in the
    // codon table, as pairIndex and the state loops use it.
    static const unsigned kNumCodons = 61;

    Codon();
    // Copies share the priors and updaters with the source through their shared pointers, while
    // kappa, omega and the pair rates are copied by value.
    Codon(const Codon&) = default;
    ~Codon() override;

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
    void setNucleotideFreqs(double a, double c, double g, double t) override;
    void setAllFreqsEqual() override;
    void setStateFreqsUnnorm(const std::vector<double>& v) override;
    void setStateFreqRatio(unsigned i, double r) override;
    void setStateFreqUnnorm(unsigned i, double v) override;

    double getKappa() const { return kappa; }
    void setKappa(double x);
    double getOmega() const { return omega; }
    void setOmega(double x);
    void fixKappa();
    void freeKappa();
    void fixOmega();
    void freeOmega();
    bool kappaFixed() const { return fixedKappa; }
    bool omegaFixed() const { return fixedOmega; }
    // The rate of codon pair (i, j) before scaling, as the rate matrix gets it.
    double getRelativeRate(unsigned i, unsigned j) const;

    ProbDistShPtr getKappaPrior() const { return kappaPrior; }
    void setKappaPrior(ProbDistShPtr d) { kappaPrior = d; }
    ProbDistShPtr getOmegaPrior() const { return omegaPrior; }
    void setOmegaPrior(ProbDistShPtr d) { omegaPrior = d; }
    ProbDistShPtr getStateFreqParamPrior() const { return stateFreqParamPrior; }
    void setStateFreqParamPrior(ProbDistShPtr d) { stateFreqParamPrior = d; }
    MultivarProbDistShPtr getStateFreqPrior() const { return stateFreqPrior; }
    void setStateFreqPrior(MultivarProbDistShPtr d) { stateFreqPrior = d; }

private:
    void updateQMatrix();
    // Call after each change to stateFreqs; otherwise calcPMat goes on using the frequencies qmat
    // was last given.
    void syncFreqs() { qmat.setStateFreqs(stateFreqs); }
    void checkPositiveScalar(double x, const char* name) const;

    ProbDistShPtr kappaPrior;
    ProbDistShPtr omegaPrior;
    ProbDistShPtr stateFreqParamPrior;
    MultivarProbDistShPtr stateFreqPrior;
    std::vector<std::string> codonFreqNames;
    std::vector<std::string> freqParamNames;
    bool fixedKappa;
    bool fixedOmega;
    UpdaterShPtr omegaParam;
    UpdaterShPtr kappaParam;
    // Mutable so that calcPMat, which is const, can call recalcPMat on it.
    mutable QMatrix qmat;
    // Both kappa and omega stay positive and finite, so their logs are finite in the transformed
    // parameter list.
    double kappa;
    double omega;
    // One rate for each pair i < j, 1830 in all, in the order pairIndex computes; rewritten
    // whenever kappa or omega is set.
    std::vector<double> pairRates;
};

typedef boost::shared_ptr<Codon> CodonShPtr;

} // namespace velmora

#endif
