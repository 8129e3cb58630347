/*
 * Computes transition probabilities for four nucleotide states from kappa and the frequencies,
 * with a scale factor that sets the mean rate to 1. Two routes lead to the matrix: closed
 * formulas, and for a small kappa with four positive frequencies a uniformised rate matrix that is
 * kept until its inputs change. The matrices U and L are built from the same scaled rates. The
 * parameter lists put the values of Model first and kappa and the frequencies after them, while
 * the header and the report do the reverse.
 */
#include "models/HKY.hpp"

#include "models/ModelFormat.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora {

namespace {
// In state order, so index i names state i; setParamValueFromTransformed relies on this to turn a
// name into the ratio index i - 1.
const char* const kFreqNames[4] = {"freqA", "freqC", "freqG", "freqT"};
} // namespace

HKY::HKY() : Model(4), fixedKappa(false), kappa(1.0)
{
    // Purines sit at the even indices and pyrimidines at the odd ones; the i % 2 == j % 2 tests
    // for a transition depend on this order.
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
    // The value d is the mean rate before scaling. With equal frequencies and kappa 2 it is 2 *
    // ((0.0625 + 0.0625) * 2 + 0.25) = 1, so the scale is 1; with kappa 1 it is 0.75 and the scale
    // 4/3.
    const double* pi = stateFreqs.data();
    const double piR = pi[0] + pi[2], piY = pi[1] + pi[3];
    const double d = 2.0 * ((pi[0] * pi[2] + pi[1] * pi[3]) * kappa + piR * piY);
    if (!(d > 0.0) || !std::isfinite(d))
        throw XLikelihood("HKY85 has no substitutions to scale with these state frequencies: at least two states "
                          "whose exchange has a positive rate need positive frequencies");
    return 1.0 / d;
}

// Below this kappa the within-class formula below subtracts a large part of
// its value (it loses about a factor 1/kappa of relative accuracy), so the
// matrix is taken from the uniformised rate matrix instead.
namespace {
const double kClosedFormMinKappa = 0.5;
}

void HKY::calcPMat(double** P, double t) const
{
    const double* pi = stateFreqs.data();
    const double piR = pi[0] + pi[2], piY = pi[1] + pi[3];
    // A zero frequency sends even a small kappa to the closed form, which has a case for an empty
    // class.
    if (kappa < kClosedFormMinKappa && pi[0] > 0.0 && pi[1] > 0.0 && pi[2] > 0.0 && pi[3] > 0.0) {
        double q[4][4];
        calcRates(q);
        double offDiag[16], leave[4], sqrtPi[4];
        for (unsigned i = 0; i < 4; ++i) {
            sqrtPi[i] = std::sqrt(pi[i]);
            leave[i] = -q[i][i];
        }
        // sqrt(q_ij q_ji) from the factors: the product of the rates between
        // two rare states underflows, and the direct path between them with it.
        const double b = calcBeta();
        for (unsigned i = 0; i < 4; ++i)
            for (unsigned j = 0; j < 4; ++j)
                offDiag[i * 4 + j] = i == j ? 0.0 : b * (i % 2 == j % 2 ? kappa : 1.0) * sqrtPi[i] * sqrtPi[j];
        double inputs[24];
        std::memcpy(inputs, offDiag, sizeof offDiag);
        std::memcpy(inputs + 16, leave, sizeof leave);
        std::memcpy(inputs + 20, sqrtPi, sizeof sqrtPi);
        if (!uniformisedSet || std::memcmp(inputs, uniformisedInputs, sizeof inputs) != 0) {
            // Cleared before the rebuild, so an exception from setGenerator cannot leave the old
            // inputs marked as matching a half-changed matrix.
            uniformisedSet = false;
            uniformised.setGenerator(4, offDiag, leave, sqrtPi);
            std::memcpy(uniformisedInputs, inputs, sizeof inputs);
            uniformisedSet = true;
        }
        uniformised.transitionMatrix(std::max(t, 1e-8), P);
        return;
    }
    const double bt = calcBeta() * std::max(t, 1e-8);
    const double e = std::exp(-bt);
    // 1 - e and the differences of exponentials are formed without subtraction.
    const double change = -std::expm1(-bt);
    const double eR = std::exp(-((kappa - 1.0) * piR + 1.0) * bt);
    const double eY = std::exp(-((kappa - 1.0) * piY + 1.0) * bt);
    // e - eR and e - eY; on an infinite edge (e = 0) the exponent may be 0 * inf.
    const double dR = e == 0.0 ? 0.0 : -e * std::expm1(-(kappa - 1.0) * piR * bt);
    const double dY = e == 0.0 ? 0.0 : -e * std::expm1(-(kappa - 1.0) * piY * bt);
    // Column j of class (A, G) or (C, T): the same three formulas with that class's
    // total frequency and exponential. A class with no frequency is never entered:
    // its states keep their start state with probability e (which equals its eClass).
    const struct {
        // Here j is the end state, k the other member of its class, and o1 and o2 the members of
        // the other class.
        unsigned j, k, o1, o2;
        double piClass, piOther, eClass, dClass;
    } cols[4] = {{0, 2, 1, 3, piR, piY, eR, dR},
                 {2, 0, 1, 3, piR, piY, eR, dR},
                 {1, 3, 0, 2, piY, piR, eY, dY},
                 {3, 1, 0, 2, piY, piR, eY, dY}};
    for (const auto& c : cols) {
        const double pj = pi[c.j];
        if (c.piClass > 0.0) {
            // Quotients of a class member by its class are at most 1, so a class
            // frequency near the smallest double overflows nothing.
            const double share = pj / c.piClass;
            // As the edge length goes to 0 the three terms add up to 1: with equal frequencies
            // 0.25 + 0.5 * 0.5 * 1 + 0.5 * 1. On an infinite edge only pj is left.
            P[c.j][c.j] = pj + share * c.piOther * e + (pi[c.k] / c.piClass) * c.eClass;
            // With kappa below 1 the second term is negative; rounding can then
            // leave the sum a hair below zero.
            P[c.k][c.j] = std::max(0.0, pj * change + share * c.dClass);
        } else {
            P[c.j][c.j] = c.eClass;
            P[c.k][c.j] = 0.0;
        }
        P[c.o1][c.j] = pj * change;
        P[c.o2][c.j] = pj * change;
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
    // The margin of 0.1 above the fastest leaving rate keeps the diagonal of U positive and lambda
    // + q[i][i] at about 0.1 or more, so the logarithm in calcLMat is finite there.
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
    // These are the logarithms of lambda * U. A zero frequency gives minus infinity off the
    // diagonal.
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
    // The stamp moves before the checks, so a refused kappa still advances it while the old value
    // stays.
    ++timeStamp;
    if (k <= 0.0)
        throw XLikelihood();
    // NaN passes the comparison above, being neither below nor equal to 0, and is caught here.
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
    // The inverse of calcTRatio at the present frequencies: with equal ones a ratio of 2 gives 2 *
    // 0.25 / 0.125 = 4. Only kappa is stored, so a later change of the frequencies can shift the
    // ratio.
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
    // The log ratio of each other state to state A, in the order of the free names; equal
    // frequencies give three zeros.
    for (unsigned i = 1; i < 4; ++i)
        values.push_back(std::log(stateFreqs[i]) - std::log(stateFreqs[0]));
}

double HKY::calcLogDetJacobian() const
{
    // The added terms are the log derivative of exp for kappa and, for the three log ratios, the
    // log of the product of all four frequencies. Equal frequencies contribute 4 * log(0.25),
    // about -5.545.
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
            // The first two ratios of a round are only stored; the frequencies change when the
            // third arrives, so a caller has to send all three.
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
    // Kappa, the frequencies and then the values of Model: the order has to match paramHeader
    // column by column.
    const std::string f = reportFormat(precision);
    std::string s = modelFormat(f.c_str(), kappa);
    for (double x : stateFreqs)
        s += modelFormat(f.c_str(), x);
    return s + Model::paramReport(precision, includeHyperparameters);
}

} // namespace velmora
