/*
 * Draws edge lengths, and computes the log density of a tree's edge lengths, under a gamma prior
 * on their sum and a Dirichlet prior on their proportions. The constructor vets the four
 * parameters and nothing changes them later, so the other methods use them unchecked. sample
 * builds its two distributions on demand and keeps them between calls, whereas getLnPDF works from
 * the formulas and touches neither. Draws take random numbers from the generator that lot points
 * at: the object's own, or one installed with setLot, which the object does not own and which must
 * outlive its use here.
 */
#include "mcmc/TreeLengthDistribution.hpp"

#include "models/XLikelihood.hpp"
#include "probdist/DescriptionFormat.hpp"
#include "probdist/DirichletDistribution.hpp"
#include "probdist/GammaDistribution.hpp"
#include "probdist/ProbabilityDistribution.hpp"
#include "probdist/DistributionFunctions.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"

#include <cmath>
#include <cstdio>
#include <string>

namespace velmora {

TreeLengthDistribution::TreeLengthDistribution() : TreeLengthDistribution(1.0, 0.1, 1.0, 1.0) {}

TreeLengthDistribution::TreeLengthDistribution(double alphaT_, double betaT_, double alpha_, double c_)
    : alphaT(alphaT_), betaT(betaT_), alpha(alpha_), c(c_), lot(&myLot), numInternals(0), numExternals(0)
{
    // Outside these the density and the draws are NaN or all zero. XLikelihood,
    // not XProbDist: this module's own translator shows it even without _Kindrel.
    const double params[] = {alphaT, betaT, alpha, c, alpha * c, 1.0 / betaT};
    // The products are tested too because finite parameters can still give a bad one: alpha =
    // 1e200 and c = 1e200 each pass, but alpha * c overflows to infinity. Writing the test as !(x
    // > 0.0 ...) also refuses NaN.
    for (double x : params) {
        if (!(x > 0.0 && std::isfinite(x))) {
            throw XLikelihood(formatDescription("the parameters of TreeLengthDistribution (alphaT, betaT, alpha, c) must "
                                                "be positive and finite (as must alpha * c and 1/betaT), but they "
                                                "are (%g, %g, %g, %g)",
                                                alphaT, betaT, alpha, c));
        }
    }
}

// A copy gets a new clock-seeded generator and no cached distributions; it keeps
// borrowing the source's outside generator, if the source has one installed.
TreeLengthDistribution::TreeLengthDistribution(const TreeLengthDistribution& other)
    : alphaT(other.alphaT), betaT(other.betaT), alpha(other.alpha), c(other.c),
      lot(other.lot == &other.myLot ? &myLot : other.lot), numInternals(0), numExternals(0)
{
}

TreeLengthDistribution::~TreeLengthDistribution() {}

void TreeLengthDistribution::setLot(Lot* g)
{
    if (!g)
        throw XProbDist(kNullLotMessage);
    lot = g;
}

void TreeLengthDistribution::resetLot()
{
    lot = &myLot;
}

void TreeLengthDistribution::setSeed(unsigned s)
{
    // Seeds only the object's own generator, so it has no effect on draws while an outside
    // generator is installed.
    myLot.setSeed(s);
}

std::string TreeLengthDistribution::getDistName() const
{
    return "TreeLengthDistribution";
}

std::string TreeLengthDistribution::getDistDescription() const
{
    // Sized to fit: a large parameter prints hundreds of digits in fixed notation.
    return formatDescription("TreeLengthDistribution(%#.5f,%#.5f,%#.5f,%#.5f)", alphaT, betaT, alpha, c);
}

std::vector<double> TreeLengthDistribution::sample(unsigned nExternal, unsigned nInternal)
{
    // The parameters are fixed at construction, so the two edge counts alone decide whether the
    // cached distributions still fit.
    if (nExternal != numExternals || nInternal != numInternals || !treeLenDist || !edgeLenDist) {
        std::vector<double> params(static_cast<std::size_t>(nExternal) + nInternal, alpha);
        // External edges come first, then internal ones, and the returned lengths keep that order:
        // 3 external and 2 internal edges with alpha = 1 and c = 0.5 give 1, 1, 1, 0.5, 0.5.
        for (std::size_t i = nExternal; i < params.size(); ++i)
            params[i] = alpha * c;
        // betaT is a rate, as in getLnPDF, and is inverted here into a scale: the defaults 1.0 and
        // 0.1 give scale 10 and a mean tree length of 10.
        treeLenDist.reset(new GammaDistribution(alphaT, 1.0 / betaT));
        edgeLenDist.reset(new DirichletDistribution(params));
        numExternals = nExternal;
        numInternals = nInternal;
    }
    // Done on each call, since setLot or resetLot may have switched generators after the
    // distributions were cached.
    treeLenDist->setLot(lot);
    edgeLenDist->setLot(lot);
    const double T = treeLenDist->sample();
    std::vector<double> v = edgeLenDist->sample();
    for (double& x : v)
        x *= T;
    return v;
}

double TreeLengthDistribution::getLnPDF(boost::shared_ptr<Tree> t) const
{
    if (!t)
        throw XLikelihood("TreeLengthDistribution::getLnPDF needs a tree, but none was given");
    double T = 0.0, sext = 0.0, sint = 0.0;
    unsigned next = 0, nint = 0;
    const double alphaInt = alpha * c;
    TreeNode* nd = t->getFirstPreorder();
    // The first node in preorder is the root, which has no edge of its own to count.
    if (nd)
        nd = nd->getNextPreorder();
    for (; nd; nd = nd->getNextPreorder()) {
        const double len = nd->getEdgeLen();
        T += len;
        // The subroot's edge leads to the root, so it counts as external: a four-taxon tree rooted
        // at a tip has 3 other tips plus the subroot, giving 4 external edges and 1 internal.
        if (nd->isTip() || nd->isSubroot()) {
            ++next;
            sext += (alpha - 1.0) * std::log(len);
        } else {
            ++nint;
            sint += (alphaInt - 1.0) * std::log(len);
        }
    }
    // An empty tree has no edges; unset edge lengths (the largest double) sum to infinity.
    if (!(T > 0.0 && std::isfinite(T)))
        throw XLikelihood("TreeLengthDistribution::getLnPDF needs a tree with edges whose lengths are set, but the "
                          "edge lengths sum to " + std::to_string(T));
    const double A = next * alpha + nint * alphaInt;
    const double lnT = std::log(T);
    const double lnGammaPart = alphaT * std::log(betaT) - lnGamma(alphaT) - betaT * T + (alphaT - 1.0) * lnT;
    // sext and sint use raw lengths, not proportions. For n edges, dividing each length by T
    // contributes T^(n - A), and the change of variables from T and proportions to lengths
    // contributes T^(1 - n); together they leave T^(1 - A), the last term here.
    double lnDirichletPart = lnGamma(A) + sext + sint + (1.0 - A) * lnT;
    // Leave out the lnGamma of a class with no edges (its parameter may be unusable).
    if (next > 0)
        lnDirichletPart -= next * lnGamma(alpha);
    if (nint > 0)
        lnDirichletPart -= nint * lnGamma(alphaInt);
    return lnGammaPart + lnDirichletPart;
}

double TreeLengthDistribution::getRelativeLnPDF(boost::shared_ptr<Tree> t) const
{
    return getLnPDF(t);
}

TreeLengthDistribution* TreeLengthDistribution::clone() const
{
    return new TreeLengthDistribution(*this);
}

TreeLengthDistribution* TreeLengthDistribution::cloneAndSetLot(Lot* g) const
{
    TreeLengthDistribution* d = new TreeLengthDistribution(*this);
    try {
        // setLot throws on a null generator, and the copy is still a raw pointer at that point, so
        // it must be deleted here or it would leak. On success the caller owns it.
        d->setLot(g);
    } catch (...) {
        delete d;
        throw;
    }
    return d;
}

} // namespace velmora
