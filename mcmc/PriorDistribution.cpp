/*
 * Stores the inputs of one prior term and turns them into a log density. Each setter saves its
 * arguments and ends in recalcLogDensity, which picks the calculation from the pointers that are
 * set, testing univarDist first, then multivarDist, treeLenDist and topoProbCalc. Setters leave
 * the pointers of the other kinds alone, so an object should serve one kind of term for its whole
 * life.
 */
#include "mcmc/PriorDistribution.hpp"

#include "mcmc/TopoProbCalculator.hpp"
#include "mcmc/TreeLengthDistribution.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/MultivariateProbabilityDistribution.hpp"
#include "probdist/ProbabilityDistribution.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"

namespace velmora {

// With no distribution set, recalcLogDensity yields 0.0, which adds nothing to a sum of log
// densities.
PriorDistribution::PriorDistribution() : kind(kOther), value(0.0), logDensity(0.0) {}

void PriorDistribution::setUnivariateDistribution(const std::string& k, boost::shared_ptr<ProbabilityDistribution> d,
                                                  double x)
{
    key = k;
    univarDist = d;
    value = x;
    recalcLogDensity();
}

void PriorDistribution::setMultivariateDistribution(const std::string& k,
                                                    boost::shared_ptr<MultivariateProbabilityDistribution> d,
                                                    const std::vector<double>& v)
{
    key = k;
    multivarDist = d;
    values = v;
    recalcLogDensity();
}

void PriorDistribution::setTopologyDistribution(const std::string& k, boost::shared_ptr<TopoProbCalculator> d,
                                                boost::shared_ptr<Tree> t)
{
    key = k;
    topoProbCalc = d;
    tree = t;
    recalcLogDensity();
}

// The fields are assigned before the recomputation, so when a null tree makes it throw, the new
// key and distribution stay in place beside the old logDensity.
void PriorDistribution::setTreeLengthDistribution(const std::string& k, boost::shared_ptr<TreeLengthDistribution> d,
                                                  boost::shared_ptr<Tree> t)
{
    key = k;
    treeLenDist = d;
    tree = t;
    recalcLogDensity();
}

void PriorDistribution::setInternalEdgelenDistribution(const std::string& k,
                                                       boost::shared_ptr<ProbabilityDistribution> d,
                                                       boost::shared_ptr<Tree> t)
{
    key = k;
    // Must be set before recalcLogDensity runs, because kind decides which edges the tree walk
    // counts.
    kind = kInternalEdges;
    univarDist = d;
    tree = t;
    recalcLogDensity();
}

void PriorDistribution::setExternalEdgelenDistribution(const std::string& k,
                                                       boost::shared_ptr<ProbabilityDistribution> d,
                                                       boost::shared_ptr<Tree> t)
{
    key = k;
    kind = kExternalEdges;
    univarDist = d;
    tree = t;
    recalcLogDensity();
}

double PriorDistribution::recalcLogDensity()
{
    if (!univarDist) {
        if (multivarDist) {
            logDensity = multivarDist->GetLnPDF(values);
        } else if (treeLenDist) {
            if (!tree)
                throw XLikelihood("the prior term \"" + key + "\" has a tree length distribution but no tree");
            logDensity = treeLenDist->getLnPDF(tree);
        } else if (topoProbCalc) {
            if (!tree)
                throw XLikelihood("the prior term \"" + key + "\" has a topology prior but no tree");
            logDensity = topoProbCalc->GetLnTopoProb(tree);
        } else {
            // A prior that a model registered without setting it: nothing to evaluate.
            logDensity = 0.0;
        }
    } else if (!tree) {
        // An edge-length term without its tree would evaluate the prior at 0.0.
        if (kind != kOther)
            throw XLikelihood("the edge-length prior term \"" + key + "\" has no tree");
        // A non-empty vector takes precedence over value: its elements are treated as independent
        // draws from the one distribution, so their log densities add up.
        if (values.empty()) {
            logDensity = univarDist->GetLnPDF(value);
        } else {
            double s = 0.0;
            for (double x : values)
                s += univarDist->GetLnPDF(x);
            logDensity = s;
        }
    } else {
        // Edge-length term: the subroot's edge is external; the root has no edge.
        value = 0.0;
        logDensity = 0.0;
        TreeNode* nd = tree->getFirstPreorder();
        // Steps past the first preorder node, the root. A tree without nodes leaves both sums at
        // 0.0.
        if (nd)
            nd = nd->getNextPreorder();
        for (; nd; nd = nd->getNextPreorder()) {
            const bool internalEdge = nd->isInternal() && !nd->isSubroot();
            // For example, four taxa with the tree rooted at one tip give a subroot, one deeper
            // internal node and three other tips. The external term then counts four edges
            // (subroot and three tips) and the internal term one.
            const bool belongs = (kind == kInternalEdges) ? internalEdge : (nd->isTip() || nd->isSubroot());
            if (belongs) {
                const double len = nd->getEdgeLen();
                // For edge terms value is an output, the summed length: external edges of 0.1,
                // 0.2, 0.3 and 0.4 leave 1.0. The density is taken edge by edge, not at this sum.
                value += len;
                logDensity += univarDist->GetLnPDF(len);
            }
        }
    }
    return logDensity;
}

} // namespace velmora
