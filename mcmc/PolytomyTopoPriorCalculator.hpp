/*
 * Computes log prior probabilities of tree topologies from their number of internal nodes. Setters
 * only mark cached tables stale; queries check the range, rebuild what they need and then read it.
 * Counts come from a recurrence over the number of internal nodes, and the priors are built from
 * them or from C alone.
 */
#ifndef VELMORA_MCMC_POLYTOMYTOPOPRIORCALCULATOR_HPP
#define VELMORA_MCMC_POLYTOMYTOPOPRIORCALCULATOR_HPP

#include "mcmc/TopoProbCalculator.hpp"

#include <boost/shared_ptr.hpp>
#include <vector>

namespace velmora {

class Lot;

// Priors over trees that may hold polytomies. T(m), the number of trees with
// m internal nodes, grows far beyond the double range for a few hundred taxa,
// so each count is kept as a mantissa times e^(k L).
class PolytomyTopoPriorCalculator : public TopoProbCalculator {
public:
    PolytomyTopoPriorCalculator();
    ~PolytomyTopoPriorCalculator() override;

    void setNTax(unsigned n);
    unsigned getNTax() const { return ntax; }
    void chooseRooted();
    void chooseUnrooted();
    bool isRooted() const { return rooted; }
    bool isUnrooted() const { return !rooted; }
    void chooseResolutionClassPrior();
    void choosePolytomyPrior();
    bool isResolutionClassPrior() const { return resClassPrior; }
    bool isPolytomyPrior() const { return !resClassPrior; }
    void setC(double x);
    double getC() const { return C; }
    void setLnScalingFactor(double x);
    double getLnScalingFactor() const { return lnScalingFactor; }

    // Stores n as the current number of taxa, so later queries that take no n use it too.
    double getLnCount(unsigned n, unsigned m);
    double getLnSaturatedCount(unsigned n);
    double getLnTotalCount(unsigned n);
    std::vector<int> getNFactorsVect();
    std::vector<double> getCountsVect();
    std::vector<double> getLnCounts();
    std::vector<double> getTopoPriorVect();
    double getLnTopologyPrior(unsigned m);
    double getLnNormalizedTopologyPrior(unsigned m);
    double GetLnNormConstant();
    // Element m is ln(count) plus the log prior of one tree, element 0 their log sum. Four
    // unrooted taxa have counts 1 and 3, so with C = 1 the resolution class prior gives both
    // classes ln 1 = 0 and element 0 is ln 2.
    std::vector<double> getRealizedResClassPriorsVect();
    // Walks the cumulative class probabilities until they reach one uniform draw; returns the
    // largest class if rounding leaves the sum short.
    unsigned sample(boost::shared_ptr<Lot> g);

    // Takes the number of taxa from t but keeps the chosen rooting; the result is not normalised.
    double GetLnTopoProb(boost::shared_ptr<Tree> t) override;

private:
    unsigned maxInternals() const;
    double lnCountAt(unsigned m) const;
    void recalcCountsAndPriorsImpl(unsigned M);
    void recalcCountsIfNeeded();
    void recalcPriorsIfNeeded();
    void checkClass(unsigned m, unsigned lowest, const char* what) const;

    unsigned ntax;
    bool rooted;
    bool resClassPrior;
    double C;
    bool topoPriorDirty;
    // Separate from topoPriorDirty because C and the kind of prior leave the counts unchanged.
    bool countsDirty;
    double lnScalingFactor;
    std::vector<int> nfactors;
    std::vector<double> counts;
    double lnTotalCount;
    // Element 0 is the log sum of elements 1 to M, which normalises over classes, not over single
    // trees.
    std::vector<double> topologyPrior;
};

typedef boost::shared_ptr<PolytomyTopoPriorCalculator> PolytomyTopoPriorCalculatorShPtr;

} // namespace velmora

#endif
