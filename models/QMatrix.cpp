#include "models/QMatrix.hpp"

#include "models/ModelFormat.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/LinearAlgebra.hpp"
#include "probdist/TwoDArray.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

namespace velmora {

void checkPositiveStateFreqs(const std::vector<double>& f, const char* who)
{
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (!(f[i] > 0.0) || !std::isfinite(f[i]))
            throw XLikelihood(modelFormat("%s needs every state frequency to be positive and finite, but state %u "
                                          "has frequency %g",
                                          who, static_cast<unsigned>(i), f[i]));
    }
}

void refuseZeroStateFreq(double x, unsigned state, unsigned& stamp, const char* who)
{
    if (x != 0.0)
        return;
    ++stamp;
    throw XLikelihood(modelFormat("%s needs every state frequency to be positive, but state %u was given frequency "
                                  "0",
                                  who, state));
}

QMatrix::QMatrix()
    : dimension(0),
      stateFreqs(4, 0.25),
      sqrtStateFreqs(4, 0.5),
      relRates(6, 1.0),
      meanRateScale(0.0),
      symmMatrix(nullptr),
      eigenValues(nullptr),
      eigenVectors(nullptr),
      solverWork(nullptr),
      dirty(true),
      scaledVectors(nullptr)
{
    recalcQMatrix();
}

QMatrix::QMatrix(const QMatrix& o)
    : dimension(0),
      stateFreqs(o.stateFreqs),
      sqrtStateFreqs(o.sqrtStateFreqs),
      relRates(o.relRates),
      expTerms(o.expTerms),
      meanRateScale(o.meanRateScale),
      symmMatrix(nullptr),
      eigenValues(nullptr),
      eigenVectors(nullptr),
      solverWork(nullptr),
      dirty(o.dirty),
      scaledVectors(nullptr),
      exponentRates(o.exponentRates),
      rowSums(o.rowSums)
{
    if (o.symmMatrix) {
        allocate(o.dimension);
        const std::size_t n = o.dimension, nn = n * n;
        std::memcpy(symmMatrix[0], o.symmMatrix[0], nn * sizeof(double));
        std::memcpy(eigenVectors[0], o.eigenVectors[0], nn * sizeof(double));
        std::memcpy(eigenValues, o.eigenValues, n * sizeof(double));
    }
    dimension = o.dimension;
}

QMatrix& QMatrix::operator=(const QMatrix& o)
{
    if (this != &o) {
        QMatrix c(o);
        swap(c);
    }
    return *this;
}

QMatrix::~QMatrix()
{
    freeArrays();
}

void QMatrix::swap(QMatrix& o) noexcept
{
    std::swap(dimension, o.dimension);
    stateFreqs.swap(o.stateFreqs);
    sqrtStateFreqs.swap(o.sqrtStateFreqs);
    relRates.swap(o.relRates);
    expTerms.swap(o.expTerms);
    std::swap(meanRateScale, o.meanRateScale);
    std::swap(symmMatrix, o.symmMatrix);
    std::swap(eigenValues, o.eigenValues);
    std::swap(eigenVectors, o.eigenVectors);
    std::swap(solverWork, o.solverWork);
    std::swap(dirty, o.dirty);
    std::swap(scaledVectors, o.scaledVectors);
    exponentRates.swap(o.exponentRates);
    rowSums.swap(o.rowSums);
}

void QMatrix::allocate(unsigned n)
{
    try {
        symmMatrix = newTwoDArray<double>(n, n);
        eigenVectors = newTwoDArray<double>(n, n);
        scaledVectors = newTwoDArray<double>(n, n);
        if (n > 0) {
            eigenValues = new double[n];
            solverWork = new double[n];
        }
    } catch (...) {
        freeArrays();
        throw;
    }
}

void QMatrix::freeArrays()
{
    deleteTwoDArray(symmMatrix);
    deleteTwoDArray(eigenVectors);
    deleteTwoDArray(scaledVectors);
    delete[] eigenValues;
    eigenValues = nullptr;
    delete[] solverWork;
    solverWork = nullptr;
}

void QMatrix::setDimension(unsigned n)
{
    clear();
    allocate(n);
    dimension = n;
    expTerms.assign(n, 0.0);
    exponentRates.assign(n, 0.0);
    rowSums.assign(n, 0.0);
}

// Without arrays nothing is up to date: the next use decomposes again.
void QMatrix::clear()
{
    freeArrays();
    dimension = 0;
    dirty = true;
}

void QMatrix::setRelativeRates(const std::vector<double>& r)
{
    relRates = r;
    dirty = true;
}

void QMatrix::setStateFreqs(const std::vector<double>& f)
{
    stateFreqs = f;
    sqrtStateFreqs.resize(f.size());
    for (std::size_t i = 0; i < f.size(); ++i)
        sqrtStateFreqs[i] = std::sqrt(f[i]);
    dirty = true;
}

void QMatrix::recalcQMatrix()
{
    const std::size_t r = relRates.size(), m = stateFreqs.size();
    const unsigned n = static_cast<unsigned>((std::sqrt(8.0 * static_cast<double>(r) + 1.0) + 1.0) / 2.0);
    if (n != m)
        throw XLikelihood(modelFormat("Number of relative rates (%d) and number of state frequencies (%d) "
                                      "specified are incompatible",
                                      static_cast<int>(r), static_cast<int>(m)));
    // The symmetrised form divides by the square roots of the frequencies, and
    // a negative or non-finite rate makes the matrix meaningless.
    checkPositiveStateFreqs(stateFreqs, "The rate matrix");
    const std::size_t numPairs = static_cast<std::size_t>(n) * (n - 1) / 2;
    for (std::size_t k = 0; k < numPairs; ++k) {
        if (!(relRates[k] >= 0.0) || !std::isfinite(relRates[k]))
            throw XLikelihood(modelFormat("Relative rates of the rate matrix must be finite and greater than or "
                                          "equal to 0.0, but rate %u is %g",
                                          static_cast<unsigned>(k), relRates[k]));
    }
    if (!symmMatrix || dimension != m)
        setDimension(static_cast<unsigned>(m));

    const double* pi = stateFreqs.data();
    const double* sq = sqrtStateFreqs.data();
    std::vector<double> q(n, 0.0);
    double total = 0.0;
    std::size_t k = 0;
    for (unsigned i = 0; i < n; ++i) {
        for (unsigned j = i + 1; j < n; ++j) {
            const double x = relRates[k++];
            const double v = x * sq[i] * sq[j];
            symmMatrix[i][j] = v;
            symmMatrix[j][i] = v;
            q[i] += pi[j] * x;
            q[j] += x * pi[i];
            total += 2.0 * pi[i] * x * pi[j];
        }
        symmMatrix[i][i] = -q[i];
    }
    if (!(total > 0.0) || !std::isfinite(total))
        throw XLikelihood("The rate matrix has no substitutions to scale: its relative rates are all zero (or their "
                          "mean rate is not finite)");
    meanRateScale = 1.0 / total;

    if (eigenRealSymmetric(n, symmMatrix, eigenValues, eigenVectors, solverWork) != 0) {
        clear();
        throw XLikelihood("Error in the calculation of eigenvectors and eigenvalues of the Q matrix");
    }
    // Every eigenvalue of a rate matrix is <= 0; the solver leaves the zero ones as
    // rounding noise of either sign, which long edges would blow up (a positive one)
    // or wipe out (a negative one). Noise is measured against the largest eigenvalue.
    double largest = 0.0;
    for (unsigned i = 0; i < n; ++i)
        largest = std::max(largest, std::fabs(eigenValues[i]));
    const double noise = 64.0 * n * DBL_EPSILON * largest;
    for (unsigned i = 0; i < n; ++i)
        exponentRates[i] = eigenValues[i] > -noise ? 0.0 : eigenValues[i];
    dirty = false;
}

void QMatrix::recalcPMat(double** P, double t)
{
    if (std::isnan(t))
        throw XLikelihood("The rate matrix needs an edge length, but NaN was supplied");
    update();
    const unsigned n = dimension;
    const double st = meanRateScale * (t < 1e-8 ? 1e-8 : t);
    for (unsigned k = 0; k < n; ++k)
        expTerms[k] = exponentRates[k] == 0.0 ? 1.0 : std::exp(exponentRates[k] * st);
    // P = D^-1/2 V exp(sLt) V^T D^1/2; the middle product is symmetric, so each
    // pair (i, j) is computed once and gives both P[i][j] and P[j][i].
    for (unsigned i = 0; i < n; ++i) {
        const double* v = eigenVectors[i];
        double* u = scaledVectors[i];
        for (unsigned k = 0; k < n; ++k)
            u[k] = v[k] * expTerms[k];
    }
    const double* sq = sqrtStateFreqs.data();
    rowSums.assign(n, 0.0);
    for (unsigned i = 0; i < n; ++i) {
        const double* u = scaledVectors[i];
        for (unsigned j = i; j < n; ++j) {
            const double* v = eigenVectors[j];
            double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
            unsigned k = 0;
            for (; k + 3 < n; k += 4) {
                a0 += u[k] * v[k];
                a1 += u[k + 1] * v[k + 1];
                a2 += u[k + 2] * v[k + 2];
                a3 += u[k + 3] * v[k + 3];
            }
            for (; k < n; ++k)
                a0 += u[k] * v[k];
            const double s = (a0 + a1) + (a2 + a3);
            // Rounding can leave a probability a hair below zero.
            const double pij = s * sq[j] / sq[i], pji = s * sq[i] / sq[j];
            P[i][j] = pij > 0.0 ? pij : 0.0;
            P[j][i] = pji > 0.0 ? pji : 0.0;
            rowSums[i] += P[i][j];
            if (j != i)
                rowSums[j] += P[j][i];
        }
    }
    // The symmetrised form divides by the square roots of the frequencies, which
    // magnifies rounding in the rows of very rare states (and extreme rates do the
    // same to the eigenvalues): refuse rows that are no longer probabilities.
    for (unsigned i = 0; i < n; ++i) {
        if (!(std::fabs(rowSums[i] - 1.0) <= 1e-6))
            throw XLikelihood(modelFormat("The transition probabilities cannot be computed accurately for edge length "
                                          "%g: row %u sums to %.10g, as the state frequencies or relative rates are "
                                          "too extreme (the smallest frequency is %g)",
                                          t, i, rowSums[i], *std::min_element(stateFreqs.begin(), stateFreqs.end())));
    }
}

std::vector<double> QMatrix::getPMatrix(double t)
{
    update();
    const unsigned n = dimension;
    std::vector<double> out(static_cast<std::size_t>(n) * n);
    std::vector<double*> rows(n);
    for (unsigned i = 0; i < n; ++i)
        rows[i] = out.data() + static_cast<std::size_t>(i) * n;
    recalcPMat(rows.data(), t);
    return out;
}

std::vector<double> QMatrix::getQMatrix()
{
    update();
    return std::vector<double>(symmMatrix[0], symmMatrix[0] + static_cast<std::size_t>(dimension) * dimension);
}

std::vector<double> QMatrix::getEigenValues()
{
    update();
    return std::vector<double>(eigenValues, eigenValues + dimension);
}

std::vector<double> QMatrix::getEigenVectors()
{
    update();
    return std::vector<double>(eigenVectors[0], eigenVectors[0] + static_cast<std::size_t>(dimension) * dimension);
}

} // namespace velmora
