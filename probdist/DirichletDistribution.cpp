/*
 * Evaluates and draws vectors of proportions, using one gamma component per parameter.
 * setParameters rebuilds the parameters, the components and the scratch buffer together, so the
 * three keep the same length. Draws go through drawGammas, which overwrites scratch even in const
 * methods, so one object must not be sampled from two threads at once. Moments and densities read
 * the parameters alone. Whenever the components or the generator change, the components must be
 * pointed at lot again.
 */
#include "probdist/DirichletDistribution.hpp"

#include "probdist/DescriptionFormat.hpp"
#include "probdist/ProbabilityDistribution.hpp"
#include "probdist/DistributionFunctions.hpp"

#include <cmath>

namespace velmora {

// Two parameters of 1 give a uniform density over pairs that sum to 1.
DirichletDistribution::DirichletDistribution()
{
    setParameters(std::vector<double>{1.0, 1.0});
}

DirichletDistribution::DirichletDistribution(const std::vector<double>& c)
{
    if (c.empty())
        throw XProbDist("DirichletDistribution needs at least one parameter");
    setParameters(c);
}

DirichletDistribution::DirichletDistribution(const DirichletDistribution& other)
    : MultivariateProbabilityDistribution(other), dirParams(other.dirParams),
      paramDistributions(other.paramDistributions), scratch(other.scratch)
{
    // Copied components have generators of their own: point them at ours.
    pointComponentsAt(lot);
}

// The generator is not taken over: lot keeps its value, and the copied components are pointed back
// at it.
DirichletDistribution& DirichletDistribution::operator=(const DirichletDistribution& other)
{
    if (this != &other) {
        dirParams = other.dirParams;
        paramDistributions = other.paramDistributions;
        scratch = other.scratch;
        pointComponentsAt(lot);
    }
    return *this;
}

DirichletDistribution::~DirichletDistribution() {}

// The components are built in a local vector first, so an exception while building them leaves the
// old parameters in place.
void DirichletDistribution::setParameters(const std::vector<double>& c)
{
    std::vector<GammaDistribution> components;
    components.reserve(c.size());
    for (double ci : c)
        components.push_back(GammaDistribution(ci, 1.0));
    dirParams = c;
    paramDistributions.swap(components);
    scratch.assign(c.size(), 0.0);
    // Only once the vector is complete: growing it moves (copies) the components.
    pointComponentsAt(lot);
}

void DirichletDistribution::pointComponentsAt(Lot* g)
{
    for (GammaDistribution& d : paramDistributions)
        d.setLot(g);
}

DirichletDistribution* DirichletDistribution::clone() const
{
    return new DirichletDistribution(*this);
}

DirichletDistribution* DirichletDistribution::cloneAndSetLot(Lot* other) const { return cloneWithLot(*this, other); }

// Null is refused before anything changes. Only the pointer is kept, so the generator must outlive
// its use here.
void DirichletDistribution::setLot(Lot* other)
{
    if (!other)
        throw XProbDist(kNullLotMessage);
    lot = other;
    pointComponentsAt(other);
}

// Returns to the object's own generator, and the components follow.
void DirichletDistribution::resetLot()
{
    lot = &myLot;
    pointComponentsAt(lot);
}

bool DirichletDistribution::isDiscrete() const
{
    return false;
}

// Only the name depends on the dimension: parameters (1, 1) are named Beta, yet their description
// reads "Dirichlet(1.00000,1.00000)".
std::string DirichletDistribution::getDistName() const
{
    return dirParams.size() == 2 ? "Beta" : "Dirichlet";
}

namespace {
std::string joinFormatted(const std::vector<double>& v, const char* sep)
{
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0)
            s += sep;
        s += formatDescription("%#.5f", v[i]);
    }
    return s;
}
} // namespace

std::string DirichletDistribution::getDistDescription() const
{
    return "Dirichlet(" + joinFormatted(dirParams, ",") + ")";
}

// The inner parentheses pass the parameters as one Python tuple: (1, 3) gives "Dirichlet((1.00000,
// 3.00000))".
std::string DirichletDistribution::getPythonDescription() const
{
    return "Dirichlet((" + joinFormatted(dirParams, ", ") + "))";
}

double DirichletDistribution::paramSumOf() const
{
    double s = 0.0;
    for (double c : dirParams)
        s += c;
    return s;
}

void DirichletDistribution::checkLength(const std::vector<double>& x, std::size_t expected, const char* op) const
{
    if (x.size() != expected)
        throw XProbDist(formatDescription("Vector supplied to %s has dimension %zu but dimension should be %zu", op,
                                          x.size(), expected));
}

// Each mean is the parameter's share of the sum: (1, 3) gives 0.25 and 0.75.
std::vector<double> DirichletDistribution::getMean() const
{
    const double s = paramSumOf();
    std::vector<double> m;
    m.reserve(dirParams.size());
    for (double c : dirParams)
        m.push_back(c / s);
    return m;
}

// For parameters (1, 3) the sum s is 4 and the divisor 16 * 5 = 80, so both variances are 3 / 80 =
// 0.0375.
std::vector<double> DirichletDistribution::getVar() const
{
    const double s = paramSumOf();
    std::vector<double> v;
    v.reserve(dirParams.size());
    for (double c : dirParams)
        v.push_back((s - c) * c / (s * s * (s + 1.0)));
    return v;
}

std::vector<double> DirichletDistribution::getStdDev() const
{
    std::vector<double> v = getVar();
    for (double& x : v)
        x = std::sqrt(x);
    return v;
}

// The n * n entries are stored row by row, with entry (i, j) at i * n + j. Each row sums to 0
// apart from rounding, because the components of a draw have a fixed total: (1, 3) gives 0.0375,
// -0.0375, -0.0375, 0.0375.
std::vector<double> DirichletDistribution::getVarCovarMatrix()
{
    const double s = paramSumOf();
    const double denom = s * s * (s + 1.0);
    const std::size_t n = dirParams.size();
    std::vector<double> v;
    v.reserve(n * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            const double ci = dirParams[i], cj = dirParams[j];
            v.push_back(i == j ? (s - ci) * ci / denom : -ci * cj / denom);
        }
    return v;
}

double DirichletDistribution::drawGammas() const
{
    // Parameters that are not positive are allowed for densities, but a draw from
    // them would be NaN (or quietly put everything on the other components).
    for (std::size_t i = 0; i < dirParams.size(); ++i)
        if (!(dirParams[i] > 0.0 && std::isfinite(dirParams[i])))
            throw XProbDist(formatDescription("cannot draw from a Dirichlet distribution whose parameter %zu is %g: "
                                              "every parameter must be positive and finite",
                                              i, dirParams[i]));
    double sum = 0.0;
    for (std::size_t i = 0; i < paramDistributions.size(); ++i) {
        scratch[i] = paramDistributions[i].sample();
        sum += scratch[i];
    }
    // The negated comparison also stops a NaN sum, which would otherwise spread to every component
    // once divided.
    if (!(sum > 0.0) && !dirParams.empty())
        throw XProbDist("Dirichlet draw failed: every gamma variate underflowed to 0 (the parameters are too small)");
    return sum;
}

std::vector<double> DirichletDistribution::sample() const
{
    const double sum = drawGammas();
    // Dividing a copy leaves the raw gamma variates in scratch.
    std::vector<double> x(scratch);
    for (double& g : x)
        g /= sum;
    return x;
}

// Estimates the probability as the share of nsamples fresh draws that fall within x, so the result
// varies between calls and has steps of 1 / nsamples. Each call advances the generator.
double DirichletDistribution::approxCDF(const std::vector<double>& x, unsigned nsamples) const
{
    checkLength(x, dirParams.size(), "DirichletDistribution::approxCDF");
    if (nsamples == 0)
        throw XProbDist("the number of samples supplied to approxCDF must be greater than 0");
    const std::size_t n = dirParams.size();
    unsigned count = 0;
    for (unsigned s = 0; s < nsamples; ++s) {
        const double sum = drawGammas();
        bool inside = true;
        // The last component is fixed by the others and is not compared, so the last entry of x
        // has no effect. With a single parameter there is nothing to compare and the result is 1.
        if (n > 1)
            for (std::size_t k = 0; k + 1 < n && inside; ++k)
                inside = scratch[k] / sum <= x[k];
        if (inside)
            ++count;
    }
    return static_cast<double>(count) / nsamples;
}

// The entries of x should be positive and sum to 1; only the length is checked here. For
// parameters (2, 2) at (0.5, 0.5) this gives ln 6 + 2 ln 0.5 = ln 1.5.
double DirichletDistribution::GetLnPDF(const std::vector<double>& x) const
{
    checkLength(x, dirParams.size(), "DirichletDistribution::GetLnPDF");
    double r = lnGamma(paramSumOf());
    for (std::size_t i = 0; i < dirParams.size(); ++i)
        r += (dirParams[i] - 1.0) * std::log(x[i]) - lnGamma(dirParams[i]);
    return r;
}

// Leaves out the lnGamma terms, which do not depend on x. Differences between two points therefore
// match GetLnPDF only while the parameters stay the same.
double DirichletDistribution::getRelativeLnPDF(const std::vector<double>& x) const
{
    checkLength(x, dirParams.size(), "DirichletDistribution::getRelativeLnPDF");
    double r = 0.0;
    for (std::size_t i = 0; i < dirParams.size(); ++i)
        r += (dirParams[i] - 1.0) * std::log(x[i]);
    return r;
}

// Fits the parameters by matching every mean but only the sum of the variances. The new dimension
// is that of m, which may differ from the current one.
void DirichletDistribution::SetMeanAndVariance(const std::vector<double>& m, const std::vector<double>& v)
{
    if (v.size() != m.size())
        throw XProbDist(formatDescription("variance vector supplied to DirichletDist.setMeanAndVariance has %zu "
                                          "elements but the mean vector has %zu",
                                          v.size(), m.size()));
    for (std::size_t i = 0; i < m.size(); ++i)
        if (!std::isfinite(m[i]) || !std::isfinite(v[i]))
            throw XProbDist(formatDescription("means and variances supplied to DirichletDist.setMeanAndVariance must "
                                              "be finite, but entry %zu is (%g, %g)",
                                              i, m[i], v[i]));
    double sumVar = 0.0, sumMeanSq = 0.0;
    for (std::size_t i = 0; i < m.size(); ++i) {
        sumVar += v[i];
        sumMeanSq += m[i] * m[i];
    }
    if (!(sumVar > 0.0))
        throw XProbDist("sum of variances supplied to DirichletDist.setMeanAndVariance must be positive");
    // The variances of a Dirichlet with parameter sum b add up to (1 - sumMeanSq) / (b + 1); this
    // solves for b. Means (0.25, 0.75) with variances 0.0375 each give (1 - 0.625 - 0.075) / 0.075
    // = 4, hence parameters 1 and 3.
    const double b = (1.0 - sumMeanSq - sumVar) / sumVar;
    std::vector<double> c;
    c.reserve(m.size());
    for (double mi : m)
        c.push_back(mi * b);
    setParameters(c);
}

unsigned DirichletDistribution::getNParams() const
{
    return static_cast<unsigned>(dirParams.size());
}

} // namespace velmora
