// Construction, the models and rates, the likelihood root and the edge-length
// helpers of the moves.

#include "likelihood/TreeLikelihood.hpp"

#include "models/ModelFormat.hpp"
#include "models/XLikelihood.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"

namespace velmora {

TreeLikelihood::TreeLikelihood(PartitionModelShPtr m)
    : likelihoodRoot(nullptr), likelihoodRootNumber(-1), checkedTree(nullptr), checkedStamp(0),
      checkedDataStamp(0), treeChecked(false), fullCheckEveryEvaluation(false), dataStamp(0), nCLAsComputed(0),
      claPool(new CondLikelihoodStorage()), storeSiteLikes(false), noData(false), partitionModel(m), nEvals(0),
      nTaxa(0), nChar(0)
{
    // Checked before the first use of m; members already built, such as the pool, are destroyed
    // when this throws.
    if (!m)
        throw XLikelihood("TreeLikelihood needs a partition model, but None was given");
    underflowCorrector.clear();
    const unsigned nSubsets = m->getNumSubsets();
    rateMeans.resize(nSubsets);
    rateProbs.resize(nSubsets);
    const std::vector<unsigned> rates = m->getNumRatesVect();
    for (unsigned s = 0; s < nSubsets; ++s) {
        // One slot per rate category, all starting at 1.0, is handed to the subset's model for
        // recalculation.
        rateMeans[s].assign(rates[s], 1.0);
        rateProbs[s].assign(rates[s], 1.0);
        m->getModel(s)->recalcGammaRatesAndProbs(rateMeans[s], rateProbs[s]);
    }
    // The 50 edges are a starting value, which setUFNumEdges can replace.
    underflowCorrector.setTriggerEdges(50);
    underflowCorrector.setCorrectToValue(10000.0);
}

// Tree nodes are not touched here: likelihoodRoot and checkedTree are plain pointers that own
// nothing.
TreeLikelihood::~TreeLikelihood() = default;

// The base version ignores its arguments and returns 0; a derived class can override it.
int TreeLikelihood::startTreeViewer(boost::shared_ptr<Tree>, std::string, unsigned)
{
    return 0;
}

// ---- checks ----------------------------------------------------------------

void TreeLikelihood::checkSubsetCount() const
{
    const unsigned n = partitionModel->getNumSubsets();
    if (n == 0)
        throw XLikelihood("The partition model has no subsets: add a model before copying data");
    if (n > kMaxSubsets)
        throw XLikelihood(modelFormat("The partition model has %u subsets, but at most %u are supported", n,
                                      kMaxSubsets));
}

// Compares with the stored rates, not the model: a subset added to the model since the last
// recalculation is refused until recalcRelativeRates has run.
void TreeLikelihood::checkSubsetIndex(unsigned s, const char* who) const
{
    if (s >= rateMeans.size())
        throw XLikelihood(modelFormat("%s: subset index must be less than the number of subsets (%u), but %u was "
                                      "supplied",
                                      who, static_cast<unsigned>(rateMeans.size()), s));
}

// ---- model and rates -------------------------------------------------------

void TreeLikelihood::recalcRelativeRates()
{
    recalcRates(false);
}

// For new data the pool takes their dimensions exactly; otherwise arrays of
// larger dimensions are kept (they serve smaller data unchanged).
void TreeLikelihood::recalcRates(bool newData)
{
    const unsigned nSubsets = partitionModel->getNumSubsets();
    rateMeans.resize(nSubsets);
    rateProbs.resize(nSubsets);
    for (unsigned s = 0; s < nSubsets; ++s)
        partitionModel->getModel(s)->recalcGammaRatesAndProbs(rateMeans[s], rateProbs[s]);
    // New rates (or new models) make every array stale: the next evaluation
    // recomputes them all.
    modelStamps.clear();

    // Rates and states are read from the models now, so arrays sized from
    // here fit a model changed after it was added.
    std::vector<unsigned> numPatterns = partitionModel->getNumPatternsVect();
    // Once data are divided, their own boundaries override the model's pattern counts: boundaries
    // 0, 5, 12 give 5 and 7 patterns. The extra entry closes the last subset.
    if (subsetFirstPattern.size() == nSubsets + 1) {
        numPatterns.resize(nSubsets);
        for (unsigned s = 0; s < nSubsets; ++s)
            numPatterns[s] = subsetFirstPattern[s + 1] - subsetFirstPattern[s];
    }
    const std::vector<unsigned> rates = partitionModel->getNumRatesVect();
    const std::vector<unsigned> states = partitionModel->getNumStatesVect();
    // Counts that do not match the subsets one to one are dropped whole, so they are never paired
    // with another subset's rates and states.
    if (numPatterns.size() != nSubsets)
        numPatterns.clear();
    // With noData set and no new data, the pool keeps its dimensions, while the underflow
    // corrector is still given the current ones.
    if (newData)
        claPool->adoptDimensions(numPatterns, rates, states);
    else if (!noData)
        claPool->setDimensions(numPatterns, rates, states);
    underflowCorrector.setDimensions(numPatterns, rates, states);
}

void TreeLikelihood::replaceModel(PartitionModelShPtr m)
{
    if (!m)
        throw XLikelihood("replaceModel needs a partition model, but None was given");
    // All refusals come before partitionModel is assigned, so a rejected model leaves this
    // likelihood as it was.
    if (!patterns.empty()) {
        const unsigned dataSubsets = static_cast<unsigned>(subsetFirstPattern.size()) - 1;
        if (m->getNumSubsets() != dataSubsets)
            throw XLikelihood(modelFormat("replaceModel: the data are divided into %u subsets, but the new partition "
                                          "model has %u",
                                          dataSubsets, m->getNumSubsets()));
    }
    partitionModel = m;
    if (!patterns.empty()) {
        // The new model learns the data's division, as a copy would have told it.
        std::vector<unsigned> np(subsetFirstPattern.size() - 1), ns(subsetFirstPattern.size() - 1, 0);
        // Patterns are counted per subset, sites by summing pattern counts. Boundaries 0, 2, 3
        // with counts 3, 1, 4 give 2 and 1 patterns, and 4 and 4 sites.
        for (std::size_t s = 0; s + 1 < subsetFirstPattern.size(); ++s) {
            np[s] = subsetFirstPattern[s + 1] - subsetFirstPattern[s];
            for (unsigned g = subsetFirstPattern[s]; g < subsetFirstPattern[s + 1]; ++g)
                ns[s] += countToUnsigned(patternCounts[g]);
        }
        // This writes to the caller's model object, which is shared rather than copied.
        m->setNumPatternsVect(np);
        m->setNumSitesVect(ns);
    }
    // Must follow the assignment of partitionModel, from which the rates and dimensions are read.
    recalcRelativeRates();
    setLikelihoodRoot(nullptr);
    // Node data sized for the old models are checked again.
    treeChecked = false;
}

// The reference shows later recalculations too; copy the vector to keep the present values.
const std::vector<double>& TreeLikelihood::getRateMeans(unsigned s) const
{
    checkSubsetIndex(s, "getRateMeans");
    return rateMeans[s];
}

const std::vector<double>& TreeLikelihood::getRateProbs(unsigned s) const
{
    checkSubsetIndex(s, "getRateProbs");
    return rateProbs[s];
}

// Boundaries are worked out by the model at each call; the means go to a local vector, so the
// stored rateMeans stay unchanged.
std::vector<double> TreeLikelihood::getCategoryLowerBoundaries(unsigned s) const
{
    checkSubsetIndex(s, "getCategoryLowerBoundaries");
    std::vector<double> means, bounds;
    partitionModel->getModel(s)->calcGammaRateCategories(means, bounds);
    return bounds;
}

// ---- likelihood root -------------------------------------------------------

void TreeLikelihood::setLikelihoodRoot(TreeNode* nd)
{
    likelihoodRoot = nd;
    // The number is read while the node is still alive, so that getLikelihoodRootNodeNum need not
    // follow the pointer later.
    likelihoodRootNumber = nd ? static_cast<int>(nd->getNodeNumber()) : -1;
}

int TreeLikelihood::getLikelihoodRootNodeNum() const
{
    // A root whose tree has been freed is no root any more.
    if (!likelihoodRoot || (checkedTree && checkedTreeAlive.expired()))
        return -1;
    // Before any tree has been checked there is no owner to test, so the number stored with the
    // root is returned as it is.
    return likelihoodRootNumber;
}

// ---- edge lengths ----------------------------------------------------------

void TreeLikelihood::shiftEdgeLength(double f, TreeNode* a, TreeNode* b)
{
    if (!a || !b)
        throw XLikelihood("shiftEdgeLength needs two nodes");
    // Both lengths are read before either is set, because each new length depends on the old ones.
    const double la = a->getEdgeLen(), lb = b->getEdgeLen();
    // A negative f moves that fraction of a's length to b, otherwise the fraction f of b's length
    // moves to a; the sum is kept. From 0.2 and 0.3, f = -0.5 gives 0.1 and 0.4, and f = 0.5 gives
    // 0.35 and 0.15. Beyond -1 to 1 a positive donor length would turn negative. No arrays are
    // invalidated here, so that is left to the caller.
    if (f < 0.0) {
        a->setEdgeLen(la + la * f);
        b->setEdgeLen(lb - la * f);
    } else {
        a->setEdgeLen(la + lb * f);
        b->setEdgeLen(lb - lb * f);
    }
}

void TreeLikelihood::swapEdgeLengths(TreeNode* a, TreeNode* b)
{
    if (!a || !b)
        throw XLikelihood("swapEdgeLengths needs two nodes");
    // Saved first, since the next line overwrites it. As with shiftEdgeLength, the caller
    // invalidates the arrays that depend on these edges.
    const double la = a->getEdgeLen();
    a->setEdgeLen(b->getEdgeLen());
    b->setEdgeLen(la);
}

} // namespace velmora
