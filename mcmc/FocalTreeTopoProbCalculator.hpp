#ifndef VELMORA_MCMC_FOCALTREETOPOPROBCALCULATOR_HPP
#define VELMORA_MCMC_FOCALTREETOPOPROBCALCULATOR_HPP

#include "mcmc/TopoProbCalculator.hpp"
#include "probdist/Lot.hpp"
#include "probdist/ProbabilityDistribution.hpp"
#include "trees/Split.hpp"

#include <boost/shared_ptr.hpp>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

class Tree;

// A distribution over unrooted trees built around one binary focal tree whose
// internal edge lengths are probabilities: each focal split is kept with its
// probability, and every polytomy left by the collapsed splits is resolved
// uniformly among the resolutions that bring back none of them. Edge lengths
// come from distributions chosen by split.
//
// The focal tree is copied at construction (topology, splits, probabilities),
// so later changes to the Python-side tree cannot leave the calculator with a
// stale or inconsistent view; the focal tree itself is never modified.
class FocalTreeTopoProbCalculator : public TopoProbCalculator {
public:
    explicit FocalTreeTopoProbCalculator(boost::shared_ptr<Tree> focal);
    ~FocalTreeTopoProbCalculator() override;

    void setDefaultEdgeLenDist(ProbDistShPtr d);
    void setEdgeLenDist(const Split& s, ProbDistShPtr d);

    // (ln topology probability, ln edge-length density); the second is 0.0
    // unless withEdgeLengths.
    std::pair<double, double> calcTopologyLnProb(Tree& tree, bool withEdgeLengths);
    double GetLnTopoProb(boost::shared_ptr<Tree> t) override;

    // Replaces dest's topology and edge lengths by a draw; dest keeps its tip
    // names (an empty dest takes the focal tree's).
    void SampleTree(boost::shared_ptr<Tree> dest, boost::shared_ptr<Lot> lot) const;

    unsigned getNTax() const { return ntax; }

    // ln of the number of binary trees on d = k + 3 subtrees around a polytomy
    // that share no split with a region of k collapsed focal edges. The region
    // is given as a rooted tree: regionParent[i] is the index of node i's
    // parent (node 0 is the root, parents precede children).
    double lnCountAvoidingRegion(const std::vector<int>& regionParent) const;

private:
    struct FocalNode {
        int parent;                 // -1 for the root tip
        std::vector<unsigned> kids; // in order
        unsigned tipNumber;         // kNoNumber for internal nodes
        bool internalEdge;          // internal node other than the subroot
        double prob;                // the edge's keep probability (internal edges)
        Split split;                // the side without taxon 0
    };

    const ProbabilityDistribution& distributionFor(const Split& canonical) const;
    void checkSameTaxa(Tree& t, const char* op) const;
    // Canonical split of every node after the root, in preorder.
    std::vector<Split> canonicalSplits(Tree& t) const;
    Split canonical(const Split& s) const;

    boost::shared_ptr<Tree> focalTree;
    unsigned ntax;
    std::vector<FocalNode> nodes; // preorder: 0 root tip, 1 subroot
    std::vector<std::string> focalNames; // by tip number
    ProbDistShPtr defaultEdgeLenDist;
    std::map<Split, ProbDistShPtr> edgeLenDists;
    std::vector<long double> treeCounts; // b(i): unrooted binary trees on i leaves
};

typedef boost::shared_ptr<FocalTreeTopoProbCalculator> FocalTreeTopoProbCalculatorShPtr;

} // namespace velmora

#endif
