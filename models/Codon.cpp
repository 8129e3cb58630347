/*
 * Computes with a 61-state codon model whose rate matrix depends on kappa, omega and the codon
 * frequencies. A table built once sorts the codon pairs into five kinds; updateQMatrix turns the
 * kinds into rates for qmat, and syncFreqs hands it the frequencies. A change to any of these must
 * be followed by the matching refresh, because calcPMat reads qmat alone. The append methods list
 * names and values in one shared order, and setParamValueFromTransformed undoes the log transform
 * for one name at a time.
 */
#include "models/Codon.hpp"

#include "models/GeneticCode.hpp"
#include "models/ModelFormat.hpp"

#include <cmath>
#include <iostream>
#include <utility>

namespace velmora {

namespace {

const char* const kWho = "The codon model";
using GeneticCode::kNucleotides;

// What the rate of one codon pair is made of: no single change (0), or a single
// change that is a transition or not, and synonymous or not.
enum PairKind : unsigned char { kNone, kSynTransversion, kSynTransition, kNonsynTransversion, kNonsynTransition };

struct CodonTables {
    std::vector<std::string> codons;   // the 61 sense codons in state order
    std::vector<PairKind> pairKinds;   // one per pair (i, j), i < j, in rate-matrix order
    CodonTables()
    {
        std::vector<char> aminoAcids;
        for (unsigned x = 0; x < 64; ++x) {
            if (GeneticCode::isStop(x))
                continue;
            // The three base-4 digits of x select the nucleotides, the first position slowest: x =
            // 14 gives digits 0, 3, 2, which is ATG. Codons and amino acids grow together, so one
            // state index serves both after stops are skipped.
            codons.push_back({kNucleotides[x / 16], kNucleotides[(x / 4) % 4], kNucleotides[x % 4]});
            aminoAcids.push_back(GeneticCode::kAminoAcids[x]);
        }
        const unsigned n = static_cast<unsigned>(codons.size());
        // Going row by row over i < j gives 61 * 60 / 2 = 1830 entries; pairIndex relies on
        // exactly this order.
        for (unsigned i = 0; i < n; ++i) {
            for (unsigned j = i + 1; j < n; ++j) {
                unsigned differences = 0, at = 0;
                for (unsigned p = 0; p < 3; ++p) {
                    if (codons[i][p] != codons[j][p]) {
                        ++differences;
                        at = p;
                    }
                }
                PairKind k = kNone;
                // Only with a single difference does at name the changed position; pairs that
                // differ at two or three positions keep kNone and so rate 0.
                if (differences == 1) {
                    const char x = codons[i][at], y = codons[j][at];
                    const bool transition = (x == 'A' && y == 'G') || (x == 'G' && y == 'A') ||
                                            (x == 'C' && y == 'T') || (x == 'T' && y == 'C');
                    const bool synonymous = aminoAcids[i] == aminoAcids[j];
                    k = synonymous ? (transition ? kSynTransition : kSynTransversion)
                                   : (transition ? kNonsynTransition : kNonsynTransversion);
                }
                pairKinds.push_back(k);
            }
        }
    }
};

// A function-local static is built on the first call only, so all Codon objects share one table.
const CodonTables& tables()
{
    static const CodonTables t;
    return t;
}

// Gives the position of pair (i, j) in the row-by-row upper triangle, and needs i < j < n. With n
// = 61, row 0 fills slots 0 to 59, so (1, 2) gives 61 - 1 + 0 = 60.
std::size_t pairIndex(unsigned i, unsigned j, unsigned n)
{
    return static_cast<std::size_t>(i) * n - static_cast<std::size_t>(i) * (i + 1) / 2 + (j - i - 1);
}

} // namespace

Codon::Codon() : Model(kNumCodons), fixedKappa(false), fixedOmega(false), kappa(1.0), omega(1.0)
{
    codonModel = true;
    stateReprs = tables().codons;
    for (const std::string& c : stateReprs)
        codonFreqNames.push_back("freq" + c);
    Model::setAllFreqsEqual();
    syncFreqs();
    updateQMatrix();
}

Codon::~Codon()
{
    clearUpdaterVectors();
    omegaParam.reset();
    kappaParam.reset();
}

std::string Codon::getModelName() const
{
    std::string s = "Codon";
    if (numGammaRates > 1)
        s += "+G";
    if (pinvarModel)
        s += "+I";
    return s;
}

void Codon::calcPMat(double** P, double t) const
{
    qmat.recalcPMat(P, t);
}

double Codon::calcUniformizationLambda() const
{
    return 0.0;
}

double Codon::calcLMat(double**) const
{
    std::cerr << "Error in Codon::calcLMat: q_matrix does not yet have the required recalcLMat function"
              << std::endl;
    return 0.0;
}

double Codon::calcUMat(double**) const
{
    std::cerr << "Error in Codon::calcUMat: q_matrix does not yet have the required recalcUMat function"
              << std::endl;
    return 0.0;
}

void Codon::updateQMatrix()
{
    const std::vector<PairKind>& kinds = tables().pairKinds;
    // Indexed by PairKind, so the entries must follow the order of the enum. With kappa 2 and
    // omega 0.5 the rates are 0, 1, 2, 0.5 and 1.
    const double rateOf[5] = {0.0, 1.0, kappa, omega, omega * kappa};
    pairRates.resize(kinds.size());
    for (std::size_t k = 0; k < kinds.size(); ++k)
        pairRates[k] = rateOf[kinds[k]];
    qmat.setRelativeRates(pairRates);
}

double Codon::getRelativeRate(unsigned i, unsigned j) const
{
    if (i >= kNumCodons || j >= kNumCodons || i == j)
        throw XLikelihood(modelFormat("A codon pair needs two different states below %u, but (%u, %u) was supplied",
                                      kNumCodons, i, j));
    // Rates are symmetric and stored for i < j only, so (2, 0) is read as (0, 2), slot 1.
    if (i > j)
        std::swap(i, j);
    return pairRates[pairIndex(i, j, kNumCodons)];
}

// ---- kappa and omega ------------------------------------------------------

void Codon::checkPositiveScalar(double x, const char* name) const
{
    if (x <= 0.0)
        throw XLikelihood();
    // NaN is not <= 0.0, so it passes the first test and is caught here together with infinity.
    if (!std::isfinite(x))
        throw XLikelihood(modelFormat("%s must be positive and finite, but %g was supplied", name, x));
}

void Codon::setKappa(double x)
{
    // The stamp moves before the check, so a refused value still counts as a change, though kappa
    // and qmat keep their old state.
    ++timeStamp;
    checkPositiveScalar(x, "kappa");
    kappa = x;
    updateQMatrix();
}

void Codon::setOmega(double x)
{
    ++timeStamp;
    checkPositiveScalar(x, "omega");
    omega = x;
    updateQMatrix();
}

void Codon::fixKappa()
{
    fixedKappa = true;
    setUpdaterFixed(kappaParam, true);
}

void Codon::freeKappa()
{
    fixedKappa = false;
    setUpdaterFixed(kappaParam, false);
}

void Codon::fixOmega()
{
    fixedOmega = true;
    setUpdaterFixed(omegaParam, true);
}

void Codon::freeOmega()
{
    fixedOmega = false;
    setUpdaterFixed(omegaParam, false);
}

// ---- frequencies ----------------------------------------------------------

void Codon::setNucleotideFreqs(double a, double c, double g, double t)
{
    ++timeStamp;
    const double f[4] = {a, c, g, t};
    for (unsigned i = 0; i < 4; ++i) {
        if (!(f[i] > 0.0) || !std::isfinite(f[i]))
            throw XLikelihood(modelFormat("The codon model needs positive, finite nucleotide frequencies, but %g was "
                                          "supplied for %c",
                                          f[i], kNucleotides[i]));
    }
    // Each codon's weight is the product of its three nucleotide frequencies: with A 0.4, T 0.3
    // and G 0.2, ATG gets 0.024. The stop codons are left out, so even frequencies that sum to 1
    // give weights that do not, and these must be normalised.
    std::vector<double> v(kNumCodons);
    for (unsigned s = 0; s < kNumCodons; ++s) {
        const std::string& codon = stateReprs[s];
        double p = 1.0;
        for (char x : codon)
            p *= f[x == 'A' ? 0 : x == 'C' ? 1 : x == 'G' ? 2 : 3];
        v[s] = p;
    }
    // Products can underflow or overflow even when every value is usable.
    double sum = 0.0;
    for (double p : v)
        sum += p;
    if (!std::isfinite(sum))
        throw XLikelihood("The products of these nucleotide frequencies are too large to normalise");
    checkPositiveStateFreqs(v, kWho);
    // Nothing is stored until all checks have passed, so a refused call leaves the old frequencies
    // in place.
    stateFreqUnnorm.swap(v);
    normalizeFreqs();
    syncFreqs();
}

void Codon::setAllFreqsEqual()
{
    Model::setAllFreqsEqual();
    syncFreqs();
}

void Codon::setStateFreqsUnnorm(const std::vector<double>& v)
{
    // A vector of another length skips the zero check, which could index past its end, and goes to
    // the base setter as it is.
    if (v.size() == numStates)
        for (unsigned i = 0; i < numStates; ++i)
            refuseZeroStateFreq(v[i], i, timeStamp, kWho);
    Model::setStateFreqsUnnorm(v);
    syncFreqs();
}

void Codon::setStateFreqRatio(unsigned i, double r)
{
    if (i + 1 < numStates)
        refuseZeroStateFreq(r, i + 1, timeStamp, kWho);
    Model::setStateFreqRatio(i, r);
    // The base keeps the ratios until the set is complete, then resets them.
    if (stateFreqRatios[i] < 0.0)
        syncFreqs();
}

void Codon::setStateFreqUnnorm(unsigned i, double v)
{
    if (i < numStates)
        refuseZeroStateFreq(v, i, timeStamp, kWho);
    Model::setStateFreqUnnorm(i, v);
    syncFreqs();
}

// ---- parameter lists ------------------------------------------------------

unsigned Codon::getNumFreeParameters() const
{
    // Counts kappa, omega and 60 frequencies; the 61st follows because they sum to 1.
    return Model::getNumFreeParameters() + 62;
}

void Codon::appendFreeParameterNames(std::vector<std::string>& names, const std::string& prefix) const
{
    Model::appendFreeParameterNames(names, prefix);
    names.push_back(prefix + "kappa");
    names.push_back(prefix + "omega");
    for (unsigned i = 1; i < kNumCodons; ++i)
        names.push_back(prefix + codonFreqNames[i]);
}

void Codon::appendAllParameterNames(std::vector<std::string>& names, const std::string& prefix) const
{
    Model::appendAllParameterNames(names, prefix);
    names.push_back(prefix + "kappa");
    names.push_back(prefix + "omega");
    for (unsigned i = 0; i < kNumCodons; ++i)
        names.push_back(prefix + codonFreqNames[i]);
}

void Codon::appendUntransformedParameters(std::vector<double>& values) const
{
    Model::appendUntransformedParameters(values);
    values.push_back(kappa);
    values.push_back(omega);
    values.insert(values.end(), stateFreqs.begin(), stateFreqs.end());
}

void Codon::appendTransformedParameters(std::vector<double>& values) const
{
    Model::appendTransformedParameters(values);
    values.push_back(std::log(kappa));
    values.push_back(std::log(omega));
    // Logs of frequency ratios to the first codon leave 60 unbounded values: a codon twice as
    // frequent as the first gives log 2, about 0.693. The order must match
    // appendFreeParameterNames.
    const double l0 = std::log(stateFreqs[0]);
    for (unsigned i = 1; i < kNumCodons; ++i)
        values.push_back(std::log(stateFreqs[i]) - l0);
}

// Log derivative of the untransformed values with respect to the transformed ones. For kappa =
// exp(y) the derivative is kappa itself; for 60 log ratios of frequencies summing to 1 the
// determinant is the product of all 61 frequencies, so the first codon counts too.
double Codon::calcLogDetJacobian() const
{
    double j = Model::calcLogDetJacobian() + std::log(kappa) + std::log(omega);
    for (double f : stateFreqs)
        j += std::log(f);
    return j;
}

// Names are matched without the prefix that the append methods add. True means the name was
// recognised, not that the model has changed: a frequency ratio is held back until the base has
// the whole set.
bool Codon::setParamValueFromTransformed(const std::string& name, double x, boost::shared_ptr<Tree> tree)
{
    if (Model::setParamValueFromTransformed(name, x, tree))
        return true;
    if (name == "kappa" || name == "omega") {
        const double v = std::exp(x);
        if (name == "kappa")
            setKappa(v);
        else
            setOmega(v);
        if (jointPriorManager)
            reportUnivariateModified(*jointPriorManager, subsetKey(name.c_str()), v);
        return true;
    }
    // The free names start at the second codon: the first is the reference of the ratios.
    for (unsigned p = 1; p < kNumCodons; ++p) {
        if (name == codonFreqNames[p]) {
            const double r = std::exp(x);
            setStateFreqRatio(p - 1, r);
            if (jointPriorManager && stateFreqParamPrior)
                reportUnivariateModified(*jointPriorManager, subsetKey(name.c_str()), r);
            return true;
        }
    }
    return false;
}

// Names the keys createParameters gives kappa, omega and the frequencies, so the
// header lines up with the report whether or not the parameters exist yet.
std::string Codon::paramHeader(bool includeHyperparameters) const
{
    std::string s = "\t" + subsetKey("kappa") + "\t" + subsetKey("omega");
    for (const std::string& f : codonFreqNames)
        s += "\t" + subsetKey(f.c_str());
    return s + Model::paramHeader(includeHyperparameters);
}

std::string Codon::paramReport(unsigned precision, bool includeHyperparameters) const
{
    const std::string f = reportFormat(precision);
    std::string s = modelFormat(f.c_str(), kappa) + modelFormat(f.c_str(), omega);
    for (double x : stateFreqs)
        s += modelFormat(f.c_str(), x);
    return s + Model::paramReport(precision, includeHyperparameters);
}

} // namespace velmora
