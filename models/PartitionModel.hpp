/*
 * Declares a class that keeps per-subset data in parallel vectors, indexed from 0 in the order in
 * which the models were added. The models decide how many subsets there are; the site and pattern
 * counts and the site assignments are supplied separately by the caller. Set the models first,
 * then the site counts, then the relative rates.
 */
#ifndef VELMORA_MODELS_PARTITIONMODEL_HPP
#define VELMORA_MODELS_PARTITIONMODEL_HPP

#include "models/Model.hpp"
#include "probdist/MultivariateProbabilityDistribution.hpp"
#include "probdist/SubsetProportions.hpp"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

namespace velmora {

// Divides the sites into subsets, each with its own model and relative rate; the
// relative rates keep a site-weighted mean of 1. Lists, reads and sets the free
// parameters of all models at once on an unconstrained scale, named "<subset>_<name>".
class PartitionModel {
public:
    PartitionModel();
    virtual ~PartitionModel();

    void addModel(ModelShPtr m);
    void setModelsVect(const std::vector<ModelShPtr>& v);
    const std::vector<ModelShPtr>& getModelsVect() const { return models; }
    ModelShPtr getModel(unsigned i) const;
    unsigned getNumSubsets() const { return static_cast<unsigned>(models.size()); }

    // Read from the models on every call, so that they follow later model changes.
    const std::vector<unsigned>& getNumStatesVect() const;
    // Like getNumStatesVect, this refills a mutable vector, so even const calls write to the
    // object and must not run at the same time on several threads.
    const std::vector<unsigned>& getNumRatesVect() const;
    const std::vector<unsigned>& getNumPatternsVect() const { return numPatternsVect; }
    const std::vector<unsigned>& getNumSitesVect() const { return numSitesVect; }
    const std::vector<unsigned>& getSiteAssignments() const { return siteAssignments; }
    // Stored as given, without comparing its length with the number of subsets; addModel and
    // setModelsVect put zeros in the affected entries.
    void setNumPatternsVect(const std::vector<unsigned>& v) { numPatternsVect = v; }
    void setSiteAssignments(const std::vector<unsigned>& v) { siteAssignments = v; }
    void setNumSitesVect(const std::vector<unsigned>& n);
    unsigned getTotalNumPatterns() const;
    unsigned getTotalNumSites() const;
    SubsetProportionsShPtr getSubsetProportions() const { return subsetProportions; }

    double getSubsetRelRate(unsigned i) const;
    const std::vector<double>& getSubsetRelRatesVect() const { return subsetRelRates; }
    void setSubsetRelRatesVect(const std::vector<double>& v);
    MultivarProbDistShPtr getSubsetRelRatePrior() const { return subsetRelRatePrior; }
    // Only held for callers: the class itself does not use this prior when it sets rates.
    void setSubsetRelRatePrior(MultivarProbDistShPtr d) { subsetRelRatePrior = d; }

    void createJointPriorManager();
    boost::shared_ptr<JointPriorManager> getJointPriorManager() const { return jointPriorManager; }

    std::vector<std::string> getFreeParameterNames();
    std::vector<std::string> getAllParameterNames();
    unsigned getNumFreeParameters() const;
    // One value per name of getFreeParameterNames, in the same order. Throws XLikelihood if a
    // value is not finite.
    std::vector<double> getTransformedParameters();
    std::vector<double> getUntransformedParameters();
    void setTransformedParameters(const std::vector<double>& values, boost::shared_ptr<Tree> tree);
    double getLogDetJacobian() const;

private:
    void checkSubset(unsigned i, const char* what) const;

    MultivarProbDistShPtr subsetRelRatePrior;
    // One entry per model, 1 until rates are set.
    std::vector<double> subsetRelRates;
    std::vector<unsigned> numPatternsVect;
    std::vector<unsigned> numSitesVect;
    mutable std::vector<unsigned> numStatesVect;
    mutable std::vector<unsigned> numRatesVect;
    std::vector<unsigned> siteAssignments;
    std::vector<ModelShPtr> models;
    std::vector<std::string> freeParamNames;
    std::vector<std::string> allParamNames;
    std::vector<double> transformedParams;
    std::vector<double> untransformedParams;
    // Created in the constructor and filled by setNumSitesVect, so it exists before any counts do.
    SubsetProportionsShPtr subsetProportions;
    // Null until createJointPriorManager is called.
    boost::shared_ptr<JointPriorManager> jointPriorManager;
};

typedef boost::shared_ptr<PartitionModel> PartitionModelShPtr;

} // namespace velmora

#endif
