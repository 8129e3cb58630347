// Seeded random sequences of ordinary operations on one likelihood and its
// tree: edge changes with the documented invalidation, edge and NNI
// proposals accepted or rejected, reroots, ladderizing, deleted edges, rebuilt
// trees, model parameters, model swaps, data recopies, a second likelihood
// preparing the tree, evaluations without data and from random nodes. After
// every evaluation the value must equal that of a fresh likelihood on an
// exact copy of the tree, or the evaluation must refuse with the message the
// state calls for. The trees are unrooted throughout.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "likelihood_test_util.hpp"
#include "models/GTR.hpp"
#include "trees/TreeManip.hpp"

using namespace velmora;
using namespace velmora::testutil;

namespace {

struct Sequence {
    std::mt19937 gen;
    unsigned ntax;
    std::vector<SimDataShPtr> data;
    PartitionModelShPtr pmA{new PartitionModel()}, pmB{new PartitionModel()}, pmC{new PartitionModel()};
    PartitionModelShPtr pm;
    std::unique_ptr<TreeLikelihood> tl, other;
    TreeShPtr tree;
    unsigned heldData = 0;
    // What the next evaluation must do follows from these.
    bool rebuilt = false;     // the tree was rebuilt since it was last prepared
    bool otherPrepared = false; // the second likelihood prepared it last
    bool copiedSince = false; // data were copied since the tree was last prepared
    std::vector<unsigned> ratesPrepared;
    bool noData = false;
    unsigned evaluations = 0;

    explicit Sequence(unsigned seed) : gen(seed), ntax(10 + seed % 21)
    {
        data.push_back(simulate(ntax, 40, seed));
        data.push_back(simulate(ntax, 40, seed + 1000));
        ModelShPtr a(new FragileHKY());
        a->setNGammaRates(4);
        a->setShape(0.5);
        pmA->addModel(a);
        GTR* g = new GTR();
        g->setRelRates({1.0, 4.0, 0.5, 0.8, 3.0, 1.2});
        g->setNGammaRates(4);
        g->setShape(1.5);
        pmB->addModel(ModelShPtr(g));
        ModelShPtr c(new HKY());
        c->setPinvarModel();
        c->setPinvar(0.2);
        pmC->addModel(c); // one rate category: node data made for four do not fit
        pm = pmA;
        tl.reset(new TreeLikelihood(pm));
        tl->copyDataFromSimData(data[0]);
        PartitionModelShPtr jc(new PartitionModel());
        jc->addModel(ModelShPtr(new JC()));
        other.reset(new TreeLikelihood(jc));
        other->copyDataFromSimData(data[0]);
        tree = randomTree(ntax, seed);
        prepare();
    }

    unsigned pick(std::size_t n)
    {
        return std::uniform_int_distribution<unsigned>(0, static_cast<unsigned>(n) - 1)(gen);
    }
    double uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(gen); }
    double length() { return std::exponential_distribution<double>(6.0)(gen); }

    void prepare()
    {
        tl->prepareForLikelihood(tree);
        if (noData)
            return; // without data nothing is prepared
        rebuilt = otherPrepared = copiedSince = false;
        ratesPrepared = pm->getNumRatesVect();
    }
    bool poisoned()
    {
        for (TreeNode* nd : nodesOf(*tree))
            if (nd->getEdgeLen() >= 1000.0)
                return true;
        return false;
    }
    // A word of the message the next evaluation must give; empty for a value.
    std::string refusal()
    {
        if (rebuilt)
            return "no likelihood data";
        if (otherPrepared)
            return "another likelihood";
        if (copiedSince)
            return "copied before";
        if (pm->getNumRatesVect() != ratesPrepared)
            return "partition model";
        if (pm == pmA && poisoned())
            return "FragileHKY";
        return "";
    }

    void check(const std::string& what, const std::function<double()>& eval)
    {
        SCOPED_TRACE(what);
        ++evaluations;
        if (noData) {
            EXPECT_EQ(eval(), 0.0);
            return;
        }
        const std::string word = refusal();
        if (!word.empty()) {
            try {
                const double v = eval();
                ADD_FAILURE() << "a value (" << v << ") where a refusal naming '" << word << "' was due";
            } catch (const XLikelihood& e) {
                EXPECT_NE(std::string(e.what()).find(word), std::string::npos) << e.what();
            }
            return;
        }
        const double v = eval();
        const double expected = freshLnL(*tree, pm, data[heldData]);
        ASSERT_NEAR(v, expected, 1e-9 * std::fabs(expected)) << exactNewick(*tree);
    }

    void evaluate()
    {
        if (uniform() < 0.5) {
            check("calcLnL", [&] { return tl->calcLnL(tree); });
        } else {
            std::vector<TreeNode*> in = internalsOf(*tree);
            TreeNode* nd = in[pick(in.size())];
            check("calcLnLFromNode", [&] { return tl->calcLnLFromNode(*nd, tree); });
        }
    }

    // An edge changed as Python changes one: invalidated, never cached. Now
    // and then it is one the fragile model refuses, until it is changed back.
    void changeEdge()
    {
        std::vector<TreeNode*> nodes = nodesOf(*tree);
        TreeNode* v = nodes[1 + pick(nodes.size() - 1)];
        if (uniform() < 0.7)
            for (TreeNode* nd : nodes)
                if (nd->getEdgeLen() >= 1000.0)
                    v = nd;
        v->setEdgeLen(uniform() < 0.05 ? 5000.0 : length());
        tl->invalidateAwayFromNode(*v);
    }

    // An edge proposal around an internal node, as the moves make it.
    void proposeEdge()
    {
        std::vector<TreeNode*> in = internalsOf(*tree);
        TreeNode* v = in[pick(in.size())];
        const double old = v->getEdgeLen();
        tl->setLikelihoodRoot(v);
        tl->invalidateAwayFromNode(*v);
        tl->cacheNodeCLAs(v, nullptr);
        v->setEdgeLen(length());
        check("edge proposal", [&] { return tl->calcLnL(tree); });
        if (uniform() < 0.5) {
            tl->discardCachedCLAsAwayFromNode(v);
            tl->discardNodeCachedCLAs(v, nullptr);
        } else {
            v->setEdgeLen(old);
            tl->restoreCachedCLAsAwayFromNode(v);
            tl->restoreNodeParentalCLA(v, nullptr);
            check("edge proposal rejected", [&] { return tl->calcLnL(tree); });
        }
    }

    // An NNI by swapNodes that follows the caching protocol and declares itself.
    void proposeNni()
    {
        std::vector<TreeNode*> candidates;
        for (TreeNode* nd : internalsOf(*tree))
            if (!nd->isSubroot())
                candidates.push_back(nd);
        if (candidates.empty())
            return;
        TreeManip manip(tree);
        TreeNode* y = candidates[pick(candidates.size())];
        std::vector<TreeNode*> kids, sibs;
        for (TreeNode* c = y->getLeftChild(); c; c = c->getRightSib())
            kids.push_back(c);
        for (TreeNode* c = y->getParent()->getLeftChild(); c; c = c->getRightSib())
            if (c != y)
                sibs.push_back(c);
        TreeNode* x = kids[pick(kids.size())];
        TreeNode* z = sibs[pick(sibs.size())];
        const Tree::Stamp s0 = tree->getStructureStamp();
        manip.swapNodes(x, z);
        tl->setLikelihoodRoot(y);
        tl->invalidateAwayFromNode(*y);
        tl->cacheNodeCLAs(y, nullptr);
        tl->noteLocalTopologyChange(tree, s0);
        check("NNI proposal", [&] { return tl->calcLnL(tree); });
        if (uniform() < 0.5) {
            tl->discardCachedCLAsAwayFromNode(y);
            tl->discardNodeCachedCLAs(y, nullptr);
        } else {
            const Tree::Stamp s1 = tree->getStructureStamp();
            manip.swapNodes(x, z);
            tl->restoreCachedCLAsAwayFromNode(y);
            tl->restoreNodeParentalCLA(y, nullptr);
            tl->noteLocalTopologyChange(tree, s1);
            check("NNI rejected", [&] { return tl->calcLnL(tree); });
        }
    }

    void changeModel()
    {
        Model& m = *pm->getModel(0);
        switch (pick(3)) {
        case 0:
            m.setShape(0.2 + 2.0 * uniform());
            break;
        case 1:
            m.setNucleotideFreqs(0.1 + uniform(), 0.1 + uniform(), 0.1 + uniform(), 0.1 + uniform());
            break;
        default:
            if (HKY* h = dynamic_cast<HKY*>(&m))
                h->setKappa(0.5 + 5.0 * uniform());
            else
                m.setShape(0.3 + uniform());
        }
    }

    void step()
    {
        const double u = uniform();
        if (u < 0.24) {
            evaluate();
        } else if (u < 0.36) {
            changeEdge();
        } else if (u < 0.46) {
            proposeEdge();
        } else if (u < 0.58) {
            proposeNni();
        } else if (u < 0.64) {
            tree->rerootAtTip(pick(ntax));
        } else if (u < 0.66) {
            tree->ladderize(uniform() < 0.5);
        } else if (u < 0.68) {
            if (tree->getNInternals() > 3)
                TreeManip(tree).deleteRandomInternalEdge(boost::shared_ptr<Lot>(new Lot(pick(1000) + 1)));
        } else if (u < 0.69) {
            tree->buildFromString(exactNewick(*randomTree(ntax, pick(100000) + 1)), true);
            rebuilt = true;
        } else if (u < 0.76) {
            changeModel();
        } else if (u < 0.80) {
            PartitionModelShPtr next = pick(3) == 0 ? pmC : (pm == pmA ? pmB : pmA);
            pm = next;
            tl->replaceModel(pm);
        } else if (u < 0.83) {
            heldData = pick(data.size());
            tl->copyDataFromSimData(data[heldData]);
            copiedSince = true;
        } else if (u < 0.91) {
            prepare();
        } else if (u < 0.94) {
            // A second likelihood takes the tree over.
            other->prepareForLikelihood(tree);
            other->calcLnL(tree);
            rebuilt = false;
            otherPrepared = true;
        } else {
            noData = !noData;
            if (noData)
                tl->setNoData();
            else
                tl->setHaveData();
        }
    }
};

} // namespace

TEST(LikelihoodSequences, EveryEvaluationMatchesAFreshLikelihood)
{
    unsigned evaluations = 0;
    for (unsigned seed = 1; seed <= 100; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Sequence s(seed);
        for (unsigned i = 0; i < 100; ++i) {
            s.step();
            if (::testing::Test::HasFatalFailure())
                return;
        }
        // Every sequence ends evaluable.
        if (s.noData) {
            s.noData = false;
            s.tl->setHaveData();
        }
        s.prepare();
        for (TreeNode* nd : nodesOf(*s.tree))
            if (nd->getEdgeLen() >= 1000.0) {
                nd->setEdgeLen(0.1);
                s.tl->invalidateAwayFromNode(*nd);
            }
        s.check("end", [&] { return s.tl->calcLnL(s.tree); });
        evaluations += s.evaluations;
    }
    EXPECT_GT(evaluations, 1000u);
}
