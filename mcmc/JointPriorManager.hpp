#ifndef VELMORA_MCMC_JOINTPRIORMANAGER_HPP
#define VELMORA_MCMC_JOINTPRIORMANAGER_HPP

#include "mcmc/LogDensitySum.hpp"
#include "mcmc/PriorDistribution.hpp"

#include <boost/shared_ptr.hpp>
#include <map>
#include <string>
#include <vector>

namespace velmora {

// Keeps the log joint prior as a running sum of named terms. A report recomputes
// only the term it names, takes its old log density out of the total and puts
// the new one in. The total is kept exactly (see LogDensitySum), so it always
// equals the sum of the stored log densities, whatever values the terms visit
// (the log zero of a refused proposal, a hyperparameter at 1e-300) and however
// many reports a chain makes.
// A key names one term: adding a key again replaces its term.
// A report for a key that names no term changes nothing and returns 0.0: models
// and moves report keys whose prior was legitimately never added (no topology
// prior, per-frequency priors instead of a frequency vector prior), and an
// absent term contributes nothing to the total.
class JointPriorManager {
public:
    JointPriorManager();

    void addUnivariateDistribution(const std::string& key, boost::shared_ptr<ProbabilityDistribution> d, double x);
    void addMultivariateDistribution(const std::string& key, boost::shared_ptr<MultivariateProbabilityDistribution> d,
                                     const std::vector<double>& v);
    void addTopologyDistribution(const std::string& key, boost::shared_ptr<TopoProbCalculator> d,
                                 boost::shared_ptr<Tree> t);
    void addTreeLengthDistribution(const std::string& key, boost::shared_ptr<TreeLengthDistribution> d,
                                   boost::shared_ptr<Tree> t);
    void addInternalEdgelenDistribution(const std::string& key, boost::shared_ptr<ProbabilityDistribution> d,
                                        boost::shared_ptr<Tree> t);
    void addExternalEdgelenDistribution(const std::string& key, boost::shared_ptr<ProbabilityDistribution> d,
                                        boost::shared_ptr<Tree> t);
    void addEdgelenHyperprior(const std::string& key, boost::shared_ptr<ProbabilityDistribution> d,
                              boost::shared_ptr<Tree> t, double x);

    double univariateModified(const std::string& key, double x);
    double univariateModifiedNoDebugCheck(const std::string& key, double x);
    double multivariateModified(const std::string& key, const std::vector<double>& v);
    double topologyModified(const std::string& key, boost::shared_ptr<Tree> t);
    double treeLengthModified(const std::string& key, boost::shared_ptr<Tree> t);
    double internalEdgeLensModified(const std::string& key, boost::shared_ptr<Tree> t);
    double externalEdgeLensModified(const std::string& key, boost::shared_ptr<Tree> t);
    double edgeLenHyperparamModified(const std::string& key, boost::shared_ptr<Tree> t, double x);
    double allEdgeLensModified(boost::shared_ptr<Tree> t);

    double getLogJointPrior() const { return logJointPrior.value(); }
    void recalcLogJointPrior();
    // The sum of every term recomputed afresh, leaving the terms and the
    // running total as they are (the chain's debug check compares the two).
    double calcFreshLogJointPrior() const;
    double getLogTopologyPrior() const;
    boost::shared_ptr<TopoProbCalculator> getTopoProbCalculator() const;
    bool isTreeLengthPrior() const;
    std::string debugPriorBreakdown(const char* title, const char* prefix, const char* suffix) const;
    bool priorExists(const std::string& key) const;

private:
    PriorDistribution& termFor(const std::string& key) const;
    PriorDistribution* findTerm(const std::string& key) const;
    void addTerm(const PriorDistributionShPtr& p);
    double replaceLogDensity(PriorDistribution& p);
    // Sets one argument field of a term and recomputes it; a term whose
    // recomputation throws keeps its previous argument and density.
    template <class T>
    double reportToTerm(PriorDistribution& p, T PriorDistribution::*field, T v);
    void internalHyperModified(double x, boost::shared_ptr<Tree> t);
    void externalHyperModified(double x, boost::shared_ptr<Tree> t);
    void edgelenHyperModified(double xExternal, double xInternal, boost::shared_ptr<Tree> t);
    void classHyperModified(const std::string& classKey, const char* edgePrefix, double x,
                            boost::shared_ptr<Tree> t);
    double edgeLenTermsModified(const std::string& key1, const std::string& key2, boost::shared_ptr<Tree> t);

    std::string internalHyperKey;
    std::string externalHyperKey;
    std::string commonHyperKey;
    std::string internalEdgelenKey;
    std::string externalEdgelenKey;
    LogDensitySum logJointPrior;
    std::vector<PriorDistributionShPtr> terms;
    std::map<std::string, PriorDistributionShPtr> termsByKey;
};

typedef boost::shared_ptr<JointPriorManager> JointPriorManagerShPtr;

} // namespace velmora

#endif
