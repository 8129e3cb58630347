#include "mcmc/PolytomyTopoPriorCalculator.hpp"

#include "models/XLikelihood.hpp"
#include "probdist/Lot.hpp"
#include "trees/Tree.hpp"

#include <cfloat>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>

namespace velmora {

namespace {

// ln(count) stays below about 2e5 for kMaxTaxa taxa, so every scaling exponent
// (ln(count) / L) fits an int with room to spare.
const double kMinLnScalingFactor = 1e-3;
const unsigned kMaxTaxa = 20000u;

// ln(sum exp(v[i])) for i >= first, relative to the largest term so that very
// negative terms (hundreds of taxa) neither underflow to ln 0 nor lose digits.
double logSumExp(const std::vector<double>& v, std::size_t first)
{
    double mx = -std::numeric_limits<double>::infinity();
    for (std::size_t i = first; i < v.size(); ++i)
        if (v[i] > mx)
            mx = v[i];
    if (std::isinf(mx))
        return mx;
    double s = 0.0;
    for (std::size_t i = first; i < v.size(); ++i)
        s += std::exp(v[i] - mx);
    return mx + std::log(s);
}

} // namespace

PolytomyTopoPriorCalculator::PolytomyTopoPriorCalculator()
    : ntax(4), rooted(false), resClassPrior(true), C(1.0), topoPriorDirty(true), countsDirty(true),
      lnScalingFactor(10.0), lnTotalCount(0.0)
{
}

PolytomyTopoPriorCalculator::~PolytomyTopoPriorCalculator() {}

void PolytomyTopoPriorCalculator::setNTax(unsigned n)
{
    if (n != ntax) {
        ntax = n;
        topoPriorDirty = true;
        countsDirty = true;
    }
}

void PolytomyTopoPriorCalculator::chooseRooted()
{
    if (!rooted) {
        rooted = true;
        topoPriorDirty = true;
        countsDirty = true;
    }
}

void PolytomyTopoPriorCalculator::chooseUnrooted()
{
    if (rooted) {
        rooted = false;
        topoPriorDirty = true;
        countsDirty = true;
    }
}

void PolytomyTopoPriorCalculator::chooseResolutionClassPrior()
{
    if (!resClassPrior) {
        resClassPrior = true;
        topoPriorDirty = true;
    }
}

void PolytomyTopoPriorCalculator::choosePolytomyPrior()
{
    if (resClassPrior) {
        resClassPrior = false;
        topoPriorDirty = true;
    }
}

void PolytomyTopoPriorCalculator::setC(double x)
{
    // C = 0 is the limit that allows only fully resolved trees; a negative or
    // NaN ratio has no logarithm and an infinite one makes every class infinite,
    // either of which would fill the prior with NaN.
    if (!(x >= 0.0 && std::isfinite(x))) {
        std::ostringstream s;
        s << "the resolution class prior ratio C must be finite and 0 or more, but " << x << " was given";
        throw XLikelihood(s.str());
    }
    if (x != C) {
        C = x;
        topoPriorDirty = true;
    }
}

void PolytomyTopoPriorCalculator::setLnScalingFactor(double x)
{
    // With L <= 0 the scaling exponent is infinite, and with a tiny L the
    // exponents (about ln(count) / L) overflow their int; with e^(2L) beyond the
    // double range the products overflow before they can be scaled.
    if (!(x >= kMinLnScalingFactor && x <= 0.5 * std::log(DBL_MAX))) {
        std::ostringstream s;
        s << "the log scaling factor must lie in [" << kMinLnScalingFactor << ", " << 0.5 * std::log(DBL_MAX)
          << "], but " << x << " was given";
        throw XLikelihood(s.str());
    }
    if (x != lnScalingFactor) {
        lnScalingFactor = x;
        topoPriorDirty = true;
        countsDirty = true;
    }
}

unsigned PolytomyTopoPriorCalculator::maxInternals() const
{
    // Fewer taxa than this leave no resolution class at all (and M would wrap).
    const unsigned least = rooted ? 2u : 3u;
    if (ntax < least) {
        std::ostringstream s;
        s << "topology priors need at least " << least << (rooted ? " taxa for rooted" : " taxa for unrooted")
          << " trees, but the number of taxa is " << ntax;
        throw XLikelihood(s.str());
    }
    // The counts take time quadratic in the number of taxa (about 8 s for 20000
    // taxa, and the resolution-class prior rebuilds them on every query), so a
    // much larger value would keep the caller waiting for minutes or hours.
    const unsigned most = kMaxTaxa;
    if (ntax > most) {
        std::ostringstream s;
        s << "topology priors are limited to " << most << " taxa, but the number of taxa is " << ntax;
        throw XLikelihood(s.str());
    }
    return rooted ? ntax - 1 : ntax - 2;
}

double PolytomyTopoPriorCalculator::lnCountAt(unsigned m) const
{
    return std::log(counts[m - 1]) + static_cast<double>(nfactors[m - 1]) * lnScalingFactor;
}

void PolytomyTopoPriorCalculator::checkClass(unsigned m, unsigned lowest, const char* what) const
{
    const unsigned M = maxInternals();
    if (m < lowest || m > M) {
        std::ostringstream s;
        s << what << ": the number of internal nodes must lie in " << lowest << " .. " << M << " for " << ntax
          << (rooted ? " rooted" : " unrooted") << " taxa, but " << m << " was given";
        throw XLikelihood(s.str());
    }
}

// T_c(j) = (c + j - 1) T_{c-1}(j - 1) + j T_{c-1}(j), each count a mantissa
// times e^(k L), rescaled as soon as it passes e^L.
void PolytomyTopoPriorCalculator::recalcCountsAndPriorsImpl(unsigned M)
{
    const double L = lnScalingFactor;
    const double s = std::exp(L);
    const double lnMaxDouble = std::log(DBL_MAX);
    counts.assign(1, 1.0);
    nfactors.assign(1, 0);
    int x = 0;
    for (unsigned c = 2; c <= M; ++c) {
        counts.push_back(0.0);
        nfactors.push_back(x);
        double p = counts[0];
        for (unsigned j = 2; j <= c; ++j) {
            const double e = static_cast<double>(nfactors[j - 2] - nfactors[j - 1]) * L;
            if (e >= lnMaxDouble)
                std::cerr << "Oops! log_factor >= max_log_double" << std::endl;
            double v = static_cast<double>(c - 1 + j) * std::exp(e) * p;
            p = counts[j - 1];
            if (j < c)
                v += static_cast<double>(j) * p;
            if (v > s) {
                const int k = static_cast<int>(std::floor(std::log(v - s / 10.0) / L));
                nfactors[j - 1] += k;
                x = nfactors[j - 1];
                counts[j - 1] = std::exp(std::log(v) - k * L);
                p = std::exp(std::log(p) - k * L);
            } else {
                counts[j - 1] = v;
            }
        }
    }
    std::vector<double> lnCounts(M);
    for (unsigned m = 1; m <= M; ++m)
        lnCounts[m - 1] = lnCountAt(m);
    lnTotalCount = logSumExp(lnCounts, 0);
    countsDirty = false;
}

void PolytomyTopoPriorCalculator::recalcCountsIfNeeded()
{
    const unsigned M = maxInternals();
    if (countsDirty)
        recalcCountsAndPriorsImpl(M);
}

void PolytomyTopoPriorCalculator::recalcPriorsIfNeeded()
{
    const unsigned M = maxInternals();
    if (!topoPriorDirty)
        return;
    if (resClassPrior)
        recalcCountsAndPriorsImpl(M);
    const double lnC = std::log(C);
    topologyPrior.assign(1, 0.0);
    for (unsigned m = 1; m <= M; ++m) {
        // (M - m) ln C with m = M is 0 even for C = 0, not 0 * -inf.
        double v = (m == M) ? 0.0 : static_cast<double>(M - m) * lnC;
        if (resClassPrior)
            v -= lnCountAt(m);
        topologyPrior.push_back(v);
    }
    topologyPrior[0] = logSumExp(topologyPrior, 1);
    topoPriorDirty = false;
}

double PolytomyTopoPriorCalculator::getLnCount(unsigned n, unsigned m)
{
    setNTax(n);
    checkClass(m, 1, "getLnCount");
    recalcCountsIfNeeded();
    return lnCountAt(m);
}

double PolytomyTopoPriorCalculator::getLnSaturatedCount(unsigned n)
{
    setNTax(n);
    const unsigned M = maxInternals();
    recalcCountsIfNeeded();
    return lnCountAt(M);
}

double PolytomyTopoPriorCalculator::getLnTotalCount(unsigned n)
{
    setNTax(n);
    recalcCountsIfNeeded();
    return lnTotalCount;
}

std::vector<int> PolytomyTopoPriorCalculator::getNFactorsVect()
{
    recalcCountsIfNeeded();
    return nfactors;
}

std::vector<double> PolytomyTopoPriorCalculator::getCountsVect()
{
    recalcCountsIfNeeded();
    return counts;
}

std::vector<double> PolytomyTopoPriorCalculator::getLnCounts()
{
    const unsigned M = maxInternals();
    if (resClassPrior || countsDirty)
        recalcCountsAndPriorsImpl(M);
    std::vector<double> v(M + 1);
    v[0] = lnTotalCount;
    for (unsigned m = 1; m <= M; ++m)
        v[m] = lnCountAt(m);
    return v;
}

std::vector<double> PolytomyTopoPriorCalculator::getTopoPriorVect()
{
    recalcPriorsIfNeeded();
    return topologyPrior;
}

double PolytomyTopoPriorCalculator::getLnTopologyPrior(unsigned m)
{
    checkClass(m, 0, "getLnTopologyPrior");
    recalcPriorsIfNeeded();
    return topologyPrior[m];
}

double PolytomyTopoPriorCalculator::getLnNormalizedTopologyPrior(unsigned m)
{
    checkClass(m, 0, "getLnNormalizedTopologyPrior");
    recalcPriorsIfNeeded();
    return topologyPrior[m] - topologyPrior[0];
}

double PolytomyTopoPriorCalculator::GetLnNormConstant()
{
    recalcPriorsIfNeeded();
    return topologyPrior[0];
}

std::vector<double> PolytomyTopoPriorCalculator::getRealizedResClassPriorsVect()
{
    const unsigned M = maxInternals();
    if (!resClassPrior)
        countsDirty = true;
    recalcCountsIfNeeded();
    recalcPriorsIfNeeded();
    std::vector<double> w(1, 0.0);
    for (unsigned m = 1; m <= M; ++m)
        w.push_back(lnCountAt(m) + topologyPrior[m]);
    w[0] = logSumExp(w, 1);
    return w;
}

unsigned PolytomyTopoPriorCalculator::sample(boost::shared_ptr<Lot> g)
{
    if (!g)
        throw XLikelihood("sample needs a pseudorandom number generator, but none was given");
    const std::vector<double> w = getRealizedResClassPriorsVect();
    const unsigned M = static_cast<unsigned>(w.size() - 1);
    const double u = g->uniform();
    double cum = 0.0;
    for (unsigned m = 1; m <= M; ++m) {
        cum += std::exp(w[m] - w[0]);
        if (cum >= u)
            return m;
    }
    return M;
}

double PolytomyTopoPriorCalculator::GetLnTopoProb(boost::shared_ptr<Tree> t)
{
    if (!t)
        throw XLikelihood("GetLnTopoProb needs a tree, but none was given");
    setNTax(t->getNObservables());
    const unsigned m = t->getNInternals();
    checkClass(m, 1, "GetLnTopoProb");
    recalcPriorsIfNeeded();
    return topologyPrior[m];
}

} // namespace velmora
