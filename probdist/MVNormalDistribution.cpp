/*
 * Evaluates, samples and fits a multivariate normal whose dimension is the length of mean. New
 * parameters pass through recalcDerived, which builds the Cholesky factor, inverse and log
 * determinant aside and installs them together. The density methods then read the inverse and the
 * log determinant, while draw uses the factor and stdNormal. The constructors, assignment and
 * SetMeanAndVariance turn a refused matrix into an exception, whereas fit reports it by returning
 * false.
 */
#include "probdist/MVNormalDistribution.hpp"

#include "probdist/DescriptionFormat.hpp"
#include "probdist/LinearAlgebra.hpp"

#include <cmath>
#include <utility>

namespace velmora {

namespace {
const char* const kNotPositiveDefinite =
    "variance-covariance matrix supplied to MVNormalDistribution is not positive definite";

// Copies n * n doubles starting at the first row, so the rows must lie one after another in a
// single block. With n = 2, entry (1, 0) lands at index 2. The empty case returns early because
// there is no first row to read.
std::vector<double> flatten(double* const* m, unsigned n)
{
    if (n == 0)
        return std::vector<double>();
    return std::vector<double>(m[0], m[0] + static_cast<std::size_t>(n) * n);
}
} // namespace

// Starts as the standard bivariate normal. The result of recalcDerived can be ignored because the
// identity matrix is positive definite.
MVNormalDistribution::MVNormalDistribution()
    : varcov(nullptr), L(nullptr), invVarCov(nullptr), lnDetVarCov(0.0), nLn2Pi(0.0)
{
    recalcDerived(std::vector<double>{0.0, 0.0}, std::vector<double>{1.0, 0.0, 0.0, 1.0});
}

// The matrix pointers have to be null before recalcDerived runs, because it swaps the old pointers
// into temporaries that delete them. checkParameters comes first because recalcDerived indexes
// sigma as n * n entries without testing its length.
MVNormalDistribution::MVNormalDistribution(const std::vector<double>& mu, const std::vector<double>& sigma)
    : varcov(nullptr), L(nullptr), invVarCov(nullptr), lnDetVarCov(0.0), nLn2Pi(0.0)
{
    checkParameters(mu, sigma, "MVNormalDistribution");
    if (!recalcDerived(mu, sigma))
        throw XProbDist(kNotPositiveDefinite);
}

// The derived matrices are rebuilt, not shared, so each object frees its own. recalcDerived also
// points lot at this object's own generator, so a Lot installed in other by setLot is not used by
// the copy.
MVNormalDistribution::MVNormalDistribution(const MVNormalDistribution& other)
    : MultivariateProbabilityDistribution(other), varcov(nullptr), L(nullptr), invVarCov(nullptr),
      lnDetVarCov(0.0), nLn2Pi(0.0)
{
    const unsigned n = static_cast<unsigned>(other.mean.size());
    if (!recalcDerived(other.mean, flatten(other.varcov, n)))
        throw XProbDist(kNotPositiveDefinite);
}

// Only the parameters are taken over: the base part is not assigned, and lot returns to this
// object's own generator. If the matrix is refused, the exception leaves the old parameters in
// place.
MVNormalDistribution& MVNormalDistribution::operator=(const MVNormalDistribution& other)
{
    if (this != &other) {
        const unsigned n = static_cast<unsigned>(other.mean.size());
        if (!recalcDerived(other.mean, flatten(other.varcov, n)))
            throw XProbDist(kNotPositiveDefinite);
    }
    return *this;
}

MVNormalDistribution::~MVNormalDistribution()
{
    freeMatrices();
}

void MVNormalDistribution::freeMatrices()
{
    deleteTwoDArray(varcov);
    deleteTwoDArray(L);
    deleteTwoDArray(invVarCov);
}

MVNormalDistribution* MVNormalDistribution::clone() const
{
    return new MVNormalDistribution(*this);
}

MVNormalDistribution* MVNormalDistribution::cloneAndSetLot(Lot* other) const { return cloneWithLot(*this, other); }

// op names the calling operation in the messages. Symmetry and positive definiteness are not
// tested here: recalcDerived averages away any asymmetry and detects an indefinite matrix while
// factorising. A mean of length 3 needs 9 matrix entries.
void MVNormalDistribution::checkParameters(const std::vector<double>& mu, const std::vector<double>& sigma,
                                           const char* op) const
{
    const std::size_t nmean = mu.size(), nvarcov = sigma.size();
    for (double m : mu)
        if (!std::isfinite(m))
            throw XProbDist(formatDescription("mean vector supplied to %s holds %g: every entry must be finite", op, m));
    for (double v : sigma)
        if (!std::isfinite(v))
            throw XProbDist(formatDescription("variance-covariance matrix supplied to %s holds %g: every entry must "
                                              "be finite",
                                              op, v));
    if (nvarcov != nmean * nmean)
        throw XProbDist(formatDescription("variance-covariance matrix supplied to %s has %zu elements but a mean "
                                          "vector of dimension %zu needs %zu",
                                          op, nvarcov, nmean, nmean * nmean));
}

// Guards the loops in GetLnPDF and approxCDF, which index x by the dimension of the distribution.
void MVNormalDistribution::checkPoint(const std::vector<double>& x, const char* op) const
{
    if (x.size() != mean.size())
        throw XProbDist(formatDescription("Vector supplied to MVNormalDistribution::%s has dimension %zu but "
                                          "dimension should be %zu",
                                          op, x.size(), mean.size()));
}

bool MVNormalDistribution::recalcDerived(const std::vector<double>& mu, std::vector<double> sigma)
{
    const unsigned n = static_cast<unsigned>(mu.size());
    const std::size_t nn = static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < nn; ++i)
        for (std::size_t j = i + 1; j < nn; ++j) {
            // Averages each mirrored pair, so 0.2 and 0.4 both become 0.3. sigma was passed by
            // value, so the caller's matrix keeps its entries.
            const double s = (sigma[i * nn + j] + sigma[j * nn + i]) / 2.0;
            sigma[i * nn + j] = s;
            sigma[j * nn + i] = s;
        }

    // Build everything aside and install it only once it has succeeded.
    struct Owned {
        // Frees its matrix on every exit, including the early returns. After the swaps below it
        // holds the object's previous matrix and frees that instead.
        double** p;
        explicit Owned(unsigned n) : p(newTwoDArray<double>(n, n)) {}
        ~Owned() { deleteTwoDArray(p); }
    } S(n), Lnew(n), inv(n), work(n);
    // Fills both matrices through their first row, relying on contiguous storage. Two copies are
    // needed because invertMatrix overwrites its input, while the factorisation reads S.
    for (std::size_t k = 0; k < nn * nn; ++k)
        S.p[0][k] = work.p[0][k] = sigma[k];

    // Cholesky factorisation by columns: the diagonal entry comes first because the entries below
    // are divided by it. For Sigma = (4, 2; 2, 5), L[0][0] = 2, L[1][0] = 2 / 2 = 1 and L[1][1] =
    // sqrt(5 - 1) = 2. For (1, 2; 2, 1), the second diagonal term is 1 - 4 = -3 and the matrix is
    // refused.
    for (unsigned i = 0; i < n; ++i) {
        double sum = 0.0;
        for (unsigned k = 0; k < i; ++k)
            sum += Lnew.p[i][k] * Lnew.p[i][k];
        const double d = S.p[i][i] - sum;
        if (!(d > 0.0))  // not positive definite (or NaN)
            return false;
        Lnew.p[i][i] = std::sqrt(d);
        for (unsigned j = i + 1; j < n; ++j) {
            // draw reads only the lower triangle, but debugMVNorm prints the whole matrix, so the
            // upper part needs real zeros.
            Lnew.p[i][j] = 0.0;
            double s = 0.0;
            for (unsigned k = 0; k < i; ++k)
                s += Lnew.p[i][k] * Lnew.p[j][k];
            Lnew.p[j][i] = (S.p[j][i] - s) / Lnew.p[i][i];
        }
    }
    std::vector<double> col(n);
    std::vector<int> pivot(n);
    if (invertMatrix(work.p, n, col.data(), pivot.data(), inv.p) != 0)
        return false;
    // A matrix too close to singular for doubles inverts to infinities or NaN, and
    // its densities would all be NaN.
    for (std::size_t k = 0; k < nn * nn; ++k)
        if (!std::isfinite(inv.p[0][k]))
            return false;

    // The determinant of Sigma is the square of the product of L's diagonal: a diagonal of 2 and 2
    // gives 2 ln 4 = ln 16. With 200 entries of 0.01 the product underflows to 0, but the sum of
    // logarithms still gives 2 * 200 * ln 0.01, about -1842.07.
    double prod = 1.0;
    for (unsigned i = 0; i < n; ++i)
        prod *= Lnew.p[i][i];
    double lnDet = 2.0 * std::log(prod);
    if (!(prod > 0.0) || !std::isfinite(prod)) {
        // The product under- or overflowed: sum the logarithms instead.
        double s = 0.0;
        for (unsigned i = 0; i < n; ++i)
            s += std::log(Lnew.p[i][i]);
        lnDet = 2.0 * s;
    }
    if (!std::isfinite(lnDet))
        return false;

    // Nothing is refused after this point. Each successful change of parameters returns to the
    // object's own generator, so a caller who wants another Lot has to call setLot again
    // afterwards.
    lot = &myLot;
    mean = mu;
    std::swap(varcov, S.p);
    std::swap(L, Lnew.p);
    std::swap(invVarCov, inv.p);
    lnDetVarCov = lnDet;
    nLn2Pi = n * std::log(2.0 * (4.0 * std::atan(1.0)));
    stdNormal.SetMeanAndVariance(0.0, 1.0);
    stdNormal.setLot(lot);
    return true;
}

// Both pointers must change together: draw takes its random numbers through stdNormal, so changing
// lot alone would not affect the draws.
void MVNormalDistribution::setLot(Lot* other)
{
    if (!other)
        throw XProbDist(
            "attempt made to install a non-existent pseudorandom number generator in a MVNormalDistribution object");
    lot = other;
    stdNormal.setLot(other);
}

void MVNormalDistribution::resetLot()
{
    lot = &myLot;
    stdNormal.setLot(lot);
}

bool MVNormalDistribution::isDiscrete() const
{
    return false;
}

std::string MVNormalDistribution::getDistName() const
{
    return mean.size() == 2 ? "Bivariate Normal" : "Multivariate Normal";
}

std::string MVNormalDistribution::getDistDescription() const
{
    const std::size_t n = mean.size();
    std::string s = "mu = (\n  ";
    for (std::size_t i = 0; i < n; ++i) {
        s += formatDescription("%#.5f", mean[i]);
        s += (i + 1 < n) ? ",\n  " : "\n  )\n";
    }
    s += "Sigma = (\n  ";
    for (std::size_t i = 0; i < n; ++i) {
        s += "(";
        for (std::size_t j = 0; j < n; ++j) {
            if (j > 0)
                s += ", ";
            s += formatDescription("%#.5f", varcov[i][j]);
        }
        s += (i + 1 < n) ? "),\n  " : ")\n  ";
    }
    s += ")\nMVNormal(mu, Sigma)";
    return s;
}

std::string MVNormalDistribution::debugMVNorm() const
{
    const unsigned n = static_cast<unsigned>(mean.size());
    std::string s = "mean:\n\n";
    for (double m : mean)
        s += formatDescription(" %12.5f", m);
    auto rows = [&](const char* title, double* const* m) {
        s += title;
        for (unsigned i = 0; i < n; ++i) {
            for (unsigned j = 0; j < n; ++j)
                s += formatDescription(" %12.5f", m[i][j]);
            s += "\n";
        }
    };
    rows("\nvarcov:\n\n", varcov);
    rows("\nL:\n\n", L);
    rows("\ninvVarCov:\n\n", invVarCov);
    return s;
}

std::vector<double> MVNormalDistribution::getMean() const
{
    return mean;
}

std::vector<double> MVNormalDistribution::getVarCovarMatrix()
{
    return flatten(varcov, static_cast<unsigned>(mean.size()));
}

// Returns the full matrix row by row, n * n entries, not just the n variances on the diagonal.
std::vector<double> MVNormalDistribution::getVar() const
{
    return flatten(varcov, static_cast<unsigned>(mean.size()));
}

std::vector<double> MVNormalDistribution::getStdDev() const
{
    std::vector<double> v = getVar();
    for (double& x : v)
        x = std::sqrt(x);
    return v;
}

// Computes -(n ln(2 pi) + ln det Sigma + q) / 2, where q is the squared distance from the mean
// weighted by the inverse. For the default distribution at (1, 1), q = 2 and the result is
// -(3.67575 + 0 + 2) / 2 = -2.83788.
double MVNormalDistribution::GetLnPDF(const std::vector<double>& x) const
{
    checkPoint(x, "GetLnPDF");
    const std::size_t n = mean.size();
    std::vector<double> d(n);
    for (std::size_t i = 0; i < n; ++i)
        d[i] = x[i] - mean[i];
    double q = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            q += d[i] * invVarCov[i][j] * d[j];
    return -0.5 * (nLn2Pi + lnDetVarCov + q);
}

// Checks the point itself so that an error names this method. The value is the fully normalised
// log density, constants included.
double MVNormalDistribution::getRelativeLnPDF(const std::vector<double>& x) const
{
    checkPoint(x, "getRelativeLnPDF");
    return GetLnPDF(x);
}

// Adds L z to the mean one column at a time; j starts at i because L is zero above its diagonal.
// With mean 0, L = (2, 0; 1, 2) and z = (1, -1), y becomes (2, 1) and then (2, -1). Although the
// method is const, it advances the generator.
std::vector<double> MVNormalDistribution::draw() const
{
    const std::size_t n = mean.size();
    std::vector<double> y(mean);
    for (std::size_t i = 0; i < n; ++i) {
        const double z = stdNormal.sample();
        for (std::size_t j = i; j < n; ++j)
            y[j] += L[j][i] * z;
    }
    return y;
}

std::vector<double> MVNormalDistribution::sample() const
{
    return draw();
}

// Monte Carlo estimate: the share of draws with every component at or below x. Its standard error
// is sqrt(p (1 - p) / nsamples), about 0.005 for p = 0.5 and 10000 samples. The inner loop stops
// at the first component outside, but the draw is already complete, so generator use does not
// depend on x.
double MVNormalDistribution::approxCDF(const std::vector<double>& x, unsigned nsamples) const
{
    checkPoint(x, "approxCDF");
    if (nsamples == 0)
        throw XProbDist("the number of samples supplied to approxCDF must be greater than 0");
    unsigned count = 0;
    for (unsigned s = 0; s < nsamples; ++s) {
        const std::vector<double> y = draw();
        bool inside = true;
        for (std::size_t i = 0; i < y.size() && inside; ++i)
            inside = y[i] <= x[i];
        if (inside)
            ++count;
    }
    return static_cast<double>(count) / nsamples;
}

void MVNormalDistribution::SetMeanAndVariance(const std::vector<double>& mu, const std::vector<double>& sigma)
{
    checkParameters(mu, sigma, "MVNormalDistribution::SetMeanAndVariance");
    if (!recalcDerived(mu, sigma))
        throw XProbDist(kNotPositiveDefinite);
}

bool MVNormalDistribution::fit(unsigned nsamples, unsigned nparams, const std::vector<double>& samples)
{
    if (nparams == 0)
        throw XProbDist("MVNormalDistribution::fit needs at least one parameter");
    if (nsamples < 2)
        throw XProbDist(formatDescription("MVNormalDistribution::fit needs at least two samples but %u were given",
                                          nsamples));
    // Widened to size_t so that N * n is not computed in unsigned arithmetic.
    const std::size_t N = nsamples, n = nparams;
    if (samples.size() != N * n)
        throw XProbDist(formatDescription("MVNormalDistribution::fit was given %zu values but %u samples of %u "
                                          "parameters need %zu",
                                          samples.size(), nsamples, nparams, N * n));
    std::vector<double> mu(n, 0.0);
    // Samples are stored row by row, so t % n is the parameter index. Dividing before adding keeps
    // the running sum from overflowing on large values.
    for (std::size_t t = 0; t < samples.size(); ++t)
        mu[t % n] += samples[t] / N;
    std::vector<double> sigma(n * n, 0.0);
    // Sample covariance with divisor N - 1, which is why fewer than two samples are refused. The
    // rows (0, 0), (2, 0) and (1, 3) give means (1, 1), variances 1 and 3 and covariance 0.
    for (std::size_t k = 0; k < N; ++k)
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t l = 0; l < n; ++l)
                sigma[j * n + l] += (samples[k * n + l] - mu[l]) * (samples[k * n + j] - mu[j]) / (N - 1.0);
    if (recalcDerived(mu, sigma))
        return true;
    // The previous parameters stay; recomputing them returns to the own generator.
    resetLot();
    return false;
}

unsigned MVNormalDistribution::getNParams() const
{
    return static_cast<unsigned>(mean.size());
}

} // namespace velmora
