#ifndef VELMORA_MCMC_DIRICHLETMOVES_HPP
#define VELMORA_MCMC_DIRICHLETMOVES_HPP

#include "mcmc/MCMCUpdater.hpp"

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

namespace velmora {

class DirichletDistribution;
class GTR;
struct MoveDensities;
class PartitionModel;

// Metropolis-Hastings move of a vector on the simplex: the whole vector is
// proposed at once from Dirichlet(1 + psi x), whose mode is the current
// vector x; a larger psi gives smaller steps. The chain adapts 1/psi.
//
// The subclasses bind it to the values of a model. What the move writes into
// the model and reports to the joint prior (under the move's name) are the
// model values; what it proposes on are the simplex values, the same vector
// except for the subset relative rates, which are weighted by the subsets'
// shares of sites. A plain DirichletMove has no values and refuses to update.
class DirichletMove : public MCMCUpdater {
public:
    DirichletMove();
    ~DirichletMove() override;

    std::vector<double> listCurrValuesFromModel() override;
    bool update() override;
    double getLnHastingsRatio() const override;
    void proposeNewState() override;
    void accept() override;
    void revert() override;
    // Old values from the model (onto the simplex); the model's values := v.
    void reportCurrentState(JointPriorManager& jpm) override;
    virtual void getParams();
    virtual void setParams(const std::vector<double>& v);

    void setDimension(unsigned d) { dim = d; }
    unsigned getDimension() const { return dim; }
    double getTuningParameter() const { return psi; }
    // psi must be positive and finite.
    void setTuningParameter(double x);

    const std::vector<double>& getOldValues() const { return oldParams; }
    const std::vector<double>& getNewValues() const { return newParams; }
    const std::vector<double>& getForwardParameters() const { return cForward; }

protected:
    // Raises unless the move has what an update needs (its model above all).
    virtual void checkReady() const;
    // What the values are, for messages.
    virtual const char* valuesName() const;
    // The model values before and after the proposal.
    virtual const std::vector<double>& oldModelValues() const { return oldParams; }
    virtual const std::vector<double>& newModelValues() const { return newParams; }
    // Draws the new values from the old ones (which must lie on the simplex).
    void drawProposal();
    // Whether every new value is positive and finite: a proposal with a zero
    // component has no reverse density and one that is not finite no state.
    bool proposalUsable() const;
    // Puts the old values back into the model and the joint prior.
    void restoreOldState();
    void dropDistributions();
    void checkOldValues() const;
    virtual std::string debugText(bool accepted, const MoveDensities& d, double lnu, double lnr) const;
    // The working prior's log density of model values v.
    double referenceLnDensity(const std::vector<double>& v) const;

    unsigned dim;
    double psi;
    std::vector<double> newParams;
    std::vector<double> oldParams;
    std::vector<double> cForward;
    std::vector<double> cReverse;
    boost::shared_ptr<DirichletDistribution> dirForward;
    boost::shared_ptr<DirichletDistribution> dirReverse;
};

// The six exchange rates of a GTR model (normalised to sum 1; the model's
// rates may have been set unnormalised, which changes no likelihood).
class RelRatesMove : public DirichletMove {
public:
    RelRatesMove();
    void sendCurrValuesToModel(const std::vector<double>& v) override;
    void getCurrValuesFromModel(std::vector<double>& v) const override;

protected:
    void checkReady() const override;
    const char* valuesName() const override;

private:
    GTR* gtr() const;
};

// The state frequencies of any model.
class StateFreqMove : public DirichletMove {
public:
    StateFreqMove();
    void sendCurrValuesToModel(const std::vector<double>& v) override;
    void getCurrValuesFromModel(std::vector<double>& v) const override;

protected:
    void checkReady() const override;
    const char* valuesName() const override;
};

// The relative rates of the subsets of a partition model, moved as rate x
// subset proportion (share of sites), so that the weighted values lie on the
// simplex. Its prior is over the rates themselves (a relative-rate
// distribution with the same proportions).
class SubsetRelRatesMove : public DirichletMove {
public:
    SubsetRelRatesMove();
    void sendCurrValuesToModel(const std::vector<double>& v) override;
    void getCurrValuesFromModel(std::vector<double>& v) const override;
    void proposeNewState() override;
    void getParams() override;

    void setPartitionModel(boost::shared_ptr<PartitionModel> m) { partitionModel = m; }
    boost::shared_ptr<PartitionModel> getPartitionModel() const { return partitionModel; }
    const std::vector<double>& getOldRelRates() const { return oldRelRates; }
    const std::vector<double>& getNewRelRates() const { return newRelRates; }
    // The subsets' shares of sites, one per subset; raises when they are not set.
    const std::vector<double>& proportions() const;

protected:
    void checkReady() const override;
    const char* valuesName() const override;
    const std::vector<double>& oldModelValues() const override { return oldRelRates; }
    const std::vector<double>& newModelValues() const override { return newRelRates; }
    std::string debugText(bool accepted, const MoveDensities& d, double lnu, double lnr) const override;

private:
    PartitionModel& requirePartitionModel() const;
    std::string detailsBlock(const char* title) const;

    std::vector<double> newRelRates;
    std::vector<double> oldRelRates;
    boost::shared_ptr<PartitionModel> partitionModel;
};

} // namespace velmora

#endif
