#include "models/HKY.hpp"

#include "models/ModelFormat.hpp"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {
const char* const kFreqNames[4] = {"freqA", "freqC", "freqG", "freqT"};
} // namespace

HKY::HKY() : Model(4), fixedKappa(false), kappa(1.0)
{
    stateReprs = {"A", "C", "G", "T"};
}

HKY::~HKY()
{
    clearUpdaterVectors();
}

std::string HKY::getModelName() const
{
    std::string s = "HKY85";
    if (numGammaRates > 1)
        s += "+G";
    if (pinvarModel)
        s += "+I";
    return s;
}

double HKY::calcBeta() const
{
    const double* pi = stateFreqs.data();
    const double piR = pi[0] + pi[2], piY = pi[1] + pi[3];
    const double d = 2.0 * ((pi[0] * pi[2] + pi[1] * pi[3]) * kappa + piR * piY);
    if (!(d > 0.0) || !std::isfinite(d))
        throw XLikelihood("HKY85 has no substitutions to scale with these state frequencies: at least two states "
                          "whose exchange has a positive rate need positive frequencies");
    return 1.0 / d;
}

void HKY::calcPMat(double** P, double t) const
{
    const double* pi = stateFreqs.data();
    const double piR = pi[0] + pi[2], piY = pi[1] + pi[3];
    const double bt = calcBeta() * std::max(t, 1e-8);
    const double e = std::exp(-bt);
    const double eR = std::exp(-((kappa - 1.0) * piR + 1.0) * bt);
    const double eY = std::exp(-((kappa - 1.0) * piY + 1.0) * bt);
    // Column j of class (A, G) or (C, T): the same three formulas with that class's
    // total frequency and exponential. A class with no frequency is never entered:
    // its states keep their start state with probability e (which equals its eClass).
    const struct {
        unsigned j, k, o1, o2;
        double piClass, eClass;
    } cols[4] = {{0, 2, 1, 3, piR, eR}, {2, 0, 1, 3, piR, eR}, {1, 3, 0, 2, piY, eY}, {3, 1, 0, 2, piY, eY}};
    for (const auto& c : cols) {
        const double pj = pi[c.j];
        if (c.piClass > 0.0) {
            const double inv = 1.0 / c.piClass;
            // A class frequency near the smallest double overflows its reciprocal.
            const double a = std::isfinite(inv) ? pj * (inv - 1.0) * e : (pj / c.piClass - pj) * e;
            P[c.j][c.j] = pj + a + ((c.piClass - pj) / c.piClass) * c.eClass;
            // Rounding can leave this difference a hair below zero.
            P[c.k][c.j] = std::max(0.0, pj + a - (pj / c.piClass) * c.eClass);
        } else {
            P[c.j][c.j] = c.eClass;
            P[c.k][c.j] = 0.0;
        }
        P[c.o1][c.j] = pj * (1.0 - e);
        P[c.o2][c.j] = pj * (1.0 - e);
    }
}

void HKY::calcRates(double q[4][4]) const
{
    const double b = calcBeta();
    const double* pi = stateFreqs.data();
    for (unsigned i = 0; i < 4; ++i) {
        double leave = 0.0;
        for (unsigned j = 0; j < 4; ++j) {
            if (i == j)
                continue;
            const bool transition = i % 2 == j % 2; // A<->G, C<->T
            q[i][j] = b * (transition ? kappa : 1.0) * pi[j];
            leave += q[i][j];
        }
        q[i][i] = -leave;
    }
}

double HKY::calcUniformizationLambda() const
{
    double q[4][4];
    calcRates(q);
    double m = 0.0;
    for (unsigned i = 0; i < 4; ++i)
        m = std::max(m, -q[i][i]);
    return m + 0.1;
}

double HKY::calcUMat(double** U) const
{
    double q[4][4];
    calcRates(q);
    const double lambda = calcUniformizationLambda();
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 4; ++j)
            U[i][j] = i == j ? 1.0 + q[i][i] / lambda : q[i][j] / lambda;
    return lambda;
}

double HKY::calcLMat(double** L) const
{
    double q[4][4];
    calcRates(q);
    const double lambda = calcUniformizationLambda();
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = 0; j < 4; ++j)
            L[i][j] = i == j ? std::log(lambda + q[i][i]) : std::log(q[i][j]);
    return lambda;
}

void HKY::fixKappa()
{
    fixedKappa = true;
    setUpdaterFixed(kappaParam, true);
}

void HKY::freeKappa()
{
    fixedKappa = false;
    setUpdaterFixed(kappaParam, false);
}

void HKY::setKappa(double k)
{
    ++timeStamp;
    if (k <= 0.0)
        throw XLikelihood();
    if (!std::isfinite(k))
        throw XLikelihood(modelFormat("kappa must be positive and finite, but %g was supplied", k));
    kappa = k;
}

void HKY::setKappaFromTRatio(double tratio)
{
    ++timeStamp;
    if (tratio <= 0.0)
        throw XLikelihood();
    if (!std::isfinite(tratio))
        throw XLikelihood(modelFormat("The transition/transversion ratio must be positive and finite, but %g was "
                                      "supplied",
                                      tratio));
    const double* pi = stateFreqs.data();
    const double k = tratio * (pi[0] + pi[2]) * (pi[1] + pi[3]) / (pi[0] * pi[2] + pi[1] * pi[3]);
    if (!(k > 0.0) || !std::isfinite(k))
        throw XLikelihood("kappa cannot be set from a transition/transversion ratio with these state frequencies "
                          "(no transition or no transversion is possible)");
    kappa = k;
}

double HKY::calcTRatio() const
{
    const double* pi = stateFreqs.data();
    const double d = (pi[0] + pi[2]) * (pi[1] + pi[3]);
    if (!(d > 0.0))
        throw XLikelihood("The transition/transversion ratio is undefined when purines or pyrimidines have no "
                          "frequency");
    return kappa * (pi[0] * pi[2] + pi[1] * pi[3]) / d;
}

// ---- parameter lists ------------------------------------------------------

unsigned HKY::getNumFreeParameters() const
{
    return Model::getNumFreeParameters() + 4;
}

void HKY::appendFreeParameterNames(std::vector<std::string>& names, const std::string& prefix) const
{
    Model::appendFreeParameterNames(names, prefix);
    names.push_back(prefix + "kappa");
    for (unsigned i = 1; i < 4; ++i)
        names.push_back(prefix + kFreqNames[i]);
}

void HKY::appendAllParameterNames(std::vector<std::string>& names, const std::string& prefix) const
{
    Model::appendAllParameterNames(names, prefix);
    names.push_back(prefix + "kappa");
    for (unsigned i = 0; i < 4; ++i)
        names.push_back(prefix + kFreqNames[i]);
}

void HKY::appendUntransformedParameters(std::vector<double>& values) const
{
    Model::appendUntransformedParameters(values);
    values.push_back(kappa);
    values.insert(values.end(), stateFreqs.begin(), stateFreqs.end());
}

void HKY::appendTransformedParameters(std::vector<double>& values) const
{
    Model::appendTransformedParameters(values);
    values.push_back(std::log(kappa));
    for (unsigned i = 1; i < 4; ++i)
        values.push_back(std::log(stateFreqs[i]) - std::log(stateFreqs[0]));
}

double HKY::calcLogDetJacobian() const
{
    double j = Model::calcLogDetJacobian() + std::log(kappa);
    for (double f : stateFreqs)
        j += std::log(f);
    return j;
}

bool HKY::setParamValueFromTransformed(const std::string& name, double x, boost::shared_ptr<Tree> tree)
{
    if (Model::setParamValueFromTransformed(name, x, tree))
        return true;
    if (name == "kappa") {
        const double v = std::exp(x);
        setKappa(v);
        if (jointPriorManager)
            reportUnivariateModified(*jointPriorManager, subsetKey("kappa"), v);
        return true;
    }
    for (unsigned i = 1; i < 4; ++i) {
        if (name == kFreqNames[i]) {
            const double r = std::exp(x);
            setStateFreqRatio(i - 1, r);
            if (jointPriorManager && stateFreqParamPrior)
                reportUnivariateModified(*jointPriorManager, subsetKey(kFreqNames[i]), r);
            return true;
        }
    }
    return false;
}

std::string HKY::paramHeader(bool includeHyperparameters) const
{
    std::string s = "\t" + subsetKey("kappa");
    for (const char* f : kFreqNames)
        s += "\t" + subsetKey(f);
    return s + Model::paramHeader(includeHyperparameters);
}

std::string HKY::paramReport(unsigned precision, bool includeHyperparameters) const
{
    const std::string f = reportFormat(precision);
    std::string s = modelFormat(f.c_str(), kappa);
    for (double x : stateFreqs)
        s += modelFormat(f.c_str(), x);
    return s + Model::paramReport(precision, includeHyperparameters);
}

} // namespace velmora
