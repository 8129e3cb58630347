// The tree likelihood against BEAGLE, side by side in one process.
//
// Builds a random tree, simulates data on it (GTR+G for 4 states, the codon
// model for 61, the binary model for 2) and evaluates it with this library
// and, when built with BEAGLE, through BEAGLE's C API on the same tree, data
// and model (CPU, double precision, no threads; SSE for 4 states, BEAGLE's
// own choice otherwise). Both log-likelihoods are printed and must agree to
// 1e-9 relative. Each stage is timed in paired trials, the two sides one
// after the other in alternating order (each timed on its second run, with
// its own arrays in the cache), and reported as best and median of each side
// and the median of the per-pair ratios (ours / BEAGLE's):
//   matrices   every edge's transition matrices;
//   full       every matrix and array recomputed, as after a model change;
//   local      the arrays next to one edge whose length changed (the move's
//              bookkeeping before and after is not timed);
//   moved root an evaluation from a likelihood root far from the last one:
//              the arrays along the path between them.
// BEAGLE recomputes the same arrays as we do, with only the transition
// matrices of changed edges (it keeps the others); it does not rescale,
// except in the extra line of the full stage that rescales every array.
// The kernels are timed in the best variant the processor runs and in SSE2.
//
// Usage: bench_likelihood                 the standard cases
//        bench_likelihood taxa sites states rate-categories trials seed
#include "likelihood/LikelihoodKernels.hpp"
#include "likelihood/SimData.hpp"
#include "likelihood/TreeLikelihood.hpp"
#include "models/Binary.hpp"
#include "models/Codon.hpp"
#include "models/GTR.hpp"
#include "models/PartitionModel.hpp"
#include "models/QMatrix.hpp"
#include "probdist/Lot.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"

#ifdef VELMORA_HAVE_BEAGLE
#include <libhmsbeagle/beagle.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace velmora;

namespace {

typedef std::chrono::steady_clock Clock;

double msSince(Clock::time_point a)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - a).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

struct Case {
    unsigned taxa, sites, states, rates, trials, seed;
};

// Tip 0 is the root tip; the others are joined at random, with exponential
// edge lengths.
std::string randomNewick(unsigned ntax, std::mt19937& gen)
{
    std::exponential_distribution<double> len(1.0 / 0.07);
    auto length = [&]() { return ":" + std::to_string(std::max(1e-4, len(gen))); };
    std::vector<std::string> clades;
    for (unsigned i = 1; i < ntax; ++i)
        clades.push_back(std::to_string(i) + length());
    while (clades.size() > 2) {
        const std::size_t i = gen() % clades.size();
        const std::string a = clades[i];
        clades.erase(clades.begin() + i);
        const std::size_t j = gen() % clades.size();
        clades[j] = "(" + a + "," + clades[j] + ")" + length();
    }
    return "(0" + length() + "," + clades[0] + "," + clades[1] + ")";
}

struct ModelChoice {
    ModelShPtr model;
    std::string name;
    QMatrix qmat; // the same rate matrix, for BEAGLE's eigen-decomposition
};

void makeModel(unsigned states, unsigned rates, ModelChoice& m)
{
    if (states == 4) {
        boost::shared_ptr<GTR> gtr(new GTR());
        gtr->setRelRates({1.2, 3.1, 0.8, 1.1, 4.2, 1.0});
        gtr->setNucleotideFreqs(0.3, 0.2, 0.25, 0.25);
        m.qmat.setDimension(4);
        m.qmat.setRelativeRates(gtr->getRelRates());
        m.model = gtr;
        m.name = "GTR";
    } else if (states == 61) {
        boost::shared_ptr<Codon> codon(new Codon());
        codon->setKappa(2.2);
        codon->setOmega(0.3);
        std::vector<double> f(61);
        for (unsigned i = 0; i < 61; ++i)
            f[i] = 1.0 + 0.5 * std::sin(1.0 + i);
        codon->setStateFreqsUnnorm(f);
        std::vector<double> r;
        for (unsigned i = 0; i < 61; ++i)
            for (unsigned j = i + 1; j < 61; ++j)
                r.push_back(codon->getRelativeRate(i, j));
        m.qmat.setDimension(61);
        m.qmat.setRelativeRates(r);
        m.model = codon;
        m.name = "codon";
    } else if (states == 2) {
        // The binary model is the two-state rate matrix with its frequencies.
        boost::shared_ptr<Binary> bin(new Binary());
        bin->setKappa(1.6);
        m.qmat.setDimension(2);
        m.qmat.setRelativeRates({1.0});
        m.model = bin;
        m.name = "binary";
    } else {
        throw std::runtime_error("states must be 2, 4 or 61");
    }
    m.qmat.setStateFreqs(m.model->getStateFreqs());
    if (rates > 1) {
        m.model->setNGammaRates(rates);
        m.model->setShape(0.5);
        m.name += "+G" + std::to_string(rates);
    }
}

// The tree as both sides see it: the root tip, the internal nodes in
// preorder (every one with two children), and the path to the deepest one.
struct Topology {
    TreeNode* rootTip = nullptr;
    TreeNode* subroot = nullptr;
    std::vector<TreeNode*> internals;
    std::vector<TreeNode*> nodes; // every node but the root tip, preorder
    std::map<TreeNode*, int> index;
    TreeNode* local = nullptr;     // the edge that the local stage changes
    std::vector<TreeNode*> path;   // subroot .. the deepest internal node

    explicit Topology(Tree& tree)
    {
        rootTip = tree.getFirstPreorder();
        subroot = rootTip->getLeftChild();
        unsigned maxDepth = 0;
        for (TreeNode* nd = subroot; nd; nd = nd->getNextPreorder()) {
            index[nd] = static_cast<int>(nodes.size());
            nodes.push_back(nd);
            if (nd->isTip())
                continue;
            if (!nd->getLeftChild()->getRightSib() || nd->getLeftChild()->getRightSib()->getRightSib())
                throw std::runtime_error("the benchmark needs a binary tree");
            internals.push_back(nd);
            unsigned depth = 0;
            for (TreeNode* a = nd; a != subroot; a = a->getParent())
                ++depth;
            if (depth >= maxDepth) {
                maxDepth = depth;
                path.clear();
                for (TreeNode* a = nd; a != rootTip; a = a->getParent())
                    path.insert(path.begin(), a);
            }
        }
        // An internal node half way down the path, as a move would pick one.
        local = path[path.size() / 2 > 0 ? path.size() / 2 : 0];
        if (local == subroot && path.size() > 1)
            local = path[1];
    }
    std::vector<TreeNode*> children(TreeNode* nd) const
    {
        return {nd->getLeftChild(), nd->getLeftChild()->getRightSib()};
    }
};

// A stage of one side: what is timed, and untimed work before and after it.
struct Side {
    std::function<void()> before, timed, after;
    double lnL = 0.0;
};

struct Figures {
    std::vector<double> ours, theirs, ratios;
};

Figures paired(unsigned trials, const std::function<void()>& common, Side& a, Side* b)
{
    Figures f;
    // Each side runs once untimed first, so that both are timed with their
    // own arrays in the cache (the other side's run in between evicts them).
    auto run = [](Side& s) {
        double ms = 0.0;
        for (int k = 0; k < 2; ++k) {
            if (s.before)
                s.before();
            const Clock::time_point t0 = Clock::now();
            s.timed();
            ms = msSince(t0);
            if (s.after)
                s.after();
        }
        return ms;
    };
    for (unsigned w = 0; w < 3; ++w) {
        if (common)
            common();
        run(a);
        if (b)
            run(*b);
    }
    for (unsigned t = 0; t < trials; ++t) {
        if (common)
            common();
        double ta, tb = 0.0;
        if (t % 2 == 0 || !b) {
            ta = run(a);
            if (b)
                tb = run(*b);
        } else {
            tb = run(*b);
            ta = run(a);
        }
        f.ours.push_back(ta);
        if (b) {
            f.theirs.push_back(tb);
            f.ratios.push_back(ta / tb);
        }
    }
    return f;
}

#ifdef VELMORA_HAVE_BEAGLE

// BEAGLE on the same tree: one partials buffer per directed array (three per
// internal node: looking away from its parent, left child, right child), one
// matrix per edge (indexed by its lower node), tips by node number.
class Beagle {
public:
    Beagle(TreeLikelihood& tl, const Topology& topo, const ModelChoice& m, bool scaling) : topo(topo), scaling(scaling)
    {
        const unsigned n = m.model->getNStates();
        const unsigned nTips = static_cast<unsigned>(topo.nodes.size() - topo.internals.size()) + 1;
        patterns = tl.getNPatterns();
        rates = static_cast<unsigned>(tl.getRateMeans(0).size());
        nTipBuffers = nTips;
        const int nPartials = static_cast<int>(3 * topo.internals.size());
        long flags = BEAGLE_FLAG_PROCESSOR_CPU | BEAGLE_FLAG_PRECISION_DOUBLE | BEAGLE_FLAG_THREADING_NONE |
                     BEAGLE_FLAG_EIGEN_REAL;
        if (n == 4)
            flags |= BEAGLE_FLAG_VECTOR_SSE;
        if (scaling)
            flags |= BEAGLE_FLAG_SCALING_MANUAL | BEAGLE_FLAG_SCALERS_RAW;
        BeagleInstanceDetails details;
        instance = beagleCreateInstance(static_cast<int>(nTips), nPartials, static_cast<int>(nTips), static_cast<int>(n),
                                        static_cast<int>(patterns), 1, static_cast<int>(topo.nodes.size()),
                                        static_cast<int>(rates), scaling ? nPartials + 1 : 0, nullptr, 0, flags, flags,
                                        &details);
        if (instance < 0)
            throw std::runtime_error("BEAGLE refused the instance (code " + std::to_string(instance) + ")");
        implName = details.implName ? details.implName : "?";
        // Tips: the codes of our tip data (missing and ambiguous codes as missing).
        for (TreeNode* nd : topo.nodes)
            if (nd->isTip())
                setTip(nd, n);
        setTip(topo.rootTip, n);
        std::vector<double> weights = tl.getPatternCounts();
        beagleSetPatternWeights(instance, weights.data());
        beagleSetStateFrequencies(instance, 0, m.model->getStateFreqs().data());
        beagleSetCategoryWeights(instance, 0, tl.getRateProbs(0).data());
        beagleSetCategoryRates(instance, tl.getRateMeans(0).data());
        setEigen(m, n);
    }
    ~Beagle() { beagleFinalizeInstance(instance); }

    int tipIndex(TreeNode* nd) const { return static_cast<int>(nd->getNodeNumber()); }
    int matrixIndex(TreeNode* lower) const { return topo.index.at(lower); }
    // The array at u looking away from its neighbour 'away'.
    int buffer(TreeNode* u, TreeNode* away) const
    {
        if (u->isTip())
            return tipIndex(u);
        const int k = static_cast<int>(std::find(topo.internals.begin(), topo.internals.end(), u) -
                                       topo.internals.begin());
        const int slot = away == u->getParent() ? 0 : away == u->getLeftChild() ? 1 : 2;
        return static_cast<int>(nTipBuffers) + 3 * k + slot;
    }
    // The operation that computes the array at u looking away from 'away'.
    BeagleOperation operation(TreeNode* u, TreeNode* away) const
    {
        std::vector<TreeNode*> others;
        if (u->getParent() != away)
            others.push_back(u->getParent());
        for (TreeNode* c : topo.children(u))
            if (c != away)
                others.push_back(c);
        auto edgeTo = [&](TreeNode* m) { return matrixIndex(m == u->getParent() ? u : m); };
        const int dest = buffer(u, away);
        const int scale = scaling ? dest - static_cast<int>(nTipBuffers) : BEAGLE_OP_NONE;
        return BeagleOperation{dest, scale, BEAGLE_OP_NONE, buffer(others[0], u), edgeTo(others[0]),
                               buffer(others[1], u), edgeTo(others[1])};
    }
    void updateMatrices(const std::vector<TreeNode*>& lower)
    {
        std::vector<int> idx;
        std::vector<double> len;
        for (TreeNode* nd : lower) {
            idx.push_back(matrixIndex(nd));
            len.push_back(nd->getEdgeLen());
        }
        beagleUpdateTransitionMatrices(instance, 0, idx.data(), nullptr, nullptr, len.data(),
                                       static_cast<int>(idx.size()));
    }
    void updatePartials(const std::vector<BeagleOperation>& ops)
    {
        beagleUpdatePartials(instance, ops.data(), static_cast<int>(ops.size()), BEAGLE_OP_NONE);
        if (scaling) {
            std::vector<int> s;
            for (const BeagleOperation& o : ops)
                s.push_back(o.destinationScaleWrite);
            beagleResetScaleFactors(instance, cumulative());
            beagleAccumulateScaleFactors(instance, s.data(), static_cast<int>(s.size()), cumulative());
        }
    }
    // ln L across the edge between lower and its parent, from the two arrays.
    double edgeLnL(TreeNode* lower)
    {
        const int parent = buffer(lower, lower->getParent());
        const int child = buffer(lower->getParent(), lower);
        const int matrix = matrixIndex(lower);
        const int zero = 0;
        const int cum = scaling ? cumulative() : BEAGLE_OP_NONE;
        double lnL = 0.0;
        beagleCalculateEdgeLogLikelihoods(instance, &parent, &child, &matrix, nullptr, nullptr, &zero, &zero, &cum, 1,
                                          &lnL, nullptr, nullptr);
        return lnL;
    }
    std::string implName;

private:
    int cumulative() const { return static_cast<int>(3 * topo.internals.size()); }
    void setTip(TreeNode* nd, unsigned n)
    {
        const std::vector<signed char>& codes = nd->getTipData()->getStateCodes()[0];
        std::vector<int> states(codes.size());
        for (std::size_t q = 0; q < codes.size(); ++q)
            states[q] = codes[q] >= 0 && static_cast<unsigned>(codes[q]) < n ? codes[q] : static_cast<int>(n);
        beagleSetTipStates(instance, tipIndex(nd), states.data());
    }
    // P = U exp(L t) U^-1 from the symmetric form D^1/2 Q D^-1/2 = V L V^T.
    void setEigen(const ModelChoice& m, unsigned n)
    {
        QMatrix q = m.qmat;
        const std::vector<double> lambda = q.getEigenValues();
        const std::vector<double> V = q.getEigenVectors();
        const std::vector<double>& pi = m.model->getStateFreqs();
        std::vector<double> U(n * n), Ui(n * n), L(n);
        for (unsigned k = 0; k < n; ++k)
            L[k] = lambda[k] * q.getMeanRateScale();
        for (unsigned i = 0; i < n; ++i)
            for (unsigned k = 0; k < n; ++k) {
                U[i * n + k] = V[i * n + k] / std::sqrt(pi[i]);
                Ui[k * n + i] = V[i * n + k] * std::sqrt(pi[i]);
            }
        beagleSetEigenDecomposition(instance, 0, U.data(), Ui.data(), L.data());
    }

    const Topology& topo;
    bool scaling;
    int instance;
    unsigned patterns = 0, rates = 0, nTipBuffers = 0;
};

#endif

struct Row {
    std::string stage;
    Figures f;
};

void printRows(const std::vector<Row>& rows, bool haveBeagle)
{
    std::printf("  %-34s %10s %10s", "stage (ms)", "ours best", "median");
    if (haveBeagle)
        std::printf(" %11s %10s %8s", "BEAGLE best", "median", "ratio");
    std::printf("\n");
    for (const Row& r : rows) {
        std::printf("  %-34s %10.4f %10.4f", r.stage.c_str(), *std::min_element(r.f.ours.begin(), r.f.ours.end()),
                    median(r.f.ours));
        if (!r.f.theirs.empty())
            std::printf(" %11.4f %10.4f %8.3f", *std::min_element(r.f.theirs.begin(), r.f.theirs.end()),
                        median(r.f.theirs), median(r.f.ratios));
        std::printf("\n");
    }
}

#ifdef VELMORA_HAVE_BEAGLE
bool agree(const char* what, double ours, double theirs)
{
    const double rel = std::fabs(ours - theirs) / std::fabs(theirs);
    std::printf("  lnL %-12s ours %.10f  BEAGLE %.10f  relative difference %.1e%s\n", what, ours, theirs, rel,
                rel <= 1e-9 ? "" : "  ** MISMATCH **");
    return rel <= 1e-9;
}
#endif

// Returns false when the two sides disagree.
bool runCase(const Case& c)
{
    ModelChoice m;
    makeModel(c.states, c.rates, m);
    std::mt19937 gen(c.seed);
    boost::shared_ptr<Tree> simTree(new Tree());
    simTree->buildFromString(randomNewick(c.taxa, gen), true);
    PartitionModelShPtr pm(new PartitionModel());
    pm->addModel(m.model);
    TreeLikelihood tl(pm);
    boost::shared_ptr<SimData> sim(new SimData());
    boost::shared_ptr<Lot> lot(new Lot(c.seed));
    tl.prepareForSimulation(simTree);
    tl.simulateFirst(sim, simTree, lot, c.sites);
    boost::shared_ptr<Tree> tree(new Tree());
    tree->buildFromString(simTree->makeNumberedNewick(8), false); // written one-based
    tl.copyDataFromSimData(sim);
    tl.prepareForLikelihood(tree);
    const Topology topo(*tree);
    const unsigned s = 0;

    std::printf("\n%u taxa x %u %s (%u patterns), %s, seed %u, %u paired trials\n", c.taxa, c.sites,
                c.states == 61 ? "codons" : "sites", tl.getNPatterns(), m.name.c_str(), c.seed, c.trials);
    bool ok = true;
#ifdef VELMORA_HAVE_BEAGLE
    Beagle beagle(tl, topo, m, false), scaled(tl, topo, m, true);
    std::printf("  BEAGLE %s: %s, no threads, no rescaling (and an instance rescaling every array)\n",
                beagleGetVersion(), beagle.implName.c_str());
    const bool haveBeagle = true;
#else
    std::printf("  (built without BEAGLE: our figures only)\n");
    const bool haveBeagle = false;
#endif

    // Our side's stages.
    Side oursMatrices, oursFull, oursLocal, oursMoved;
    oursMatrices.timed = [&] {
        for (TreeNode* nd : topo.nodes) {
            if (nd == topo.subroot) {
                TipData* t = topo.rootTip->getTipData();
                tl.calcTipTransitionMatrices(s, t->getTransposedPMatrices(s), t->getStateListPos()[s], nd->getEdgeLen());
            } else if (nd->isTip()) {
                TipData* t = nd->getTipData();
                tl.calcTipTransitionMatrices(s, t->getTransposedPMatrices(s), t->getStateListPos()[s], nd->getEdgeLen());
            } else {
                tl.calcTransitionMatrices(s, nd->getInternalData()->getPMatrices(s), nd->getEdgeLen());
            }
        }
    };
    oursFull.timed = [&] {
        tl.setLikelihoodRoot(nullptr);
        oursFull.lnL = tl.calcLnL(tree);
    };
    // The moved root: from the state after a full evaluation (every array
    // looking away from the subroot), the arrays along the path are missing.
    TreeNode* deepest = topo.path.back();
    oursMoved.before = [&] {
        for (std::size_t i = 1; i < topo.path.size(); ++i) {
            CondLikelihoodShPtr& slot = topo.path[i]->getInternalData()->parentalSlot();
            if (slot) {
                tl.getCLAPool()->returnCondLikelihood(slot);
                slot.reset();
            }
        }
        tl.setLikelihoodRoot(deepest);
    };
    oursMoved.timed = [&] { oursMoved.lnL = tl.calcLnL(tree); };
    TreeNode* v = topo.local;
    const double vLen = v->getEdgeLen();
    unsigned flip = 0;
    const std::function<void()> changeEdge = [&] { v->setEdgeLen(++flip % 2 ? vLen * 1.25 : vLen); };
    oursLocal.before = [&] {
        tl.setLikelihoodRoot(v);
        tl.invalidateAwayFromNode(*v);
        tl.cacheNodeCLAs(v, nullptr);
    };
    oursLocal.timed = [&] { oursLocal.lnL = tl.calcLnL(tree); };
    oursLocal.after = [&] {
        tl.discardCachedCLAsAwayFromNode(v);
        tl.discardNodeCachedCLAs(v, nullptr);
    };

#ifdef VELMORA_HAVE_BEAGLE
    Side bMatrices, bFull, bFullScaled, bLocal, bMoved;
    std::vector<BeagleOperation> fullOps, fullOpsScaled, movedOps, localOps;
    for (auto it = topo.internals.rbegin(); it != topo.internals.rend(); ++it) {
        fullOps.push_back(beagle.operation(*it, (*it)->getParent()));
        fullOpsScaled.push_back(scaled.operation(*it, (*it)->getParent()));
    }
    for (std::size_t i = 1; i < topo.path.size(); ++i)
        movedOps.push_back(beagle.operation(topo.path[i - 1], topo.path[i]));
    movedOps.push_back(beagle.operation(deepest, deepest->getParent()));
    localOps.push_back(beagle.operation(v->getParent(), v));
    localOps.push_back(beagle.operation(v, v->getParent()));
    bMatrices.timed = [&] { beagle.updateMatrices(topo.nodes); };
    bFull.timed = [&] {
        beagle.updateMatrices(topo.nodes);
        beagle.updatePartials(fullOps);
        bFull.lnL = beagle.edgeLnL(topo.subroot);
    };
    bFullScaled.timed = [&] {
        scaled.updateMatrices(topo.nodes);
        scaled.updatePartials(fullOpsScaled);
        bFullScaled.lnL = scaled.edgeLnL(topo.subroot);
    };
    bMoved.timed = [&] {
        beagle.updatePartials(movedOps);
        bMoved.lnL = beagle.edgeLnL(deepest);
    };
    bLocal.timed = [&] {
        beagle.updateMatrices({v});
        beagle.updatePartials(localOps);
        bLocal.lnL = beagle.edgeLnL(v);
    };
    Side* pbMatrices = &bMatrices;
    Side* pbFull = &bFull;
    Side* pbFullScaled = &bFullScaled;
    Side* pbMoved = &bMoved;
    Side* pbLocal = &bLocal;
#else
    Side *pbMatrices = nullptr, *pbFull = nullptr, *pbFullScaled = nullptr, *pbMoved = nullptr, *pbLocal = nullptr;
#endif

    std::vector<KernelVariant> variants = {LikelihoodKernels::bestVariant()};
    if (variants[0] != KernelVariant::Sse2 && LikelihoodKernels::canRun(KernelVariant::Sse2))
        variants.push_back(KernelVariant::Sse2);
    double firstLnL = 0.0;
    for (KernelVariant kv : variants) {
        LikelihoodKernels::setVariant(kv);
        std::vector<Row> rows;
        rows.push_back({"transition matrices", paired(c.trials, nullptr, oursMatrices, pbMatrices)});
        rows.push_back({"full evaluation", paired(c.trials, nullptr, oursFull, pbFull)});
        if (haveBeagle)
            rows.push_back({"full, BEAGLE rescaling every array", paired(c.trials, nullptr, oursFull, pbFullScaled)});
        // The moved root leaves the arrays along its path, which the local
        // stage (an edge on that path) needs on both sides.
        rows.push_back({"moved root (" + std::to_string(topo.path.size() - 1) + " arrays + root's)",
                        paired(c.trials, nullptr, oursMoved, pbMoved)});
        const Figures local = paired(c.trials, changeEdge, oursLocal, pbLocal);
        rows.push_back({"local, one edge changed", local});
        v->setEdgeLen(vLen);
        std::printf(" kernels %s:\n", LikelihoodKernels::variantName(kv));
        printRows(rows, haveBeagle);
        std::printf("  local evaluation %.1f x cheaper than a full one (medians)\n",
                    median(rows[1].f.ours) / median(local.ours));
        if (kv == variants[0])
            firstLnL = oursFull.lnL;
        else if (oursFull.lnL != firstLnL)
            ok = false, std::printf("  ** the variants' log-likelihoods differ **\n");
#ifdef VELMORA_HAVE_BEAGLE
        ok = agree("full", oursFull.lnL, bFull.lnL) && ok;
        ok = agree("full scaled", oursFull.lnL, bFullScaled.lnL) && ok;
        ok = agree("local", oursLocal.lnL, bLocal.lnL) && ok;
        ok = agree("moved root", oursMoved.lnL, bMoved.lnL) && ok;
#else
        std::printf("  lnL %.10f\n", oursFull.lnL);
#endif
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<Case> cases;
    if (argc == 1) {
        // The last case's arrays fit in a few megabytes of cache: its full
        // evaluation shows the kernels rather than the memory bandwidth.
        cases = {{50, 5000, 4, 4, 101, 1}, {20, 500, 61, 4, 31, 1}, {50, 5000, 2, 4, 101, 1}, {50, 1000, 4, 4, 101, 1}};
    } else if (argc == 7) {
        Case c;
        unsigned* f[] = {&c.taxa, &c.sites, &c.states, &c.rates, &c.trials, &c.seed};
        for (int i = 0; i < 6; ++i)
            *f[i] = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        if (c.taxa < 4 || c.sites == 0 || c.rates == 0 || c.trials == 0) {
            std::fprintf(stderr, "bench_likelihood: taxa >= 4, sites, rate categories and trials > 0\n");
            return 2;
        }
        cases.push_back(c);
    } else {
        std::fprintf(stderr, "usage: bench_likelihood [taxa sites states(2|4|61) rate-categories trials seed]\n");
        return 2;
    }
    bool ok = true;
    try {
        for (const Case& c : cases)
            ok = runCase(c) && ok;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_likelihood: %s\n", e.what());
        return 1;
    }
    return ok ? 0 : 1;
}
