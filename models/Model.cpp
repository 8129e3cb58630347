/*
 * Holds what the substitution models share: state frequencies, rate variation over sites, edge
 * length hyperparameters and the links to their updaters. Frequencies are kept both as supplied
 * and rescaled to sum to 1, and a check comes before either is replaced. Changes to the values
 * used in the calculations advance a time stamp. Parameters also travel as lists of names and
 * values, on their own or on a log or logit scale; the lists must keep one order, because position
 * alone links a value to its name. Values that come back by name are reported to the joint prior
 * manager, if there is one.
 */
#include "models/Model.hpp"

#include "models/ModelFormat.hpp"
#include "probdist/DistributionFunctions.hpp"
#include "probdist/TwoDArray.hpp"

#include <cmath>

namespace velmora {

namespace {

// Frequencies that are negative, not finite or all zero would make every
// normalised frequency (and every likelihood) NaN or meaningless.
void checkFreqs(const std::vector<double>& v)
{
    // Runs before anything is stored, so a refused vector leaves the frequencies of the model as
    // they were.
    double s = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (!std::isfinite(v[i]) || v[i] < 0.0)
            throw XLikelihood(modelFormat("State frequencies must be finite and greater than or equal to 0.0, but "
                                          "the value %g was supplied for state %u",
                                          v[i], static_cast<unsigned>(i)));
        s += v[i];
    }
    if (!(s > 0.0))
        throw XLikelihood("State frequencies must not all be zero");
    // Finite entries can still add up to infinity, for example two of 1e308, and dividing by that
    // would give zeros.
    if (!std::isfinite(s))
        throw XLikelihood("The sum of the state frequencies must be finite");
}

} // namespace

Model::Model(unsigned n)
    : subsetIndex(-1),
      internalEdgelenHyperparam(0.1),
      externalEdgelenHyperparam(0.1),
      edgeSpecificParams(false),
      separateIntExtEdgeLenPriors(false),
      stateFreqs(n, 1.0 / n),
      fixedStateFreqs(false),
      fixedEdgeLengths(false),
      fixedEdgeLenHyperParam(false),
      fixedPinvar(false),
      fixedShape(false),
      timeStamp(0),
      numStates(n),
      numGammaRates(1),
      stateFreqUnnorm(n, 1.0),
      gammaRateProbs(1, 1.0),
      gammaShape(0.5),
      pinvar(0.0),
      codonModel(false),
      pinvarModel(false)
{
    if (n == 0)
        throw XLikelihood("A model needs at least one state");
    Model::setAllFreqsEqual();
}

Model::~Model()
{
    Model::clearUpdaterVectors();
}

void Model::releaseUpdaters()
{
    // Drops this model's hold on updaters and priors. With edgeLenHyperPrior gone, the edge length
    // hyperparameters also disappear from the free parameter count, the name and value lists and
    // the report.
    clearUpdaterVectors();
    edgeLenHyperPrior.reset();
    internalEdgeLenPrior.reset();
    externalEdgeLenPrior.reset();
    pinvarParam.reset();
    pinvarPrior.reset();
    gammaShapeParam.reset();
    gammaShapePrior.reset();
}

void Model::clearUpdaterVectors()
{
    freqParams.clear();
    edgeLenHyperParams.clear();
    edgeLenParams.clear();
}

std::string Model::lookupStateRepr(int code) const
{
    if (code < 0)
        return "-";
    // Both limits count, since stateReprs is filled apart from numStates and may be shorter.
    if (static_cast<unsigned>(code) < numStates && static_cast<std::size_t>(code) < stateReprs.size())
        return stateReprs[code];
    return "?";
}

void Model::buildStateList(std::vector<signed char>& codes, std::vector<unsigned>& positions) const
{
    // Each of the four states becomes the pair 1, s, where the 1 equals the number of states that
    // follow it. The result is codes 1 0 1 1 1 2 1 3 with positions 0 2 4 6.
    codes.clear();
    positions.clear();
    for (signed char s = 0; s < 4; ++s) {
        positions.push_back(static_cast<unsigned>(codes.size()));
        codes.push_back(1);
        codes.push_back(s);
    }
}

// ---- frequencies ----------------------------------------------------------

void Model::setAllFreqsEqual()
{
    ++timeStamp;
    stateFreqUnnorm.assign(numStates, 1.0);
    stateFreqs.assign(numStates, 1.0 / numStates);
}

void Model::setNucleotideFreqs(double a, double c, double g, double t)
{
    ++timeStamp;
    if (numStates < 4)
        throw XLikelihood(modelFormat("setNucleotideFreqs needs a model with at least four states, but this one "
                                      "has %u",
                                      numStates));
    // Works on a copy and swaps it in after the check, so an exception leaves the old frequencies
    // in place. States beyond the first four keep their unnormalised values.
    std::vector<double> v(stateFreqUnnorm);
    v[0] = a;
    v[1] = c;
    v[2] = g;
    v[3] = t;
    checkFreqs(v);
    stateFreqUnnorm.swap(v);
    normalizeFreqs();
}

void Model::setStateFreqsUnnorm(const std::vector<double>& v)
{
    ++timeStamp;
    if (v.size() != numStates)
        throw XLikelihood(modelFormat("setStateFreqsUnnorm needs %u frequencies, one per state, but %u were supplied",
                                      numStates, static_cast<unsigned>(v.size())));
    checkFreqs(v);
    stateFreqUnnorm = v;
    normalizeFreqs();
}

void Model::setStateFreqUnnorm(unsigned i, double v)
{
    ++timeStamp;
    if (i >= numStates)
        throw XLikelihood(modelFormat("Index of a state frequency must be less than %u, but %u was supplied",
                                      numStates, i));
    // The check looks at the whole vector, because setting the one positive entry to 0 would leave
    // nothing to divide by.
    std::vector<double> w(stateFreqUnnorm);
    w[i] = v;
    checkFreqs(w);
    stateFreqUnnorm.swap(w);
    normalizeFreqs();
}

double Model::getStateFreqUnnorm(unsigned i) const
{
    if (i >= numStates)
        throw XLikelihood(modelFormat("Index of a state frequency must be less than %u, but %u was supplied",
                                      numStates, i));
    return stateFreqUnnorm[i];
}

void Model::normalizeFreqs()
{
    if (stateFreqUnnorm.empty())
        return;
    // The setters above run checkFreqs first, which makes this sum positive and finite. For
    // example 1, 1, 2, 4 becomes 0.125, 0.125, 0.25, 0.5.
    double s = 0.0;
    for (double f : stateFreqUnnorm)
        s += f;
    stateFreqs.resize(stateFreqUnnorm.size());
    for (std::size_t i = 0; i < stateFreqUnnorm.size(); ++i)
        stateFreqs[i] = stateFreqUnnorm[i] / s;
}

void Model::setStateFreqRatio(unsigned i, double r)
{
    ++timeStamp;
    // Ratio i is the frequency of state i + 1 over that of state 0. A value of -1 marks a ratio
    // not yet supplied; the frequencies change only when no such mark is left, in whatever order
    // the ratios arrive.
    const unsigned nr = numStates - 1;
    if (stateFreqRatios.size() != nr)
        stateFreqRatios.assign(nr, -1.0);
    if (i >= nr)
        throw XLikelihood(modelFormat("Index of a state frequency ratio parameter must be less than %d, but %d was "
                                      "supplied",
                                      static_cast<int>(nr), static_cast<int>(i)));
    if (!(r >= 0.0) || !std::isfinite(r))
        throw XLikelihood(modelFormat("State frequency ratio parameters must be greater than or equal to 0.0, but "
                                      "the value %f was supplied",
                                      r));
    stateFreqRatios[i] = r;
    double s = 0.0;
    for (double x : stateFreqRatios) {
        if (x < 0.0)
            return;
        s += x;
    }
    if (!std::isfinite(s)) {
        stateFreqRatios.assign(nr, -1.0);
        throw XLikelihood("The state frequency ratios sum to a value that is not finite");
    }
    recalcStateFreqsFromRatios();
    stateFreqRatios.assign(nr, -1.0);
}

void Model::recalcStateFreqsFromRatios()
{
    if (stateFreqRatios.size() + 1 != numStates)
        throw XLikelihood(modelFormat("recalcStateFreqsFromRatios needs %u frequency ratios, but %u are held",
                                      numStates - 1, static_cast<unsigned>(stateFreqRatios.size())));
    // With ratios 1, 1, 2 the sum is 4, so state 0 gets 1/5 and the others 0.2, 0.2 and 0.4; the
    // result sums to 1 without a further division.
    double s = 0.0;
    for (double x : stateFreqRatios)
        s += x;
    stateFreqs.resize(numStates);
    stateFreqs[0] = 1.0 / (1.0 + s);
    for (unsigned k = 1; k < numStates; ++k)
        stateFreqs[k] = stateFreqRatios[k - 1] / (1.0 + s);
    if (jointPriorManager)
        reportMultivariateModified(*jointPriorManager, subsetKey("state_freqs"), stateFreqs);
}

// ---- rate heterogeneity ---------------------------------------------------

void Model::checkShape(double shape) const
{
    if (!(shape > 0.0) || !std::isfinite(shape))
        throw XLikelihood(modelFormat("The gamma shape must be positive and finite, but %g was supplied", shape));
}

void Model::checkPinvar(double p) const
{
    // NaN fails the comparison and is refused. The upper limit is open because
    // recalcGammaRatesAndProbs divides by 1 - pinvar.
    if (!(p >= 0.0 && p < 1.0))
        throw XLikelihood(modelFormat("The proportion of invariable sites must be at least 0 and less than 1, but "
                                      "%g was supplied",
                                      p));
}

void Model::checkScalingFactor(double s)
{
    if (!(s >= 0.0) || !std::isfinite(s))
        throw XLikelihood(modelFormat("The scaling factor must be finite and at least 0, but %g was supplied", s));
}

void Model::setShape(double shape)
{
    ++timeStamp;
    checkShape(shape);
    gammaShape = shape;
}

void Model::setNGammaRates(unsigned n)
{
    // Asking for the present number changes nothing, so the category probabilities are kept and
    // the stamp stands still; a new number resets them to equal shares.
    if (n == numGammaRates)
        return;
    ++timeStamp;
    if (n == 0)
        throw XLikelihood("The number of rate categories must be at least 1, but 0 was supplied");
    // Far beyond any use, and a count from Python could otherwise ask for gigabytes.
    if (n > kMaxGammaRates)
        throw XLikelihood(modelFormat("The number of rate categories must be at most %u, but %u was supplied",
                                      kMaxGammaRates, n));
    gammaRateProbs.assign(n, 1.0 / n);
    numGammaRates = n;
}

void Model::setAllGammaRateProbsEqual()
{
    ++timeStamp;
    gammaRateProbs.assign(numGammaRates, 1.0 / numGammaRates);
}

void Model::calcGammaRateCategories(std::vector<double>& means, std::vector<double>& lowerBounds) const
{
    const unsigned n = numGammaRates;
    means.resize(n);
    lowerBounds.resize(n);
    if (n == 1) {
        means[0] = 1.0;
        lowerBounds[0] = 0.0;
        return;
    }
    const double alpha = gammaShape;
    // Scale 1/alpha gives the gamma distribution mean 1, so the category rates, weighted by their
    // probabilities, average 1.
    const double beta = 1.0 / alpha;
    // Beyond this shape the incomplete gamma ratio loses accuracy (from about 1e29
    // it is refused and gives 0), while the mean-1 gamma is the normal distribution
    // with sd 1/sqrt(alpha) to within about 1/alpha: the means come from that normal.
    const double kNormalShape = 1e10;
    double p = 0.0, bPrev = 0.0, g0Prev = 0.0, g1Prev = 0.0;
    for (unsigned i = 1; i <= n; ++i) {
        const double pPrev = p;
        p += gammaRateProbs[i - 1];
        double b = 0.0, g0 = 1.0, g1 = 1.0;
        if (alpha > kNormalShape) {
            const double sd = 1.0 / std::sqrt(alpha);
            // The outermost bounds are minus and plus infinity, where the normal density is 0;
            // there the z values are placeholders and the density terms are set to 0.
            const double zLo = i > 1 ? normalQuantile(pPrev, 0.0, 1.0) : 0.0;
            const double zHi = i < n ? normalQuantile(p, 0.0, 1.0) : 0.0;
            const double phiLo = i > 1 ? std::exp(-0.5 * zLo * zLo) : 0.0;
            const double phiHi = i < n ? std::exp(-0.5 * zHi * zHi) : 0.0;
            const double d = p - pPrev;
            // The mean of a normal between two cut points. With two equal categories the first is
            // 1 - 0.798 * sd and the second 1 + 0.798 * sd.
            means[i - 1] = d > 0.0 ? 1.0 + sd * (phiLo - phiHi) / (std::sqrt(2.0 * M_PI) * d) : 0.0;
            lowerBounds[i - 1] = bPrev;
            bPrev = i < n ? 1.0 + sd * zHi : 0.0;
            continue;
        }
        if (i < n) {
            // b is the upper bound of category i. The cumulative values at b for shapes alpha and
            // alpha + 1 give the mass and the share of the mean up to it; the last category has no
            // upper bound and keeps 1 for both.
            b = gammaQuantile(p, alpha, beta);
            if (b > 0.0 || alpha >= 1.0) {
                g1 = gammaCDF(b, alpha + 1.0, beta);
                g0 = gammaCDF(b, alpha, beta);
            } else {
                // A small shape puts the quantile below the smallest double: the
                // mass up to it is still p, and its share of the mean is nil.
                g0 = p;
                g1 = 0.0;
            }
        }
        const double d = g0 - g0Prev;
        // Share of the mean over mass. With shape 1 and two equal categories b is 0.6931 and g1 is
        // 0.1534, so the means are 0.1534 / 0.5 = 0.307 and 0.8466 / 0.5 = 1.693. A category
        // without mass gets 0 instead of 0 / 0.
        means[i - 1] = d > 0.0 ? (g1 - g1Prev) * (beta * alpha) / d : 0.0;
        lowerBounds[i - 1] = bPrev;
        bPrev = b;
        g0Prev = g0;
        g1Prev = g1;
    }
}

void Model::recalcGammaRatesAndProbs(std::vector<double>& rates, std::vector<double>& probs) const
{
    std::vector<double> lowerBounds;
    calcGammaRateCategories(rates, lowerBounds);
    // Invariable sites have rate 0, so the others are sped up to keep the overall mean at 1: with
    // pinvar 0.2 a rate of 1 becomes 1.25, and 0.8 * 1.25 = 1. The probabilities are shares among
    // the variable sites and leave pinvar out.
    if (pinvarModel) {
        for (double& r : rates)
            r /= (1.0 - pinvar);
    }
    probs.assign(gammaRateProbs.begin(), gammaRateProbs.end());
}

void Model::setPinvarModel()
{
    ++timeStamp;
    pinvarModel = true;
}

void Model::setNotPinvarModel()
{
    ++timeStamp;
    pinvarModel = false;
}

void Model::setPinvar(double p)
{
    ++timeStamp;
    checkPinvar(p);
    pinvar = p;
}

// ---- transition probabilities ---------------------------------------------

void Model::calcPMatrices(double*** P, const double* t, unsigned n) const
{
    for (unsigned i = 0; i < n; ++i)
        calcPMat(P[i], t[i]);
}

std::vector<double> Model::getPMatrix(double t) const
{
    // NaN would pass through the std::max(t, 1e-8) that models such as JC and HKY apply, and
    // spread into the result.
    if (std::isnan(t))
        throw XLikelihood("getPMatrix needs an edge length, but NaN was supplied");
    double** p = newTwoDArray<double>(numStates, numStates);
    std::vector<double> v;
    try {
        calcPMat(p, t);
        // Reads every row starting from the first, which needs the rows to lie in one block. Entry
        // i * numStates + j of the result is the probability of going from state i to state j.
        v.assign(p[0], p[0] + static_cast<std::size_t>(numStates) * numStates);
    } catch (...) {
        deleteTwoDArray(p);
        throw;
    }
    deleteTwoDArray(p);
    return v;
}

// ---- fix and free ---------------------------------------------------------

void Model::setUpdaterFixed(const UpdaterShPtr& u, bool fixed)
{
    // A parameter can be fixed or freed while it has no updater; then only the flag set by the
    // caller records it.
    if (!u)
        return;
    if (fixed)
        fixUpdater(*u);
    else
        freeUpdater(*u);
}

void Model::setUpdatersFixed(const UpdaterVect& v, bool fixed)
{
    for (const UpdaterShPtr& u : v)
        setUpdaterFixed(u, fixed);
}

void Model::fixEdgeLenHyperprior()
{
    fixedEdgeLenHyperParam = true;
    setUpdatersFixed(edgeLenHyperParams, true);
}

void Model::freeEdgeLenHyperprior()
{
    fixedEdgeLenHyperParam = false;
    setUpdatersFixed(edgeLenHyperParams, false);
}

void Model::fixEdgeLengths()
{
    fixedEdgeLengths = true;
    setUpdatersFixed(edgeLenParams, true);
}

void Model::freeEdgeLengths()
{
    fixedEdgeLengths = false;
    setUpdatersFixed(edgeLenParams, false);
}

void Model::fixStateFreqs()
{
    fixedStateFreqs = true;
    setUpdatersFixed(freqParams, true);
}

void Model::freeStateFreqs()
{
    fixedStateFreqs = false;
    setUpdatersFixed(freqParams, false);
}

void Model::fixPinvar()
{
    fixedPinvar = true;
    setUpdaterFixed(pinvarParam, true);
}

void Model::freePinvar()
{
    fixedPinvar = false;
    setUpdaterFixed(pinvarParam, false);
}

void Model::fixShape()
{
    fixedShape = true;
    setUpdaterFixed(gammaShapeParam, true);
}

void Model::freeShape()
{
    fixedShape = false;
    setUpdaterFixed(gammaShapeParam, false);
}

// ---- parameter lists ------------------------------------------------------

std::string Model::subsetKey(const char* name) const
{
    return modelFormat("%d_%s", subsetNumber(), name);
}

std::string Model::reportFormat(unsigned precision)
{
    if (precision > 100)
        throw XLikelihood(modelFormat("The precision of a parameter report must be at most 100 decimals, but %u was "
                                      "supplied",
                                      precision));
    // Precision 4 gives the format %.4f followed by a tab, so a tab ends each value, whereas the
    // header puts one before each name.
    return modelFormat("%%.%uf\t", precision);
}

unsigned Model::getNumFreeParameters() const
{
    unsigned n = 0;
    if (edgeLenHyperPrior)
        n += separateIntExtEdgeLenPriors ? 2 : 1;
    if (pinvarModel)
        ++n;
    if (numGammaRates > 1)
        ++n;
    return n;
}

void Model::appendFreeParameterNames(std::vector<std::string>& names, const std::string& prefix) const
{
    if (edgeLenHyperPrior) {
        if (separateIntExtEdgeLenPriors) {
            names.push_back(prefix + "external_hyper");
            names.push_back(prefix + "internal_hyper");
        } else {
            names.push_back(prefix + "edgelen_hyper");
        }
    }
    if (pinvarModel)
        names.push_back(prefix + "pinvar");
    if (numGammaRates > 1)
        names.push_back(prefix + "gamma_shape");
}

void Model::appendAllParameterNames(std::vector<std::string>& names, const std::string& prefix) const
{
    // Qualified, so that a derived override of appendFreeParameterNames is not called; HKY would
    // otherwise list kappa twice.
    Model::appendFreeParameterNames(names, prefix);
}

void Model::appendUntransformedParameters(std::vector<double>& values) const
{
    if (edgeLenHyperPrior) {
        // Without separate priors the single hyperparameter is the external one. The order,
        // external before internal, matches appendFreeParameterNames.
        values.push_back(externalEdgelenHyperparam);
        if (separateIntExtEdgeLenPriors)
            values.push_back(internalEdgelenHyperparam);
    }
    if (pinvarModel)
        values.push_back(pinvar);
    if (numGammaRates > 1)
        values.push_back(gammaShape);
}

void Model::appendTransformedParameters(std::vector<double>& values) const
{
    if (edgeLenHyperPrior) {
        values.push_back(std::log(externalEdgelenHyperparam));
        if (separateIntExtEdgeLenPriors)
            values.push_back(std::log(internalEdgelenHyperparam));
    }
    // The logit makes the value unbounded: 0.5 becomes 0 and 0.2 about -1.386, while a pinvar of 0
    // gives minus infinity.
    if (pinvarModel)
        values.push_back(std::log(pinvar) - std::log(1.0 - pinvar));
    if (numGammaRates > 1)
        values.push_back(std::log(gammaShape));
}

double Model::calcLogDetJacobian() const
{
    // Each term is the log of the derivative of the back transformation: v for v = exp(x), and p *
    // (1 - p) for the logit. A pinvar of 0.5 adds 2 * log(0.5), about -1.386.
    double j = 0.0;
    if (edgeLenHyperPrior) {
        j += std::log(externalEdgelenHyperparam);
        if (separateIntExtEdgeLenPriors)
            j += std::log(internalEdgelenHyperparam);
    }
    if (pinvarModel)
        j += std::log(pinvar) + std::log(1.0 - pinvar);
    if (numGammaRates > 1)
        j += std::log(gammaShape);
    return j;
}

bool Model::setParamValueFromTransformed(const std::string& name, double x, boost::shared_ptr<Tree> tree)
{
    // Hyperparameters are matched by the name of their updater, and the updater passes the value
    // on to the model.
    for (const UpdaterShPtr& u : edgeLenHyperParams) {
        if (u && getUpdaterName(*u) == name) {
            const double v = std::exp(x);
            sendUpdaterValueToModel(*u, v);
            if (jointPriorManager)
                reportEdgeLenHyperparamModified(*jointPriorManager, name, tree, v);
            return true;
        }
    }
    if (pinvarModel && name == "pinvar") {
        ++timeStamp;
        const double e = std::exp(x);
        // e/(e + 1) is NaN once e overflows; that value means pinvar 1, which is refused.
        const double p = std::isinf(e) ? 1.0 : e / (e + 1.0);
        // An x of 40 already rounds to p = 1 and throws here; the old pinvar stays.
        checkPinvar(p);
        pinvar = p;
        if (jointPriorManager)
            reportUnivariateModified(*jointPriorManager, subsetKey("pinvar"), pinvar);
        return true;
    }
    if (numGammaRates > 1 && name == "gamma_shape") {
        ++timeStamp;
        const double a = std::exp(x);
        checkShape(a);
        gammaShape = a;
        if (jointPriorManager)
            reportUnivariateModified(*jointPriorManager, subsetKey("gamma_shape"), gammaShape);
        return true;
    }
    // False lets a derived class go on to compare its own names, as HKY does.
    return false;
}

std::string Model::paramHeader(bool includeHyperparameters) const
{
    std::string s;
    if (includeHyperparameters && edgeLenHyperPrior) {
        if (separateIntExtEdgeLenPriors)
            s += "\texternal_hyper\tinternal_hyper";
        else
            s += "\tedgelen_hyper";
    }
    if (pinvarModel)
        s += "\t" + subsetKey("pinvar");
    if (numGammaRates > 1)
        s += "\t" + subsetKey("gamma_shape");
    return s;
}

std::string Model::paramReport(unsigned precision, bool includeHyperparameters) const
{
    // Values follow the columns of paramHeader under the same conditions, so a change to one needs
    // the same change to the other.
    const std::string f = reportFormat(precision);
    std::string s;
    if (includeHyperparameters && edgeLenHyperPrior) {
        s += modelFormat(f.c_str(), externalEdgelenHyperparam);
        if (separateIntExtEdgeLenPriors)
            s += modelFormat(f.c_str(), internalEdgelenHyperparam);
    }
    if (pinvarModel)
        s += modelFormat(f.c_str(), pinvar);
    if (numGammaRates > 1)
        s += modelFormat(f.c_str(), gammaShape);
    return s;
}

} // namespace velmora
