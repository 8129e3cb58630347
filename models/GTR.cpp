/*
 * Computes with a four-state nucleotide model of six relative rates and four frequencies. The
 * transition probabilities come from qmat alone, so a change to either group must be followed by
 * syncRates or syncFreqs. Rates can be set as a whole, one at a time, or as five ratios to the
 * first rate that take effect together; setParamValueFromTransformed uses the ratio path for rates
 * and frequencies. The parameter lists, header and report all follow the order of the name tables.
 */
#include "models/GTR.hpp"

#include "models/ModelFormat.hpp"

#include <cmath>
#include <iostream>

namespace velmora {

namespace {
// The order is that of relRates, which calcTRatio also indexes by number; entry 0 is the reference
// rate and is left out of the free parameters.
const char* const kRateNames[6] = {"rAC", "rAG", "rAT", "rCG", "rCT", "rGT"};
const char* const kFreqNames[4] = {"freqA", "freqC", "freqG", "freqT"};
const char* const kWho = "The GTR model";

// Rates that are not finite, or all zero, leave the rate matrix without a scale.
void checkRatesUsable(const std::vector<double>& r)
{
    double s = 0.0;
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (!std::isfinite(r[i]))
            throw XLikelihood(modelFormat("GTR relative rates must be finite, but rate %u is %g",
                                          static_cast<unsigned>(i), r[i]));
        s += r[i];
    }
    if (!(s > 0.0))
        throw XLikelihood("GTR relative rates cannot all be 0.0");
    // Finite rates can still overflow when added: two of 1e308 sum to infinity, and dividing by
    // that would turn the rates to 0.
    if (!std::isfinite(s))
        throw XLikelihood("The sum of the GTR relative rates must be finite");
}
} // namespace

GTR::GTR() : Model(4), fixedRelRates(false), relRates(6, 1.0)
{
    stateReprs = {"A", "C", "G", "T"};
    syncRates();
    syncFreqs();
}

GTR::~GTR()
{
    clearUpdaterVectors();
    relRateParams.clear();
}

std::string GTR::getModelName() const
{
    std::string s = "GTR";
    if (numGammaRates > 1)
        s += "+G";
    if (pinvarModel)
        s += "+I";
    return s;
}

void GTR::calcPMat(double** P, double t) const
{
    qmat.recalcPMat(P, t);
}

double GTR::calcUniformizationLambda() const
{
    return 0.0;
}

double GTR::calcLMat(double**) const
{
    std::cerr << "Error in GTR::calcLMat: q_matrix does not yet have the required recalcLMat function" << std::endl;
    return 0.0;
}

double GTR::calcUMat(double**) const
{
    std::cerr << "Error in GTR::calcUMat: q_matrix does not yet have the required recalcUMat function" << std::endl;
    return 0.0;
}

// ---- rates ----------------------------------------------------------------

void GTR::setRelRates(const std::vector<double>& v)
{
    ++timeStamp;
    for (double x : v)
        if (x < 0.0)
            throw XLikelihood("GTR relative rates cannot be less than 0.0");
    if (v.size() != 6)
        throw XLikelihood(modelFormat("The number of GTR relative rates is 6, but %d were supplied",
                                      static_cast<int>(v.size())));
    checkRatesUsable(v);
    double s = 0.0;
    for (double x : v)
        s += x;
    // Rates are stored as shares of their sum: 1, 2, 1, 1, 2, 1 adds up to 8 and becomes 0.125,
    // 0.25, 0.125, 0.125, 0.25, 0.125.
    for (unsigned i = 0; i < 6; ++i)
        relRates[i] = v[i] / s;
    syncRates();
}

void GTR::setRelRateUnnorm(unsigned i, double x)
{
    ++timeStamp;
    if (i > 5)
        throw XLikelihood(modelFormat("Index of a GTR rate parameter must be less than 6, but %d was supplied",
                                      static_cast<int>(i)));
    if (x < 0.0)
        throw XLikelihood(modelFormat("GTR rate parameters must be greater than or equal to 0.0, but the value %f "
                                      "was supplied",
                                      x));
    // The change is tried on a copy, so a refusal leaves relRates as it was. The value is stored
    // as given, without rescaling the other five, so the rates need not sum to 1 afterwards.
    std::vector<double> r(relRates);
    r[i] = x;
    checkRatesUsable(r);
    relRates.swap(r);
    syncRates();
}

double GTR::getRelRateUnnorm(unsigned i) const
{
    if (i > 5)
        throw XLikelihood(modelFormat("Index of a GTR rate parameter must be less than 6, but %d was supplied",
                                      static_cast<int>(i)));
    return relRates[i];
}

// Collects the ratios of rates 1 to 5 to rate 0 and changes the rates only once all five slots are
// above zero. Until then the earlier rates stay in force and the call simply returns.
void GTR::setRelRateRatio(unsigned i, double x)
{
    ++timeStamp;
    // -1.0 marks a slot that has not been supplied yet.
    if (relRateRatios.size() != 5)
        relRateRatios.assign(5, -1.0);
    if (i >= 5)
        throw XLikelihood(modelFormat("Index of a GTR rate ratio parameter must be less than 5, but %d was supplied",
                                      static_cast<int>(i)));
    if (!(x >= 0.0) || std::isinf(x))
        throw XLikelihood(modelFormat("GTR rate ratio parameters must be greater than or equal to 0.0, but the "
                                      "value %f was supplied",
                                      x));
    relRateRatios[i] = x;
    double s = 0.0;
    for (double r : relRateRatios) {
        if (!(r > 0.0))
            return;
        s += r;
    }
    // The set is emptied before throwing, so that the next call starts a new one instead of
    // failing on the same sum again.
    if (!std::isfinite(s)) {
        relRateRatios.assign(5, -1.0);
        throw XLikelihood("The GTR rate ratios sum to a value that is not finite");
    }
    // Solves for rates that sum to 1: ratios 2, 1, 1, 2, 1 add up to 7, so the first rate is 1/8
    // and the second 2/8.
    relRates[0] = 1.0 / (1.0 + s);
    for (unsigned k = 0; k < 5; ++k)
        relRates[k + 1] = relRateRatios[k] / (1.0 + s);
    syncRates();
    if (jointPriorManager)
        reportMultivariateModified(*jointPriorManager, subsetKey("relrates"), relRates);
    // Emptied again so that ratios from this round cannot complete the next one.
    relRateRatios.assign(5, -1.0);
}

void GTR::fixRelRates()
{
    fixedRelRates = true;
    setUpdatersFixed(relRateParams, true);
}

void GTR::freeRelRates()
{
    fixedRelRates = false;
    setUpdatersFixed(relRateParams, false);
}

// Weights each rate by the frequencies of its two bases; AG and CT are the transitions, the other
// four the transversions. With equal rates and frequencies the result is 2/4 = 0.5. A common
// factor on the rates cancels out.
double GTR::calcTRatio() const
{
    const double* pi = stateFreqs.data();
    const double* r = relRates.data();
    const double ts = pi[0] * pi[2] * r[1] + pi[1] * pi[3] * r[4];
    const double tv = pi[0] * pi[3] * r[2] + pi[0] * pi[1] * r[0] + pi[2] * pi[1] * r[3] + pi[2] * pi[3] * r[5];
    if (!(tv > 0.0))
        throw XLikelihood("The transition/transversion ratio is undefined when no transversion is possible");
    return ts / tv;
}

// ---- frequencies ----------------------------------------------------------

void GTR::setNucleotideFreqs(double a, double c, double g, double t)
{
    const double f[4] = {a, c, g, t};
    for (unsigned i = 0; i < 4; ++i)
        refuseZeroStateFreq(f[i], i, timeStamp, kWho);
    Model::setNucleotideFreqs(a, c, g, t);
    syncFreqs();
}

void GTR::setAllFreqsEqual()
{
    Model::setAllFreqsEqual();
    syncFreqs();
}

void GTR::setStateFreqsUnnorm(const std::vector<double>& v)
{
    if (v.size() == numStates)
        for (unsigned i = 0; i < numStates; ++i)
            refuseZeroStateFreq(v[i], i, timeStamp, kWho);
    Model::setStateFreqsUnnorm(v);
    syncFreqs();
}

void GTR::setStateFreqRatio(unsigned i, double r)
{
    if (i + 1 < numStates)
        refuseZeroStateFreq(r, i + 1, timeStamp, kWho);
    Model::setStateFreqRatio(i, r);
    // The base keeps the ratios until the set is complete, then resets them.
    if (stateFreqRatios[i] < 0.0)
        syncFreqs();
}

void GTR::setStateFreqUnnorm(unsigned i, double v)
{
    if (i < numStates)
        refuseZeroStateFreq(v, i, timeStamp, kWho);
    Model::setStateFreqUnnorm(i, v);
    syncFreqs();
}

// ---- parameter lists ------------------------------------------------------

unsigned GTR::getNumFreeParameters() const
{
    // Five rate ratios and three frequency ratios; the first member of each group serves as the
    // reference and is not counted.
    return Model::getNumFreeParameters() + 8;
}

void GTR::appendFreeParameterNames(std::vector<std::string>& names, const std::string& prefix) const
{
    Model::appendFreeParameterNames(names, prefix);
    for (unsigned i = 1; i < 6; ++i)
        names.push_back(prefix + kRateNames[i]);
    for (unsigned i = 1; i < 4; ++i)
        names.push_back(prefix + kFreqNames[i]);
}

void GTR::appendAllParameterNames(std::vector<std::string>& names, const std::string& prefix) const
{
    Model::appendAllParameterNames(names, prefix);
    for (const char* r : kRateNames)
        names.push_back(prefix + r);
    for (const char* f : kFreqNames)
        names.push_back(prefix + f);
}

void GTR::appendUntransformedParameters(std::vector<double>& values) const
{
    Model::appendUntransformedParameters(values);
    values.insert(values.end(), relRates.begin(), relRates.end());
    values.insert(values.end(), stateFreqs.begin(), stateFreqs.end());
}

void GTR::appendTransformedParameters(std::vector<double>& values) const
{
    Model::appendTransformedParameters(values);
    // Each group is measured against its first member, so a rate equal to rAC gives 0. The logs
    // are finite only while the values are above zero.
    for (unsigned i = 1; i < 6; ++i)
        values.push_back(std::log(relRates[i]) - std::log(relRates[0]));
    for (unsigned i = 1; i < 4; ++i)
        values.push_back(std::log(stateFreqs[i]) - std::log(stateFreqs[0]));
}

// For proportions that sum to 1, the log-ratio transform has the product of all proportions as its
// determinant, the reference included, hence the sums over all six rates and all four frequencies.
double GTR::calcLogDetJacobian() const
{
    double j = Model::calcLogDetJacobian();
    for (double r : relRates)
        j += std::log(r);
    for (double f : stateFreqs)
        j += std::log(f);
    return j;
}

// Takes names without the prefix. Rates and frequencies go through the ratio setters, which buffer
// their input: the rates change after all five rate names have been given, the frequencies after
// all three.
bool GTR::setParamValueFromTransformed(const std::string& name, double x, boost::shared_ptr<Tree> tree)
{
    if (Model::setParamValueFromTransformed(name, x, tree))
        return true;
    for (unsigned i = 1; i < 6; ++i) {
        if (name == kRateNames[i]) {
            setRelRateRatio(i - 1, std::exp(x));
            return true;
        }
    }
    for (unsigned i = 1; i < 4; ++i) {
        if (name == kFreqNames[i]) {
            setStateFreqRatio(i - 1, std::exp(x));
            return true;
        }
    }
    return false;
}

// The header names the keys that createParameters gives the rates and frequencies,
// so that it lines up with the report before and after the parameters exist.
std::string GTR::paramHeader(bool includeHyperparameters) const
{
    std::string s;
    for (const char* r : kRateNames)
        s += "\t" + subsetKey(r);
    for (const char* f : kFreqNames)
        s += "\t" + subsetKey(f);
    return s + Model::paramHeader(includeHyperparameters);
}

std::string GTR::paramReport(unsigned precision, bool includeHyperparameters) const
{
    const std::string f = reportFormat(precision);
    std::string s;
    for (double r : relRates)
        s += modelFormat(f.c_str(), r);
    for (double x : stateFreqs)
        s += modelFormat(f.c_str(), x);
    return s + Model::paramReport(precision, includeHyperparameters);
}

} // namespace velmora
