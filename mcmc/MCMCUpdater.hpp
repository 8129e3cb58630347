#ifndef VELMORA_MCMC_MCMCUPDATER_HPP
#define VELMORA_MCMC_MCMCUPDATER_HPP

#include "probdist/AdHocDensity.hpp"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class FocalTreeTopoProbCalculator;
class JointPriorManager;
class Lot;
class MCMCChainManager;
class Model;
class MultivariateProbabilityDistribution;
class ProbabilityDistribution;
class SliceSampler;
class Tree;
class TreeLikelihood;
class TreeManip;

// Base of everything a chain sweeps: the slice-sampled parameters and the
// Metropolis-Hastings moves. It carries what an update needs (tree, model,
// likelihood, generator, priors, the chain link) and the rules that every
// parameter and move shares: one heated log posterior, one acceptance rule,
// one check of densities and one call of the chain's tuning formula.
class MCMCUpdater : public AdHocDensity, public boost::enable_shared_from_this<MCMCUpdater> {
public:
    typedef boost::shared_ptr<ProbabilityDistribution> ProbDistShPtr;
    typedef boost::shared_ptr<MultivariateProbabilityDistribution> MultivarProbDistShPtr;
    typedef boost::shared_ptr<FocalTreeTopoProbCalculator> RefDistShPtr;

    MCMCUpdater();
    MCMCUpdater(const MCMCUpdater&) = delete;
    MCMCUpdater& operator=(const MCMCUpdater&) = delete;
    ~MCMCUpdater() override;

    double operator()(double x) override;
    virtual bool isPriorSteward() const;
    virtual bool computesTopologyPrior() const;
    virtual bool computesTreeLengthPrior() const;
    virtual std::string getPriorDescr() const;
    virtual std::string getWorkingPriorDescr() const;
    virtual double sampleWorkingPrior() const;
    virtual void setName(const std::string& s);
    virtual void setWeight(unsigned w);
    virtual void setLot(boost::shared_ptr<Lot> r);
    virtual void setTree(boost::shared_ptr<Tree> t);
    virtual void setTreeLikelihood(boost::shared_ptr<TreeLikelihood> L);
    virtual void setModel(boost::shared_ptr<Model> m);
    virtual void setChainManager(boost::weak_ptr<MCMCChainManager> c);
    virtual void setPrior(ProbDistShPtr d);
    virtual void setMultivarPrior(MultivarProbDistShPtr d);
    virtual void setWorkingPrior(ProbDistShPtr d);
    virtual void setMultivariateWorkingPrior(MultivarProbDistShPtr d);
    virtual void setReferenceDistribution(RefDistShPtr d);
    virtual double recalcWorkingPrior() const;
    virtual void setStartingValue(double x);
    virtual void sendCurrValueToModel(double x);
    virtual double getCurrValueFromModel() const;
    virtual void sendCurrValuesToModel(const std::vector<double>& v);
    virtual void getCurrValuesFromModel(std::vector<double>& v) const;
    virtual std::vector<double> listCurrValuesFromModel();
    virtual bool update();
    virtual double recalcLnLike();
    virtual double getLnHastingsRatio() const;
    virtual double getLnJacobian() const;
    virtual void proposeNewState();
    virtual void accept();
    virtual void revert();
    // Whether update() may change the topology (the Larget-Simon and bush
    // moves): finalize refuses such a move beside edge-specific edge-length
    // parameters, whose prior keys name node numbers.
    virtual bool changesTopology() const;
    // Reports the value the updater stands for, as the model or tree holds it
    // now, to its prior term (the chain calls it after a change from outside);
    // nothing in the base.
    virtual void reportCurrentState(JointPriorManager& jpm);

    // Accessors.
    const std::string& getName() const { return name; }
    unsigned getWeight() const { return weight; }
    boost::shared_ptr<Tree> getTree() const { return tree; }
    boost::shared_ptr<SliceSampler> getSliceSampler() const { return sliceSampler; }
    double getLnLike() const { return currLnLike; }
    double getLnPrior() const { return currLnPrior; }
    double getNumAttempts() const { return numAttempts; }
    double getNumAccepts() const { return numAccepts; }
    std::string getDebugInfo() const { return debugInfo; }
    double getPower() const { return heatingPower; }
    bool isFixed() const { return fixed; }
    bool hasSliceSampler() const { return hasSlice; }
    bool isMove() const { return move; }
    bool isParameter() const { return !move; }
    bool isMasterParameter() const { return masterParam; }
    bool isHyperParameter() const { return hyperParam; }
    bool useWorkingPrior() const { return usingWorkingPrior; }
    bool computesUnivariatePrior() const { return bool(prior); }
    bool computesMultivariatePrior() const { return bool(multivarPrior); }
    bool isStandardHeating() const { return standardHeating; }
    bool isLikelihoodHeating() const { return !standardHeating; }
    bool isNoHeating() const { return heatingPower == 1.0; }
    boost::shared_ptr<Lot> getLot() const { return lot; }
    ProbDistShPtr getPriorDist() const { return prior; }
    MultivarProbDistShPtr getMultivarPriorDist() const { return multivarPrior; }
    ProbDistShPtr getWorkingPriorDist() const { return workingPrior; }
    MultivarProbDistShPtr getMultivarWorkingPriorDist() const { return multivarWorkingPrior; }
    RefDistShPtr getReferenceDistribution() const { return refDist; }
    boost::shared_ptr<TreeLikelihood> getTreeLikelihood() const { return likelihood; }
    boost::shared_ptr<Model> getModel() const { return model; }
    boost::weak_ptr<MCMCChainManager> getChainLink() const { return chainManager; }
    double getStartingValue() const { return startingValue; }
    unsigned getMaxUnits() const { return maxUnits; }

    void fixParameter() { fixed = true; }
    void freeParameter() { fixed = false; }
    void setUseWorkingPrior(bool b) { usingWorkingPrior = b; }
    void setPower(double p);
    void setStandardHeating() { standardHeating = true; }
    void setLikelihoodHeating() { standardHeating = false; }
    void setSaveDebugInfo(bool b) { saveDebugInfo = b; }
    void resetDiagnostics() { numAttempts = numAccepts = 0.0; }
    void setMaxUnits(unsigned n);
    void createSliceSampler();
    void releaseSharedPointers();
    void recalcRelativeRates();
    // update() as a caller outside the chain's sweep makes it (Python): the
    // chain first brings its bookkeeping to the state as it is now.
    bool updateInChain();
    std::vector<double> sampleMultivariateWorkingPrior() const;
    double getTuningParameter() const { return 0.0; }
    void setTuningParameter(double) {}
    void autotune() {}

    // ---- Helpers shared by the parameters and the moves ----------------------
    // The log zero: the value of a state outside the support.
    static double logZero();
    // The chain this updater was finalized in; raises when it has none (any more).
    boost::shared_ptr<MCMCChainManager> getChainManager() const;
    // The chain's joint prior manager (through the chain link).
    boost::shared_ptr<JointPriorManager> getJointPriorManager() const;
    // The tree manipulator of the updater's tree; raises when no tree is set.
    TreeManip& getTreeManip();
    // The heated log posterior of a state from its log-likelihood lnL, log
    // joint prior lnP and reference (working prior) log density lnR: standard
    // heating p(lnL + lnP) + (1 - p)lnR with a working prior, p(lnL + lnP)
    // without; likelihood heating p lnL + lnP. A factor that counts (its weight
    // above 0) at the log zero or -inf gives the log zero.
    double calcHeatedLnPosterior(double lnL, double lnP, double lnR) const;
    // The log-likelihood of the tree as it stands, computed only when the power
    // is above 0 (0.0 otherwise); raises (naming param = x) when it is NaN or +inf.
    double calcLnLikeAtPower(const std::string& param, double x);
    // The Metropolis-Hastings decision for the log acceptance ratio lnr (log
    // Hastings ratio and log Jacobian included). uniformEveryStep: one uniform
    // is drawn on every step (edge, tree-scaler and Dirichlet moves); otherwise
    // only when lnr < 0 (Larget-Simon and bush moves). A NaN ratio and one at
    // the log zero or -inf never accept, whatever the uniform (0 included).
    // *lnu receives ln u, or -1.0 when no uniform was drawn.
    bool acceptLnRatio(double lnr, bool uniformEveryStep, double* lnu = nullptr);
    // Raises XLikelihood naming this updater, its parameter and the value when
    // the log density v (what: "log-likelihood", "log prior", ...) is NaN or
    // +inf; -inf and the log zero stand for a zero density and pass.
    void checkLnDensity(double v, const char* what, const std::string& param, double x) const;
    // Raises when the target cannot be sampled: standard heating at power 0
    // with no reference density (haveReference: a working prior that enters).
    void checkSamplable(bool haveReference) const;
    // The chain's tuning formula applied to x after this step's accept() or
    // revert() (the attempts counted so far, this one included).
    double adaptTuningValue(double x, bool accepted) const;
    // Tells the chain that the state as it is now has the log-likelihood lnL,
    // or, at power 0 where none is computed, that its log-likelihood is unknown.
    void handStateToChain(MCMCChainManager& chain, double lnL) const;
    // The updater's likelihood, tree, generator and model, raising a message
    // that names the updater when one is missing.
    TreeLikelihood& requireTreeLikelihood() const;
    Tree& requireTree() const;
    Lot& requireLot() const;
    Model& requireModel() const;
    // The model, which must be one of the likelihood's (after replaceModel the
    // values the updater sets would not reach the likelihood).
    Model& requireModelOfLikelihood() const;
    // The updater as messages name it: updater "its name".
    std::string describe() const;

protected:
    std::string name;
    unsigned weight;
    boost::shared_ptr<Tree> tree;
    std::unique_ptr<TreeManip> treeManip;
    boost::shared_ptr<Model> model;
    boost::shared_ptr<TreeLikelihood> likelihood;
    boost::shared_ptr<Lot> lot;
    ProbDistShPtr prior;
    MultivarProbDistShPtr multivarPrior;
    bool usingWorkingPrior;
    ProbDistShPtr workingPrior;
    MultivarProbDistShPtr multivarWorkingPrior;
    boost::shared_ptr<SliceSampler> sliceSampler;
    boost::weak_ptr<MCMCChainManager> chainManager;
    double numAttempts;
    double numAccepts;
    double startingValue;
    double currLnPrior;
    double currLnLike;
    bool hasSlice;
    bool move;
    bool masterParam;
    bool hyperParam;
    bool fixed;
    unsigned maxUnits;
    std::string debugInfo;
    double heatingPower;
    bool standardHeating;
    bool saveDebugInfo;
    RefDistShPtr refDist;
};

typedef boost::shared_ptr<MCMCUpdater> MCMCUpdaterShPtr;
typedef boost::weak_ptr<MCMCUpdater> MCMCUpdaterWkPtr;
typedef std::vector<MCMCUpdaterShPtr> MCMCUpdaterVect;

} // namespace velmora

#endif
