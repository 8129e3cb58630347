// The arithmetic of the tree likelihood: transition matrices, the kernels
// over whole arrays, one array computed from its neighbours, and the harvest
// across the likelihood root's edge.

#include "likelihood/EdgeWalk.hpp"
#include "likelihood/LikelihoodKernels.hpp"
#include "likelihood/TreeLikelihood.hpp"

#include "models/ModelFormat.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/ProbabilityDistribution.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"

#include <cmath>

namespace velmora {

// ---- dimensions --------------------------------------------------------------

std::size_t TreeLikelihood::subsetOffset(unsigned s) const
{
    std::size_t off = 0;
    for (unsigned i = 0; i < s; ++i)
        off += static_cast<std::size_t>(rateMeans[i].size()) * (subsetFirstPattern[i + 1] - subsetFirstPattern[i]) *
               partitionModel->getNumStatesVect()[i];
    return off;
}

// ---- transition matrices ---------------------------------------------------------

namespace {

// Whether every one of the n doubles at p is finite: x - x is 0 for a finite
// x and NaN otherwise, summed in four independent sums without a branch.
bool allFinite(const double* p, unsigned n)
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    unsigned i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += p[i] - p[i];
        s1 += p[i + 1] - p[i + 1];
        s2 += p[i + 2] - p[i + 2];
        s3 += p[i + 3] - p[i + 3];
    }
    for (; i < n; ++i)
        s0 += p[i] - p[i];
    return (s0 + s1) + (s2 + s3) == 0.0;
}

} // namespace

void TreeLikelihood::calcTransitionMatrices(unsigned s, double*** P, double t)
{
    if (!P)
        return;
    const std::vector<double>& means = rateMeans[s];
    const unsigned R = static_cast<unsigned>(means.size());
    const double rho = partitionModel->getSubsetRelRate(s);
    lengthScratch.resize(R);
    for (unsigned r = 0; r < R; ++r) {
        double len = t * rho * means[r];
        // An unset edge length (the largest double) times a rate above 1 is
        // infinite; the matrix of the largest finite length is the one meant.
        if (!std::isfinite(len) && !std::isnan(len))
            len = len > 0 ? DBL_MAX : 0.0;
        lengthScratch[r] = len;
    }
    // By reference: a copy of the shared pointer costs two atomic operations per edge.
    const std::vector<ModelShPtr>& models = partitionModel->getModelsVect();
    if (s >= models.size())
        partitionModel->getModel(s); // raises: there is no such subset
    const Model& model = *models[s];
    model.calcPMatrices(P, lengthScratch.data(), R);
    const unsigned nn = model.getNStates() * model.getNStates();
    for (unsigned r = 0; r < R; ++r) {
        if (!allFinite(P[r][0], nn))
            throw XLikelihood(modelFormat("The transition probabilities of subset %u for edge length %g (rate "
                                          "category %u) are not finite",
                                          s + 1, t, r + 1));
    }
}

void TreeLikelihood::calcTipTransitionMatrices(unsigned s, double*** T, const std::vector<unsigned>& positions,
                                               double t)
{
    if (!T)
        return;
    calcTransitionMatrices(s, T, t);
    const unsigned R = static_cast<unsigned>(rateMeans[s].size());
    const unsigned n = partitionModel->getNumStatesVect()[s];
    const StateList& list = stateList[s];
    for (unsigned r = 0; r < R; ++r) {
        double* m = T[r][0];
        for (unsigned x = 0; x < n; ++x)
            for (unsigned y = x + 1; y < n; ++y)
                std::swap(m[x * n + y], m[y * n + x]);
        double* missing = m + static_cast<std::size_t>(n) * n;
        for (unsigned x = 0; x < n; ++x)
            missing[x] = 1.0;
        for (std::size_t k = 0; k < positions.size(); ++k) {
            double* row = m + (n + 1 + k) * n;
            const unsigned pos = positions[k];
            const int count = pos < list.size() ? list[pos] : -1;
            if (count < 0 || pos + static_cast<std::size_t>(count) >= list.size())
                throw XLikelihood(modelFormat("An ambiguity code of subset %u has no entry in its state list", s + 1));
            bool any = false;
            for (unsigned x = 0; x < n; ++x)
                row[x] = 0.0;
            for (int c = 0; c < count; ++c) {
                const int a = list[pos + 1 + c];
                if (a < 0 || a >= static_cast<int>(n))
                    continue; // a gap among the members adds nothing
                const double* member = m + static_cast<std::size_t>(a) * n;
                for (unsigned x = 0; x < n; ++x)
                    row[x] += member[x];
                any = true;
            }
            if (!any)
                for (unsigned x = 0; x < n; ++x)
                    row[x] = 1.0;
        }
    }
}

void TreeLikelihood::calcSimTipMatrices(unsigned s, TipData* tip, double t)
{
    double*** T = tip ? tip->getTransposedPMatrices(s) : nullptr;
    if (!T)
        return;
    calcTransitionMatrices(s, T, t);
    const unsigned R = static_cast<unsigned>(rateMeans[s].size());
    const unsigned n = partitionModel->getNumStatesVect()[s];
    for (unsigned r = 0; r < R; ++r) {
        double* m = T[r][0];
        for (unsigned x = 0; x < n; ++x)
            for (unsigned y = x + 1; y < n; ++y)
                std::swap(m[x * n + y], m[y * n + x]);
    }
}

// ---- kernels over whole arrays --------------------------------------------------

#define VELMORA_FOR_EACH_BLOCK(body)                                                                           \
    do {                                                                                                       \
        const unsigned nSubsets_ = static_cast<unsigned>(rateMeans.size());                                    \
        const std::vector<unsigned>& states_ = partitionModel->getNumStatesVect();                             \
        std::size_t off = 0;                                                                                   \
        for (unsigned s = 0; s < nSubsets_; ++s) {                                                             \
            const KernelBlock b = {static_cast<unsigned>(rateMeans[s].size()),                                 \
                                   subsetFirstPattern[s + 1] - subsetFirstPattern[s], states_[s]};             \
            if (b.rates && b.patterns && b.states) {                                                           \
                body;                                                                                          \
            }                                                                                                  \
            off += static_cast<std::size_t>(b.rates) * b.patterns * b.states;                                  \
        }                                                                                                      \
    } while (0)

void TreeLikelihood::calcCLATwoTips(CondLikelihood& D, const TipData& tip1, const TipData& tip2)
{
    VELMORA_FOR_EACH_BLOCK(LikelihoodKernels::twoTips(D.getCLA() + off, tip1.getTransposedPMatrices(s),
                                                      tip1.getStateCodes()[s].data(), tip2.getTransposedPMatrices(s),
                                                      tip2.getStateCodes()[s].data(), b));
    underflowCorrector.resetCLA(D);
}

void TreeLikelihood::calcCLAOneTip(CondLikelihood& D, const TipData& tip, const InternalData& data,
                                   const CondLikelihood& A)
{
    VELMORA_FOR_EACH_BLOCK(LikelihoodKernels::oneTip(D.getCLA() + off, tip.getTransposedPMatrices(s),
                                                     tip.getStateCodes()[s].data(), data.getPMatrices(s),
                                                     A.getCLA() + off, b));
    underflowCorrector.correct(D, A, A, patternCounts, false);
}

void TreeLikelihood::calcCLANoTips(CondLikelihood& D, const InternalData& data1, const CondLikelihood& A,
                                   const InternalData& data2, const CondLikelihood& B)
{
    VELMORA_FOR_EACH_BLOCK(LikelihoodKernels::noTips(D.getCLA() + off, data1.getPMatrices(s), A.getCLA() + off,
                                                     data2.getPMatrices(s), B.getCLA() + off, b));
    underflowCorrector.correct(D, A, B, patternCounts, false);
}

void TreeLikelihood::conditionOnTipChild(CondLikelihood& D, const TipData& tip)
{
    VELMORA_FOR_EACH_BLOCK(LikelihoodKernels::conditionOnTip(D.getCLA() + off, tip.getTransposedPMatrices(s),
                                                             tip.getStateCodes()[s].data(), b));
    underflowCorrector.correct(D, D, D, patternCounts, true);
}

void TreeLikelihood::conditionOnInternalChild(CondLikelihood& D, const InternalData& data, const CondLikelihood& A)
{
    VELMORA_FOR_EACH_BLOCK(LikelihoodKernels::conditionOnInternal(D.getCLA() + off, data.getPMatrices(s),
                                                                  A.getCLA() + off, b));
    underflowCorrector.correct(D, D, A, patternCounts, true);
}

#undef VELMORA_FOR_EACH_BLOCK

// ---- one array ---------------------------------------------------------------------

namespace {

// One neighbour's contribution: a tip (its transposed matrices and codes) or
// an internal node's matrices with the array behind it.
struct Contribution {
    const TipData* tip;
    const InternalData* data;
    const CondLikelihood* cla;
};

} // namespace

void TreeLikelihood::refreshCLA(TreeNode* node, TreeNode* neighbour)
{
    if (node->isTip())
        return;
    CondLikelihoodShPtr Dptr = getCLAForEdge(node, neighbour);
    // An array whose computation fails must not stay in its slot, where it
    // would pass for valid at the next evaluation.
    try {
        CondLikelihood& D = *Dptr;
        const unsigned nSubsets = static_cast<unsigned>(rateMeans.size());

        nodeScratch.clear();
        TreeNode* parent = node->getParent();
        if (neighbour != parent && parent)
            nodeScratch.push_back(parent);
        for (TreeNode* c = node->getLeftChild(); c; c = c->getRightSib())
            if (c != neighbour)
                nodeScratch.push_back(c);

        auto contributionOf = [&](TreeNode* m) -> Contribution {
            Contribution k = {nullptr, nullptr, nullptr};
            const bool isParent = m == parent;
            const double t = isParent ? node->getEdgeLen() : m->getEdgeLen();
            if (m->isTip()) {
                TipData* tip = m->getTipData();
                if (!tip)
                    throw XLikelihood("calcLnL: a tip has no likelihood data; call prepareForLikelihood(tree) first");
                for (unsigned s = 0; s < nSubsets; ++s)
                    calcTipTransitionMatrices(s, tip->getTransposedPMatrices(s), tip->getStateListPos()[s], t);
                k.tip = tip;
                return k;
            }
            InternalData* data = m->getInternalData();
            for (unsigned s = 0; s < nSubsets; ++s)
                calcTransitionMatrices(s, data->getPMatrices(s), t);
            k.data = data;
            // For the parent: node's parental array; for a child: its filial array.
            CondLikelihoodShPtr behind = getExistingCLAForEdge(m, node);
            if (!behind)
                throw XLikelihood("calcLnL: an array needed for the evaluation is missing");
            k.cla = behind.get();
            return k;
        };

        if (nodeScratch.size() < 2)
            throw XLikelihood("calcLnL: every internal node needs at least two neighbours besides the one it looks away "
                              "from");
        const Contribution k1 = contributionOf(nodeScratch[0]);
        const Contribution k2 = contributionOf(nodeScratch[1]);
        if (k1.tip && k2.tip)
            calcCLATwoTips(D, *k1.tip, *k2.tip);
        else if (k1.tip)
            calcCLAOneTip(D, *k1.tip, *k2.data, *k2.cla);
        else if (k2.tip)
            calcCLAOneTip(D, *k2.tip, *k1.data, *k1.cla);
        else
            calcCLANoTips(D, *k1.data, *k1.cla, *k2.data, *k2.cla);
        for (std::size_t i = 2; i < nodeScratch.size(); ++i) {
            const Contribution k = contributionOf(nodeScratch[i]);
            if (k.tip)
                conditionOnTipChild(D, *k.tip);
            else
                conditionOnInternalChild(D, *k.data, *k.cla);
        }
    } catch (...) {
        CondLikelihoodShPtr* slot = EdgeSlots::forEdge(node, neighbour);
        if (slot && *slot == Dptr)
            EdgeSlots::give(*claPool, slot);
        throw;
    }
}

// ---- harvest -------------------------------------------------------------------------

namespace {

// s + w[0] v[0] + w[1] v[1] + .., added in that order.
// Kept out of line: inlined into the harvest, the sum lived in memory.
__attribute__((noinline)) double addWeighted(double s, const double* w, const double* v, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        s += w[i] * v[i];
    return s;
}

// site[q] := ln H[q] - (f[q] + g[q]) (the exponents of the two arrays, either
// may be absent), or the log zero for a pattern impossible under the model;
// answers whether one was. Patterns without invariable sites, as the
// harvest's general loop has them.
__attribute__((noinline)) bool patternLnLs(double* site, const double* H, const int* f, const int* g, unsigned Q,
                                           unsigned first, double lnZero)
{
    bool impossible = false;
    for (unsigned q = 0; q < Q; ++q) {
        double M = f ? static_cast<double>(f[q]) : 0.0;
        if (g)
            M += static_cast<double>(g[q]);
        const double L = H[q];
        if (L > 0.0 && std::isfinite(L)) {
            site[q] = std::log(L) - M;
        } else if (std::isnan(L)) {
            throw XLikelihood(modelFormat("calcLnL: the likelihood of pattern %u is not a number", first + q));
        } else {
            site[q] = lnZero;
            impossible = true;
        }
    }
    return impossible;
}

} // namespace

double TreeLikelihood::harvestEdgeLnL(TreeNode* root, boost::shared_ptr<Tree> tree)
{
    TreeNode* parent = root->getParent();
    refreshCLA(root, parent);
    if (tree->isRooted())
        return harvestLnLFromRootCLA(root);
    return harvestLnLFromInternalEdge(root, parent);
}

double TreeLikelihood::harvestLnLFromRootCLA(TreeNode* node)
{
    return harvestLnLFromInternalEdge(node, nullptr);
}

// With neighbour null, the rooted harvest (frequencies only); with the root
// tip, the tip's rows; otherwise across the internal edge (node, neighbour).
double TreeLikelihood::harvestLnLFromInternalEdge(TreeNode* node, TreeNode* neighbour)
{
    if (storeSiteLikes) {
        siteLikes.clear();
        siteUF.clear();
    }
    const unsigned nSubsets = static_cast<unsigned>(rateMeans.size());
    const std::vector<unsigned>& states = partitionModel->getNumStatesVect();
    CondLikelihoodShPtr Fptr = getExistingCLAForEdge(node, neighbour ? neighbour : node->getParent());
    if (!Fptr)
        throw XLikelihood("calcLnL: the likelihood root's array is missing");
    const CondLikelihood& F = *Fptr;
    const bool tipNeighbour = neighbour && neighbour->isTip();
    const TipData* tip = tipNeighbour ? neighbour->getTipData() : nullptr;
    if (tipNeighbour && !tip)
        throw XLikelihood("calcLnL: the root tip has no likelihood data; call prepareForLikelihood(tree) first");
    CondLikelihoodShPtr Gptr;
    InternalData* ndata = nullptr;
    if (neighbour && !tipNeighbour) {
        Gptr = getExistingCLAForEdge(neighbour, node);
        ndata = neighbour->getInternalData();
        if (!Gptr || !ndata)
            throw XLikelihood("calcLnL: an array needed for the evaluation is missing");
    }
    const double t = node->getEdgeLen();
    const double J = underflowCorrector.getCorrectToValue();
    // The exponents of the two arrays (as getCorrection gives them), read in place.
    const unsigned nPatterns = subsetFirstPattern.empty() ? 0 : subsetFirstPattern.back();
    const bool corrected = underflowCorrector.isOn();
    const int* fUF = corrected && F.getTotalPatterns() >= nPatterns ? F.getUF() : nullptr;
    const int* gUF = corrected && Gptr && Gptr->getTotalPatterns() >= nPatterns ? Gptr->getUF() : nullptr;
    const double lnZero = getEffectiveLnZero();

    const bool storing = storeSiteLikes;
    double lnL = 0.0;
    bool zero = false;
    // The groups of constantStates are read in pattern order: the one of
    // pattern cursorPattern starts at cursor. Subsets without invariable
    // sites skip theirs unread.
    unsigned cursor = 0, cursorPattern = 0;
    std::size_t off = 0;
    for (unsigned s = 0; s < nSubsets; ++s) {
        const unsigned R = static_cast<unsigned>(rateMeans[s].size());
        const unsigned Q = subsetFirstPattern[s + 1] - subsetFirstPattern[s];
        const unsigned n = states[s];
        const std::size_t blockLen = static_cast<std::size_t>(R) * Q * n;
        const unsigned first = subsetFirstPattern[s];
        ModelShPtr model = partitionModel->getModel(s);
        const std::vector<double>& pi = model->getStateFreqs();
        const std::vector<double>& p = rateProbs[s];
        const bool pinvarModel = model->isPinvarModel();
        const double pinv = pinvarModel ? model->getPinvar() : 0.0;

        // H per pattern, summed over the rates by the harvest kernels; then
        // the patterns' log-likelihoods, and only then their weighted sum
        // (in pattern order), so that the logarithms do not wait on the sum.
        if (harvestScratch.size() < 2 * static_cast<std::size_t>(Q))
            harvestScratch.resize(2 * static_cast<std::size_t>(Q));
        double* H = harvestScratch.data();
        double* siteLnL = H + Q;
        // The kernels write every H[q]; a block without rates or states has none.
        if (!(R && Q && n))
            std::fill(H, H + Q, 0.0);
        const double* Fb = F.getCLA() + off;
        const KernelBlock b = {R, Q, n};
        if (R && Q && n) {
            if (tipNeighbour) {
                double*** T = tip->getTransposedPMatrices(s);
                calcTipTransitionMatrices(s, T, tip->getStateListPos()[s], t);
                LikelihoodKernels::harvestTip(H, Fb, pi.data(), T, tip->getStateCodes()[s].data(), p.data(), b);
            } else if (ndata) {
                double*** P = ndata->getPMatrices(s);
                calcTransitionMatrices(s, P, t);
                LikelihoodKernels::harvestEdge(H, Fb, pi.data(), P, Gptr->getCLA() + off, p.data(), b);
            } else {
                LikelihoodKernels::harvestRoot(H, Fb, pi.data(), p.data(), b);
            }
        }

        if (pinvarModel)
            for (; cursorPattern < first; ++cursorPattern)
                cursor += 1 + (cursor < constantStates.size() ? constantStates[cursor] : 0);
        if (!pinvarModel && !storing) {
            if (patternLnLs(siteLnL, H, fUF ? fUF + first : nullptr, gUF ? gUF + first : nullptr, Q, first, lnZero))
                zero = true;
        } else {
            for (unsigned q = 0; q < Q; ++q) {
                const unsigned g = first + q;
                double M = fUF ? static_cast<double>(fUF[g]) : 0.0;
                if (gUF)
                    M += static_cast<double>(gUF[g]);
                double L;
                if (!pinvarModel) {
                    L = H[q];
                } else {
                    const unsigned k = cursor < constantStates.size() ? constantStates[cursor] : 0;
                    const unsigned groupAt = cursor + 1;
                    cursor += 1 + k;
                    ++cursorPattern;
                    double d = 0.0;
                    for (unsigned i = 0; i < k && groupAt + i < constantStates.size(); ++i) {
                        const unsigned x = constantStates[groupAt + i];
                        if (x < pi.size())
                            d += pi[x];
                    }
                    if (k == 0 || !(d > 0.0)) {
                        L = (1.0 - pinv) * H[q];
                    } else if (M == 0.0) {
                        L = (1.0 - pinv) * H[q] + pinv * d;
                    } else {
                        const double a = std::floor(std::log(J / d));
                        if (M > a) {
                            L = (1.0 - pinv) * H[q] * std::exp(a - M) + pinv * d * std::exp(a);
                            M = a;
                        } else {
                            L = (1.0 - pinv) * H[q] + pinv * d * std::exp(M);
                        }
                    }
                }
                double site;
                if (L > 0.0 && std::isfinite(L)) {
                    site = std::log(L) - M;
                } else if (std::isnan(L)) {
                    throw XLikelihood(modelFormat("calcLnL: the likelihood of pattern %u is not a number", g));
                } else {
                    // Data impossible under the model (or beyond the range of a
                    // double): the effective log of zero, never -inf or NaN.
                    site = lnZero;
                    zero = true;
                }
                if (storing) {
                    siteLikes.push_back(site);
                    siteUF.push_back(M);
                }
                siteLnL[q] = site;
            }
        }
        // Once a pattern is impossible the sum is the log zero, whatever it holds.
        if (!zero)
            lnL = addWeighted(lnL, patternCounts.data() + first, siteLnL, Q);
        off += blockLen;
    }
    // Every pattern's value is finite, so the sum is never NaN.
    if (zero || !(lnL > lnZero))
        return lnZero;
    return lnL;
}

} // namespace velmora
