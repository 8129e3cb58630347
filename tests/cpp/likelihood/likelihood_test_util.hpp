// Shared by the cache tests: random trees, simulated data, an exact copy of a
// tree and the log-likelihood a fresh likelihood computes for it.
#ifndef VELMORA_TESTS_LIKELIHOOD_TEST_UTIL_HPP
#define VELMORA_TESTS_LIKELIHOOD_TEST_UTIL_HPP

#include "likelihood/SimData.hpp"
#include "likelihood/TreeLikelihood.hpp"
#include "models/HKY.hpp"
#include "models/JC.hpp"
#include "models/PartitionModel.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/ExponentialDistribution.hpp"
#include "probdist/Lot.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeManip.hpp"
#include "trees/TreeNode.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace velmora {
namespace testutil {

// An unrooted random tree with tips 0 .. ntax-1 and exponential lengths.
inline TreeShPtr randomTree(unsigned ntax, unsigned seed)
{
    TreeShPtr t(new Tree());
    ProbDistShPtr len(new ExponentialDistribution(8.0));
    boost::shared_ptr<Lot> lot(new Lot(seed));
    len->setLot(lot.get());
    TreeManip(t).randomTree(ntax, lot, len, false);
    return t;
}

inline TreeShPtr treeFrom(const std::string& newick)
{
    TreeShPtr t(new Tree());
    t->buildFromString(newick, true);
    return t;
}

inline void writeClade(TreeNode* nd, std::string& out)
{
    char buf[40];
    if (nd->isTip()) {
        out += std::to_string(nd->getNodeNumber());
    } else {
        out += "(";
        for (TreeNode* c = nd->getLeftChild(); c; c = c->getRightSib()) {
            if (c != nd->getLeftChild())
                out += ",";
            writeClade(c, out);
        }
        out += ")";
    }
    std::snprintf(buf, sizeof buf, ":%.17g", nd->getEdgeLen());
    out += buf;
}

// Every length to the last bit; the root tip's edge is the subroot's.
inline std::string exactNewick(Tree& t)
{
    TreeNode* root = t.getFirstPreorder();
    TreeNode* sub = root->getLeftChild();
    char buf[40];
    std::snprintf(buf, sizeof buf, ":%.17g", sub->getEdgeLen());
    std::string out = "(" + std::to_string(root->getNodeNumber()) + buf;
    for (TreeNode* c = sub->getLeftChild(); c; c = c->getRightSib()) {
        out += ",";
        writeClade(c, out);
    }
    return out + ")";
}

// Data simulated on a random tree of ntax tips under HKY.
inline SimDataShPtr simulate(unsigned ntax, unsigned nsites, unsigned seed)
{
    TreeShPtr tree = randomTree(ntax, seed);
    ModelShPtr hky(new HKY());
    static_cast<HKY&>(*hky).setKappa(4.0);
    PartitionModelShPtr pm(new PartitionModel());
    pm->addModel(hky);
    TreeLikelihood tl(pm);
    tl.prepareForSimulation(tree);
    SimDataShPtr sim(new SimData());
    boost::shared_ptr<Lot> lot(new Lot(seed + 1));
    tl.simulateFirst(sim, tree, lot, nsites);
    return sim;
}

// The value a likelihood that never saw this tree gives for an exact copy of it.
inline double freshLnL(Tree& t, PartitionModelShPtr pm, SimDataShPtr data)
{
    TreeShPtr copy = treeFrom(exactNewick(t));
    copy->setRootedness(t.isRooted());
    TreeLikelihood fresh(pm);
    fresh.copyDataFromSimData(data);
    fresh.prepareForLikelihood(copy);
    return fresh.calcLnL(copy);
}

inline std::vector<TreeNode*> nodesOf(Tree& t)
{
    std::vector<TreeNode*> v;
    for (TreeNode* nd = t.getFirstPreorder(); nd; nd = nd->getNextPreorder())
        v.push_back(nd);
    return v;
}

inline std::vector<TreeNode*> internalsOf(Tree& t)
{
    std::vector<TreeNode*> v;
    for (TreeNode* nd : nodesOf(t))
        if (nd->isInternal())
            v.push_back(nd);
    return v;
}

// An HKY whose transition probabilities refuse edges of 1000 and more.
class FragileHKY : public HKY {
public:
    void calcPMat(double** P, double t) const override
    {
        if (t >= 1000.0)
            throw XLikelihood("FragileHKY: edge too long");
        HKY::calcPMat(P, t);
    }
};

} // namespace testutil
} // namespace velmora

#endif
