// Simulation on a tree: states drawn from the root downwards, the tips'
// states recorded as site patterns.

#include "likelihood/TreeLikelihood.hpp"

#include "models/ModelFormat.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/Lot.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"

namespace velmora {

namespace {

// The first index whose cumulative value reaches u; the last when rounding
// leaves u above them all.
unsigned firstAtLeast(const std::vector<double>& cum, double u)
{
    const unsigned n = static_cast<unsigned>(cum.size());
    for (unsigned i = 0; i < n; ++i)
        if (cum[i] >= u)
            return i;
    return n - 1;
}

// The first y with u below P(x -> 0) + ... + P(x -> y); the entries sit at
// stride apart from first.
unsigned drawFromRow(const double* first, std::size_t stride, unsigned n, double u)
{
    double c = 0.0;
    for (unsigned y = 0; y < n; ++y) {
        c += first[y * stride];
        if (u < c)
            return y;
    }
    return n - 1;
}

} // namespace

// Node data, subsets and numbers are checked before the first draw, so that
// a tree not prepared for simulation gives an error, not a crash.
void TreeLikelihood::checkSimulationTree(Tree& tree, unsigned nTips)
{
    const unsigned nSubsets = partitionModel->getNumSubsets();
    const std::vector<unsigned>& states = partitionModel->getNumStatesVect();
    const std::vector<unsigned>& rates = partitionModel->getNumRatesVect();
    if (nSubsets == 0)
        throw XLikelihood("simulate: the partition model has no subsets");
    for (unsigned s = 0; s < nSubsets; ++s)
        if (s >= rateMeans.size() || rateMeans[s].size() != rates[s] || rateProbs[s].size() != rates[s] ||
            states[s] == 0 || rates[s] == 0)
            throw XLikelihood(modelFormat("simulate: the rates of subset %u do not match its model; call "
                                          "recalcRelativeRates and prepareForSimulation(tree) again",
                                          s + 1));
    TreeNode* root = tree.getFirstPreorder();
    if (!root || !root->getLeftChild() || root->getLeftChild()->getRightSib() || root->getLeftChild()->isTip())
        throw XLikelihood("simulate: the tree needs a root tip whose one child is an internal node");
    for (TreeNode* nd = root; nd; nd = nd->getNextPreorder()) {
        if (nd->isTip()) {
            const TipData* d = nd->getTipData();
            if (!d)
                throw XLikelihood(modelFormat("simulate: tip %u has no data; call prepareForSimulation(tree) first",
                                              nd->getNodeNumber()));
            if (d->getNumSubsets() != nSubsets || !d->fitsModel(*partitionModel))
                throw XLikelihood(modelFormat("simulate: the data on tip %u were made for another partition model",
                                              nd->getNodeNumber()));
            for (unsigned s = 0; s < nSubsets; ++s)
                if (d->getNumRows(s) < states[s] || !d->getTransposedPMatrices(s))
                    throw XLikelihood(modelFormat("simulate: the data on tip %u do not fit the model of subset %u",
                                                  nd->getNodeNumber(), s + 1));
            // A rooted tree's root tip may stand for no taxon: its state is then not recorded.
            if (nd->getNodeNumber() >= nTips && !(nd == root && tree.isRooted() && nd->numberNotSet()))
                throw XLikelihood(modelFormat("simulate: tip number %u is not below the number of tips (%u)",
                                              nd->getNodeNumber(), nTips));
        } else {
            const InternalData* d = nd->getInternalData();
            if (!d)
                throw XLikelihood("simulate: an internal node has no data; call prepareForSimulation(tree) first");
            if (d->getNumSubsets() != nSubsets || !d->fitsModel(*partitionModel))
                throw XLikelihood("simulate: the data on an internal node were made for another partition model");
            for (unsigned s = 0; s < nSubsets; ++s)
                if (!d->getPMatrices(s))
                    throw XLikelihood("simulate: the data on an internal node do not fit the model");
        }
    }
}

void TreeLikelihood::simulateFirst(boost::shared_ptr<SimData> sim, boost::shared_ptr<Tree> tree,
                                   boost::shared_ptr<Lot> lot, unsigned nchar)
{
    simulateImpl(sim, tree, lot, nchar, true);
}

// Edge lengths may have changed since the last call, so the matrices are
// refreshed here too: the result is then always that of the current tree.
void TreeLikelihood::simulate(boost::shared_ptr<SimData> sim, boost::shared_ptr<Tree> tree,
                              boost::shared_ptr<Lot> lot, unsigned nchar)
{
    simulateImpl(sim, tree, lot, nchar, true);
}

void TreeLikelihood::simulateImpl(boost::shared_ptr<SimData> sim, boost::shared_ptr<Tree> tree,
                                  boost::shared_ptr<Lot> lot, unsigned nchar, bool refreshMatrices)
{
    if (!sim)
        throw XLikelihood("simulate needs simulated data to fill, but None was given");
    if (!tree)
        throw XLikelihood("simulate needs a tree, but None was given");
    if (!lot)
        throw XLikelihood("simulate needs a random number generator, but None was given");
    const unsigned nSubsets = partitionModel->getNumSubsets();
    std::vector<unsigned> assignment;
    if (nSubsets < 2) {
        assignment.assign(nchar, 0);
    } else {
        assignment = partitionModel->getSiteAssignments();
        if (assignment.empty())
            throw XLikelihood("simulate: with several subsets the partition model's site assignments must be set");
        for (unsigned a : assignment)
            if (a >= nSubsets)
                throw XLikelihood(modelFormat("simulate: a site is assigned to subset %u, but the partition model has "
                                              "%u subsets",
                                              a + 1, nSubsets));
    }
    const unsigned nTips = tree->getNTips();
    checkSimulationTree(*tree, nTips);
    // The rate means follow the model's current shape and invariable sites
    // (the number of categories was checked above).
    if (refreshMatrices)
        for (unsigned s = 0; s < nSubsets; ++s)
            partitionModel->getModel(s)->recalcGammaRatesAndProbs(rateMeans[s], rateProbs[s]);
    const unsigned nSites = static_cast<unsigned>(assignment.size());

    sim->resetPatternLength(nTips);
    sim->resizePatternVect(nSites);

    TreeNode* root = tree->getFirstPreorder();
    TreeNode* subroot = root->getLeftChild();
    const std::vector<unsigned>& states = partitionModel->getNumStatesVect();
    if (refreshMatrices) {
        for (unsigned s = 0; s < nSubsets; ++s)
            calcSimTipMatrices(s, root->getTipData(), subroot->getEdgeLen());
        for (TreeNode* nd = subroot->getNextPreorder(); nd; nd = nd->getNextPreorder())
            for (unsigned s = 0; s < nSubsets; ++s) {
                if (nd->isTip())
                    calcSimTipMatrices(s, nd->getTipData(), nd->getEdgeLen());
                else
                    calcTransitionMatrices(s, nd->getInternalData()->getPMatrices(s), nd->getEdgeLen());
            }
    }

    auto stateOf = [](TreeNode* nd) -> unsigned {
        const signed char c = nd->isTip() ? nd->getTipData()->getState() : nd->getInternalData()->getState();
        return c < 0 ? 0u : static_cast<unsigned>(c);
    };

    std::vector<double> cumFreqs, cumRates;
    std::vector<unsigned> site(1);
    for (unsigned s = 0; s < nSubsets; ++s) {
        const unsigned n = states[s];
        const unsigned R = static_cast<unsigned>(rateProbs[s].size());
        ModelShPtr model = partitionModel->getModel(s);
        const std::vector<double>& pi = model->getStateFreqs();
        cumFreqs.assign(n, 0.0);
        double c = 0.0;
        for (unsigned x = 0; x < n; ++x)
            cumFreqs[x] = c += (x < pi.size() ? pi[x] : 0.0);
        // A site is invariable with probability pinvar and otherwise varies in
        // rate category r with probability (1 - pinvar) p_r, as the likelihood
        // has it (the category rates already include the division by 1 - pinvar).
        // One uniform picks the class; without invariable sites these are the
        // plain category probabilities.
        const double pinv = model->isPinvarModel() ? model->getPinvar() : 0.0;
        cumRates.assign(R, 0.0);
        c = 0.0;
        for (unsigned r = 0; r < R; ++r)
            cumRates[r] = pinv + (1.0 - pinv) * (c += rateProbs[s][r]);
        sim->wipePattern();
        for (unsigned k = 0; k < nSites; ++k) {
            if (assignment[k] != s)
                continue;
            unsigned r = 0;
            bool invariable = false;
            if (R >= 2 || pinv > 0.0) {
                const double u = lot->uniform();
                invariable = u < pinv;
                r = firstAtLeast(cumRates, u);
            }
            const unsigned x = firstAtLeast(cumFreqs, lot->uniform());
            root->getTipData()->setState(static_cast<signed char>(x));
            if (root->getNodeNumber() < nTips)
                sim->setState(root->getNodeNumber(), static_cast<signed char>(x));
            // An invariable site keeps the root's state everywhere and draws nothing more.
            // Root tip's transposed rows: T[r][y][x] = P(x -> y).
            const double* T = root->getTipData()->getTransposedPMatrices(s)[r][0];
            const unsigned y0 = invariable ? x : drawFromRow(T + x, n, n, lot->uniform());
            subroot->getInternalData()->setState(static_cast<signed char>(y0));

            for (TreeNode* nd = subroot->getNextPreorder(); nd; nd = nd->getNextPreorder()) {
                const unsigned px = stateOf(nd->getParent());
                if (nd->isTip()) {
                    const double* Tt = nd->getTipData()->getTransposedPMatrices(s)[r][0];
                    const unsigned y = invariable ? px : drawFromRow(Tt + px, n, n, lot->uniform());
                    nd->getTipData()->setState(static_cast<signed char>(y));
                    sim->setState(nd->getNodeNumber(), static_cast<signed char>(y));
                } else {
                    const double* P = nd->getInternalData()->getPMatrices(s)[r][0];
                    const unsigned y =
                        invariable ? px : drawFromRow(P + static_cast<std::size_t>(px) * n, 1, n, lot->uniform());
                    nd->getInternalData()->setState(static_cast<signed char>(y));
                }
            }
            site[0] = k;
            sim->insertPattern(site, 1.0);
        }
    }
}

} // namespace velmora
