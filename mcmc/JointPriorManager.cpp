/*
 * Maintains a running log prior as a set of terms held both in insertion order and by key, with
 * the vector and the map pointing at the same objects. The add methods build a term and pass it to
 * addTerm, while reports go through reportToTerm, which swaps in the new argument, and
 * replaceLogDensity, which moves the total. A hyperparameter report first changes the mean of the
 * edge-length distributions and then reports those terms, so edge-length terms must already be
 * present for it to reach them. The remaining methods read stored densities or recompute them on
 * copies.
 */
#include "mcmc/JointPriorManager.hpp"

#include "mcmc/TopoProbCalculator.hpp"
#include "mcmc/TreeLengthDistribution.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/MultivariateProbabilityDistribution.hpp"
#include "probdist/ProbabilityDistribution.hpp"
#include "trees/Tree.hpp"
#include "trees/TreeNode.hpp"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace velmora {

namespace {

// Topology lookups use this fixed key, so a topology term added under another key counts in the
// total but is not found by getLogTopologyPrior or getTopoProbCalculator.
const char* const kTopologyKey = "tree_topology";
const char* const kTreeLengthKey = "tree_length";

// The arguments go through C varargs, so they must match the conversions in f exactly, and strings
// have to be passed as c_str().
template <class... A>
std::string format(const char* f, A... a)
{
    // Sized first: keys come from the caller and may be of any length.
    const int n = std::snprintf(nullptr, 0, f, a...);
    // A negative n is an encoding error and zero is empty output; both give an empty string.
    if (n <= 0)
        return std::string();
    // snprintf's count leaves out the terminating null but it writes one, hence the extra
    // character that the resize below cuts off. For "intedge_%u" with 12, n is 10, the buffer is
    // 11 and the result has length 10.
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(&out[0], out.size(), f, a...);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Sets the mean of an edge-length prior to x, with the variance x^2 that an
// exponential of that mean has.
void setMean(const PriorDistribution& p, double x)
{
    // A mean of 0.1 gives a variance of 0.01. Only the distribution changes here: the term's
    // stored log density still belongs to the old mean until the caller reports the term. Terms
    // without a univariate distribution are left alone.
    if (p.univarDist)
        p.univarDist->SetMeanAndVariance(x, x * x);
}

} // namespace

// The first three keys are the ones edgeLenHyperparamModified recognises, and the last two are
// where it looks for the class-wide edge-length terms. The add methods take any key, so a term
// added under a different one is not treated as a hyperparameter or class term.
JointPriorManager::JointPriorManager()
    : internalHyperKey("internal_hyper"), externalHyperKey("external_hyper"), commonHyperKey("edgelen_hyper"),
      internalEdgelenKey("internal_edgelen"), externalEdgelenKey("external_edgelen")
{
}

bool JointPriorManager::priorExists(const std::string& key) const
{
    return termsByKey.find(key) != termsByKey.end();
}

// For callers that need the term to exist: a missing key throws here, whereas findTerm returns
// null so that a report can be ignored.
PriorDistribution& JointPriorManager::termFor(const std::string& key) const
{
    std::map<std::string, PriorDistributionShPtr>::const_iterator it = termsByKey.find(key);
    if (it == termsByKey.end())
        throw XLikelihood("the joint prior manager has no prior term with the key \"" + key + "\"");
    return *it->second;
}

// The pointer is borrowed from the map and may dangle once addTerm replaces the term under that
// key.
PriorDistribution* JointPriorManager::findTerm(const std::string& key) const
{
    std::map<std::string, PriorDistributionShPtr>::const_iterator it = termsByKey.find(key);
    return it == termsByKey.end() ? nullptr : it->second.get();
}

// A key names one term: adding it again (addMCMCUpdaters called twice, or a
// term of the caller's that a model registers too) replaces the term in
// place. Two terms under one key would both count while reports reach only
// the newer one, leaving the older one stale in the total.
void JointPriorManager::addTerm(const PriorDistributionShPtr& p)
{
    // The term must arrive with its log density already computed, since addTerm only reads it.
    // With terms at -2 and -3 the total is -5; adding the first key again with density -1 removes
    // -2 and adds -1, giving -4.
    std::map<std::string, PriorDistributionShPtr>::iterator it = termsByKey.find(p->key);
    if (it != termsByKey.end()) {
        // The vector holds its own pointer to the old term, so it is replaced here as well,
        // keeping its position. Otherwise loops over terms would go on using the old object.
        for (PriorDistributionShPtr& q : terms)
            if (q == it->second)
                q = p;
        logJointPrior.remove(it->second->logDensity);
        it->second = p;
    } else {
        termsByKey[p->key] = p;
        terms.push_back(p);
    }
    logJointPrior.add(p->logDensity);
}

// A term whose recomputation throws keeps its previous argument and density
// (an edge-length term rebuilds its value while it sums).
double JointPriorManager::replaceLogDensity(PriorDistribution& p)
{
    const double before = p.logDensity;
    const double value = p.value;
    double after;
    try {
        after = p.recalcLogDensity();
    } catch (...) {
        p.logDensity = before;
        p.value = value;
        throw;
    }
    // The total is touched only after the recomputation has succeeded, and with the exact old
    // density, which keeps it equal to the sum of the stored ones.
    logJointPrior.remove(before);
    logJointPrior.add(after);
    return after;
}

// The member pointer selects which argument is replaced (value, values or tree), so one routine
// gives every kind of report the same rollback.
template <class T>
double JointPriorManager::reportToTerm(PriorDistribution& p, T PriorDistribution::*field, T v)
{
    using std::swap;
    swap(p.*field, v); // v now holds the previous argument
    try {
        return replaceLogDensity(p);
    } catch (...) {
        // This swap is needed even for a report of value: replaceLogDensity saved value after the
        // first swap, so what it restores is the new argument, not the previous one.
        swap(p.*field, v);
        throw;
    }
}

void JointPriorManager::addUnivariateDistribution(const std::string& key, boost::shared_ptr<ProbabilityDistribution> d,
                                                  double x)
{
    PriorDistributionShPtr p(new PriorDistribution());
    p->setUnivariateDistribution(key, d, x);
    addTerm(p);
}

void JointPriorManager::addMultivariateDistribution(const std::string& key,
                                                    boost::shared_ptr<MultivariateProbabilityDistribution> d,
                                                    const std::vector<double>& v)
{
    PriorDistributionShPtr p(new PriorDistribution());
    p->setMultivariateDistribution(key, d, v);
    addTerm(p);
}

void JointPriorManager::addTopologyDistribution(const std::string& key, boost::shared_ptr<TopoProbCalculator> d,
                                                boost::shared_ptr<Tree> t)
{
    PriorDistributionShPtr p(new PriorDistribution());
    p->setTopologyDistribution(key, d, t);
    addTerm(p);
}

void JointPriorManager::addTreeLengthDistribution(const std::string& key, boost::shared_ptr<TreeLengthDistribution> d,
                                                  boost::shared_ptr<Tree> t)
{
    PriorDistributionShPtr p(new PriorDistribution());
    p->setTreeLengthDistribution(key, d, t);
    addTerm(p);
}

void JointPriorManager::addInternalEdgelenDistribution(const std::string& key,
                                                       boost::shared_ptr<ProbabilityDistribution> d,
                                                       boost::shared_ptr<Tree> t)
{
    PriorDistributionShPtr p(new PriorDistribution());
    p->setInternalEdgelenDistribution(key, d, t);
    addTerm(p);
}

void JointPriorManager::addExternalEdgelenDistribution(const std::string& key,
                                                       boost::shared_ptr<ProbabilityDistribution> d,
                                                       boost::shared_ptr<Tree> t)
{
    PriorDistributionShPtr p(new PriorDistribution());
    p->setExternalEdgelenDistribution(key, d, t);
    addTerm(p);
}

// The hyperprior's term is added first, then x is reported as if it had just changed, so that the
// edge-length terms already present take their mean from it.
void JointPriorManager::addEdgelenHyperprior(const std::string& key, boost::shared_ptr<ProbabilityDistribution> d,
                                             boost::shared_ptr<Tree> t, double x)
{
    addUnivariateDistribution(key, d, x);
    edgeLenHyperparamModified(key, t, x);
}

double JointPriorManager::univariateModified(const std::string& key, double x)
{
    PriorDistribution* p = findTerm(key);
    // The 0.0 for an absent term looks the same as a real log density of 0.0; callers that must
    // tell them apart can ask priorExists.
    if (!p)
        return 0.0;
    return reportToTerm(*p, &PriorDistribution::value, x);
}

double JointPriorManager::univariateModifiedNoDebugCheck(const std::string& key, double x)
{
    return univariateModified(key, x);
}

double JointPriorManager::multivariateModified(const std::string& key, const std::vector<double>& v)
{
    PriorDistribution* p = findTerm(key);
    if (!p)
        return 0.0;
    return reportToTerm(*p, &PriorDistribution::values, v);
}

double JointPriorManager::topologyModified(const std::string& key, boost::shared_ptr<Tree> t)
{
    PriorDistribution* p = findTerm(key);
    if (!p)
        return 0.0;
    return reportToTerm(*p, &PriorDistribution::tree, t);
}

double JointPriorManager::treeLengthModified(const std::string& key, boost::shared_ptr<Tree> t)
{
    PriorDistribution* p = findTerm(key);
    if (!p)
        return 0.0;
    return reportToTerm(*p, &PriorDistribution::tree, t);
}

double JointPriorManager::internalEdgeLensModified(const std::string& key, boost::shared_ptr<Tree> t)
{
    // Edge-length class terms take the tree as their argument just as a tree-length term does, so
    // the same report serves them.
    return treeLengthModified(key, t);
}

double JointPriorManager::externalEdgeLensModified(const std::string& key, boost::shared_ptr<Tree> t)
{
    return treeLengthModified(key, t);
}

// The class term, when there is one, else every per-edge term of that class.
void JointPriorManager::classHyperModified(const std::string& classKey, const char* edgePrefix, double x,
                                           boost::shared_ptr<Tree> t)
{
    if (priorExists(classKey)) {
        // The mean has to be set before the report, because the report recomputes the density from
        // the distribution as it then stands.
        setMean(termFor(classKey), x);
        treeLengthModified(classKey, t);
        return;
    }
    for (const PriorDistributionShPtr& p : terms) {
        // The prefix is matched anywhere in the key, so an unrelated term whose key contains it
        // would have its mean reset too.
        if (p->key.find(edgePrefix) != std::string::npos) {
            setMean(*p, x);
            // The edge length itself has not changed; reporting the current value again makes the
            // term recompute under the new mean.
            univariateModified(p->key, p->value);
        }
    }
}

void JointPriorManager::internalHyperModified(double x, boost::shared_ptr<Tree> t)
{
    classHyperModified(internalEdgelenKey, "intedge_", x, t);
}

void JointPriorManager::externalHyperModified(double x, boost::shared_ptr<Tree> t)
{
    classHyperModified(externalEdgelenKey, "extedge_", x, t);
}

void JointPriorManager::edgelenHyperModified(double xExternal, double xInternal, boost::shared_ptr<Tree> t)
{
    const bool haveExt = priorExists(externalEdgelenKey);
    const bool haveInt = priorExists(internalEdgelenKey);
    // Both means are set before either term is recomputed, and the pair is then reported together
    // so that a failure in the second report also rolls back the first.
    if (haveExt && haveInt) {
        setMean(termFor(externalEdgelenKey), xExternal);
        setMean(termFor(internalEdgelenKey), xInternal);
        edgeLenTermsModified(externalEdgelenKey, internalEdgelenKey, t);
        return;
    }
    if (haveExt || haveInt) {
        // Only one class term: it still follows the hyperparameter.
        const std::string& k = haveExt ? externalEdgelenKey : internalEdgelenKey;
        setMean(termFor(k), haveExt ? xExternal : xInternal);
        treeLengthModified(k, t);
        return;
    }
    for (const PriorDistributionShPtr& p : terms) {
        const bool ext = p->key.find("extedge_") != std::string::npos;
        const bool in = p->key.find("intedge_") != std::string::npos;
        if (ext || in) {
            setMean(*p, ext ? xExternal : xInternal);
            univariateModified(p->key, p->value);
        }
    }
}

double JointPriorManager::edgeLenHyperparamModified(const std::string& key, boost::shared_ptr<Tree> t, double x)
{
    // The edge-length terms are updated before the hyperparameter's own term. Reporting
    // commonHyperKey with x = 0.2 gives both internal and external edges a mean of 0.2. The
    // returned value is the log density of the hyperparameter's term alone, although the total has
    // moved by the edge-length terms as well.
    if (key == internalHyperKey)
        internalHyperModified(x, t);
    else if (key == externalHyperKey)
        externalHyperModified(x, t);
    else if (key == commonHyperKey)
        edgelenHyperModified(x, x, t);
    return univariateModified(key, x);
}

double JointPriorManager::edgeLenTermsModified(const std::string& key1, const std::string& key2,
                                               boost::shared_ptr<Tree> t)
{
    // Both lookups come before any change, so a missing key throws with the two terms untouched.
    PriorDistribution& p1 = termFor(key1);
    PriorDistribution& p2 = termFor(key2);
    const boost::shared_ptr<Tree> before = p1.tree;
    const double d1 = reportToTerm(p1, &PriorDistribution::tree, t);
    try {
        return d1 + reportToTerm(p2, &PriorDistribution::tree, t);
    } catch (...) {
        // Both terms or neither: the first goes back to its previous tree.
        reportToTerm(p1, &PriorDistribution::tree, before);
        throw;
    }
}

double JointPriorManager::allEdgeLensModified(boost::shared_ptr<Tree> t)
{
    // The forms of edge-length prior are tried in order: the two class terms, a single class term,
    // a tree-length term, and last one term per edge. The first form found is the only one
    // reported.
    const bool haveExt = priorExists(externalEdgelenKey);
    const bool haveInt = priorExists(internalEdgelenKey);
    if (haveExt && haveInt)
        return edgeLenTermsModified(internalEdgelenKey, externalEdgelenKey, t);
    if (haveExt || haveInt)
        return treeLengthModified(haveExt ? externalEdgelenKey : internalEdgelenKey, t);
    if (priorExists(kTreeLengthKey))
        return treeLengthModified(kTreeLengthKey, t);
    if (!t)
        throw XLikelihood("allEdgeLensModified needs a tree, but none was given");
    double last = 0.0;
    // The first preorder node is skipped because an edge length belongs to the node below the
    // edge, and the root has none below it.
    TreeNode* nd = t->getFirstPreorder();
    if (nd)
        nd = nd->getNextPreorder();
    for (; nd; nd = nd->getNextPreorder()) {
        // The subroot is an internal node, but its edge leads to the root tip, so it is keyed as
        // external. Node number 7 thus gives "intedge_7" or "extedge_7", and per-edge terms must
        // have been added under the same numbering to be found.
        const bool internalEdge = nd->isInternal() && !nd->isSubroot();
        const std::string key = format(internalEdge ? "intedge_%u" : "extedge_%u", nd->getNodeNumber());
        last = univariateModified(key, nd->getEdgeLen());
    }
    // This is the density of the last edge visited, not a sum over edges; it is 0.0 if that edge
    // has no term or the tree has no edges.
    return last;
}

void JointPriorManager::recalcLogJointPrior()
{
    if (terms.empty())
        return;
    // Term by term, so that a term that throws leaves the total equal to the
    // sum of the stored densities.
    for (const PriorDistributionShPtr& p : terms)
        replaceLogDensity(*p);
}

double JointPriorManager::calcFreshLogJointPrior() const
{
    if (terms.empty())
        return logJointPrior.value();
    // Summed as the running total is, so that the two compare exactly.
    LogDensitySum total;
    for (const PriorDistributionShPtr& p : terms) {
        // recalcLogDensity writes to the term it is called on, so it runs on a copy and the stored
        // density and value stay as they were.
        PriorDistribution copy(*p);
        total.add(copy.recalcLogDensity());
    }
    return total.value();
}

double JointPriorManager::getLogTopologyPrior() const
{
    // No topology term means a flat topology prior.
    std::map<std::string, PriorDistributionShPtr>::const_iterator it = termsByKey.find(kTopologyKey);
    return it == termsByKey.end() ? 0.0 : it->second->logDensity;
}

boost::shared_ptr<TopoProbCalculator> JointPriorManager::getTopoProbCalculator() const
{
    std::map<std::string, PriorDistributionShPtr>::const_iterator it = termsByKey.find(kTopologyKey);
    return it == termsByKey.end() ? boost::shared_ptr<TopoProbCalculator>() : it->second->topoProbCalc;
}

bool JointPriorManager::isTreeLengthPrior() const
{
    return priorExists(kTreeLengthKey);
}

std::string JointPriorManager::debugPriorBreakdown(const char* title, const char* prefix, const char* suffix) const
{
    std::string s;
    if (prefix)
        s += prefix;
    s += "Joint prior breakdown";
    if (title) {
        s += " (";
        s += title;
        s += ")";
    }
    s += ":";
    if (terms.empty()) {
        s += "\n  No parameters are currently being managed";
    } else {
        const char* d20 = "--------------------";
        const char* d15 = "---------------";
        s += format("\n%20s %15s  %s", "param", "density", "value");
        s += format("\n%20s %15s  %15s", d20, d15, d15);
        LogDensitySum total;
        for (const PriorDistributionShPtr& p : terms) {
            total.add(p->logDensity);
            // A term with both a univariate distribution and a tree covers many edges and has no
            // single value to show, so it falls through to the "---" row.
            const bool univariate = p->univarDist && !p->tree;
            if (univariate && p->values.empty()) {
                s += format("\n%20s %15.5f  %.5f", p->key.c_str(), p->logDensity, p->value);
            } else if (univariate || p->multivarDist) {
                // The values are collected in a stream because their number varies from term to
                // term, while format needs a fixed argument list.
                std::ostringstream v;
                for (double x : p->values)
                    v << x << ' ';
                s += format("\n%20s %15.5f  ", p->key.c_str(), p->logDensity) + v.str();
            } else {
                s += format("\n%20s %15.5f  %s", p->key.c_str(), p->logDensity, "---");
            }
        }
        s += format("\n%20s %15s  %15s", d20, d15, d15);
        // Total is summed from the stored densities just listed, and the next row shows the
        // running total, so a difference between them points to a lost or doubled update. Neither
        // row recomputes a density; calcFreshLogJointPrior does that.
        s += format("\n%20s %15.5f", "Total", total.value());
        s += format("\n%20s %15.5f", "_log_joint_prior", logJointPrior.value());
    }
    if (suffix)
        s += suffix;
    return s;
}

} // namespace velmora
