#ifndef VELMORA_MODELS_MODEL_HPP
#define VELMORA_MODELS_MODEL_HPP

#include "models/MCMCLinks.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/MultivariateProbabilityDistribution.hpp"
#include "probdist/ProbabilityDistribution.hpp"

#include <boost/shared_ptr.hpp>
#include <set>
#include <string>
#include <vector>

namespace velmora {

// Abstract base of the substitution models: the state space, state frequencies,
// discrete-gamma rates with invariable sites, priors, the MCMC parameters the
// model made for itself, their fix flags and a change counter.
class Model {
    friend class HyperPriorParam; // writes the hyperparameter values directly

public:
    typedef boost::shared_ptr<MCMCUpdater> UpdaterShPtr;
    typedef std::vector<UpdaterShPtr> UpdaterVect;

    // The most discrete-gamma rate categories a model takes.
    static const unsigned kMaxGammaRates = 1000;

    explicit Model(unsigned numStates);
    Model(const Model&) = default;
    Model& operator=(const Model&) = delete;

    virtual ~Model();
    virtual void releaseUpdaters();
    virtual std::string getModelName() const = 0;
    virtual void calcPMat(double** P, double t) const = 0;
    virtual std::string lookupStateRepr(int code) const;
    virtual void buildStateList(std::vector<signed char>& codes, std::vector<unsigned>& positions) const;
    // The header lines up column for column with paramReport(p, includeHyperparameters).
    virtual std::string paramHeader(bool includeHyperparameters = true) const;
    virtual std::string paramReport(unsigned precision, bool includeHyperparameters) const;
    virtual unsigned getNumFreeParameters() const;
    virtual void appendFreeParameterNames(std::vector<std::string>& names, const std::string& prefix) const;
    virtual void appendAllParameterNames(std::vector<std::string>& names, const std::string& prefix) const;
    virtual void appendUntransformedParameters(std::vector<double>& values) const;
    virtual void appendTransformedParameters(std::vector<double>& values) const;
    virtual bool setParamValueFromTransformed(const std::string& name, double x, boost::shared_ptr<Tree> tree);
    virtual double calcLogDetJacobian() const;
    virtual double calcUniformizationLambda() const = 0;
    virtual double calcLMat(double** L) const = 0;
    virtual double calcUMat(double** U) const = 0;
    virtual void clearUpdaterVectors();
    virtual void setNucleotideFreqs(double a, double c, double g, double t);
    virtual void setAllFreqsEqual();
    virtual void setStateFreqsUnnorm(const std::vector<double>& v);
    virtual void setStateFreqRatio(unsigned i, double r);
    virtual void setStateFreqUnnorm(unsigned i, double v);
    // Makes the model's MCMC parameters with their keys, priors and prior
    // terms (defined with the MCMC code, in ModelParameters.cpp).
    virtual void createParameters(boost::shared_ptr<JointPriorManager> jpm, boost::shared_ptr<Tree> tree,
                                  UpdaterVect& edgeLenParams, UpdaterVect& edgeLenHyperParams,
                                  UpdaterVect& modelParams, int subset);
    // Brings the vector prior terms that createParameters registered with jpm
    // (state frequencies, GTR rates) to the values the model holds, except
    // those keyed by a name in reported (the keys of the chain's updaters,
    // which report their own; in ModelParameters.cpp).
    void reportPriorTerms(JointPriorManager& jpm, const std::set<std::string>& reported) const;

    // Counts and symbols.
    unsigned getNStates() const { return numStates; }
    unsigned getNGammaRates() const { return numGammaRates; }
    unsigned getTimeStamp() const { return timeStamp; }
    bool isCodonModel() const { return codonModel; }

    // Frequencies.
    const std::vector<double>& getStateFreqs() const { return stateFreqs; }
    double getStateFreqUnnorm(unsigned i) const;
    void normalizeFreqs();
    void recalcStateFreqsFromRatios();

    // Rate heterogeneity.
    double getShape() const { return gammaShape; }
    void setShape(double shape);
    void setNGammaRates(unsigned n);
    const std::vector<double>& getGammaRateProbs() const { return gammaRateProbs; }
    void setAllGammaRateProbsEqual();
    void calcGammaRateCategories(std::vector<double>& means, std::vector<double>& lowerBounds) const;
    void recalcGammaRatesAndProbs(std::vector<double>& rates, std::vector<double>& probs) const;
    bool isPinvarModel() const { return pinvarModel; }
    void setPinvarModel();
    void setNotPinvarModel();
    double getPinvar() const { return pinvar; }
    void setPinvar(double p);

    // Transition probabilities.
    void calcPMatrices(double*** P, const double* t, unsigned n) const;
    std::vector<double> getPMatrix(double t) const;

    // Priors.
    ProbDistShPtr getPinvarPrior() const { return pinvarPrior; }
    void setPinvarPrior(ProbDistShPtr d) { pinvarPrior = d; }
    ProbDistShPtr getDiscreteGammaShapePrior() const { return gammaShapePrior; }
    void setDiscreteGammaShapePrior(ProbDistShPtr d) { gammaShapePrior = d; }
    boost::shared_ptr<TreeLengthDistribution> getTreeLengthPrior() const { return treeLengthPrior; }
    void setTreeLengthPrior(boost::shared_ptr<TreeLengthDistribution> d) { treeLengthPrior = d; }
    ProbDistShPtr getExternalEdgeLenPrior() const { return externalEdgeLenPrior; }
    void setExternalEdgeLenPrior(ProbDistShPtr d) { externalEdgeLenPrior = d; }
    ProbDistShPtr getInternalEdgeLenPrior() const { return internalEdgeLenPrior; }
    void setInternalEdgeLenPrior(ProbDistShPtr d) { internalEdgeLenPrior = d; }
    ProbDistShPtr getEdgeLenHyperPrior() const { return edgeLenHyperPrior; }
    void setEdgeLenHyperPrior(ProbDistShPtr d) { edgeLenHyperPrior = d; }
    bool hasEdgeLenHyperPrior() const { return bool(edgeLenHyperPrior); }
    double getInternalEdgelenHyperparam() const { return internalEdgelenHyperparam; }
    double getExternalEdgelenHyperparam() const { return externalEdgelenHyperparam; }

    // Edge-length options.
    void setEdgeSpecificParams(bool b) { edgeSpecificParams = b; }
    void separateInternalExternalEdgeLenPriors(bool b) { separateIntExtEdgeLenPriors = b; }
    bool isSeparateInternalExternalEdgeLenPriors() const { return separateIntExtEdgeLenPriors; }

    // Fix and free.
    void fixEdgeLenHyperprior();
    void freeEdgeLenHyperprior();
    void fixEdgeLengths();
    void freeEdgeLengths();
    void fixStateFreqs();
    void freeStateFreqs();
    void fixPinvar();
    void freePinvar();
    void fixShape();
    void freeShape();
    bool edgeLenHyperParamFixed() const { return fixedEdgeLenHyperParam; }
    bool edgeLengthsFixed() const { return fixedEdgeLengths; }
    bool stateFreqsFixed() const { return fixedStateFreqs; }
    bool pinvarFixed() const { return fixedPinvar; }
    bool shapeFixed() const { return fixedShape; }

protected:
    // The subset number that keys and names carry (1 before createParameters has run).
    int subsetNumber() const { return (subsetIndex < 0 ? 0 : subsetIndex) + 1; }
    std::string subsetKey(const char* name) const;
    static std::string reportFormat(unsigned precision);
    static void setUpdatersFixed(const UpdaterVect& v, bool fixed);
    static void setUpdaterFixed(const UpdaterShPtr& u, bool fixed);
    void checkPinvar(double p) const;
    void checkShape(double shape) const;
    // Rate multipliers of the two-state models: a negative or infinite one gives
    // probabilities outside [0, 1] or NaN.
    static void checkScalingFactor(double s);

    int subsetIndex;
    boost::shared_ptr<JointPriorManager> jointPriorManager;
    double internalEdgelenHyperparam;
    double externalEdgelenHyperparam;
    ProbDistShPtr edgeLenHyperPrior;
    ProbDistShPtr internalEdgeLenPrior;
    ProbDistShPtr externalEdgeLenPrior;
    boost::shared_ptr<TreeLengthDistribution> treeLengthPrior;
    bool edgeSpecificParams;
    bool separateIntExtEdgeLenPriors;
    std::vector<double> stateFreqs;
    std::vector<double> stateFreqRatios;
    std::vector<std::string> stateReprs;
    bool fixedStateFreqs;
    UpdaterVect freqParams;
    UpdaterVect edgeLenHyperParams;
    UpdaterVect edgeLenParams;
    bool fixedEdgeLengths;
    bool fixedEdgeLenHyperParam;
    bool fixedPinvar;
    UpdaterShPtr pinvarParam;
    ProbDistShPtr pinvarPrior;
    bool fixedShape;
    UpdaterShPtr gammaShapeParam;
    ProbDistShPtr gammaShapePrior;
    unsigned timeStamp;
    unsigned numStates;
    unsigned numGammaRates;
    std::vector<double> stateFreqUnnorm;
    std::vector<double> gammaRateProbs;
    double gammaShape;
    double pinvar;
    bool codonModel;
    bool pinvarModel;
};

typedef boost::shared_ptr<Model> ModelShPtr;

} // namespace velmora

#endif
