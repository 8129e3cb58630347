/*
 * Turns exchange rates and state frequencies into a symmetric generator, from which transition
 * probabilities and, separately, an eigen-decomposition are computed. Setters only store their
 * input and mark it as out of date; the next getter or recalculation builds the generator and
 * reports unusable input then. Two flags track this: dirty covers the generator, decomposed the
 * eigen arrays, so probabilities never wait for a decomposition. The arrays are owned through raw
 * pointers, which is why copying, swapping and releasing are written out by hand.
 */
#include "models/QMatrix.hpp"

#include "models/ModelFormat.hpp"
#include "models/XLikelihood.hpp"
#include "probdist/LinearAlgebra.hpp"
#include "probdist/TwoDArray.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace velmora {

void checkPositiveStateFreqs(const std::vector<double>& f, const char* who)
{
    for (std::size_t i = 0; i < f.size(); ++i) {
        // The negated comparison also refuses NaN, which would pass a test for f[i] <= 0.
        if (!(f[i] > 0.0) || !std::isfinite(f[i]))
            throw XLikelihood(modelFormat("%s needs every state frequency to be positive and finite, but state %u "
                                          "has frequency %g",
                                          who, static_cast<unsigned>(i), f[i]));
    }
}

void refuseZeroStateFreq(double x, unsigned state, unsigned& stamp, const char* who)
{
    // Only an exact zero is refused here, and the stamp is left alone for any other value.
    // Negative and NaN frequencies pass and are left to checkPositiveStateFreqs.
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
      decomposed(false)
{
    recalcQMatrix();
}

QMatrix::QMatrix(const QMatrix& o)
    : dimension(0),
      stateFreqs(o.stateFreqs),
      sqrtStateFreqs(o.sqrtStateFreqs),
      relRates(o.relRates),
      meanRateScale(o.meanRateScale),
      symmMatrix(nullptr),
      eigenValues(nullptr),
      eigenVectors(nullptr),
      solverWork(nullptr),
      dirty(o.dirty),
      decomposed(o.decomposed),
      transition(o.transition)
{
    // The copy gets arrays of its own. solverWork is allocated but not copied, since it is only
    // working space for the eigen solver.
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
        // The copy is made before anything changes, so a failed allocation leaves this object as
        // it was. After the swap, c releases the old arrays.
        QMatrix c(o);
        swap(c);
    }
    return *this;
}

QMatrix::~QMatrix()
{
    freeArrays();
}

// Exchanges every member. A new one must be added here and in the copy constructor, or assignment
// would mix two matrices.
void QMatrix::swap(QMatrix& o) noexcept
{
    std::swap(dimension, o.dimension);
    stateFreqs.swap(o.stateFreqs);
    sqrtStateFreqs.swap(o.sqrtStateFreqs);
    relRates.swap(o.relRates);
    std::swap(meanRateScale, o.meanRateScale);
    std::swap(symmMatrix, o.symmMatrix);
    std::swap(eigenValues, o.eigenValues);
    std::swap(eigenVectors, o.eigenVectors);
    std::swap(solverWork, o.solverWork);
    std::swap(dirty, o.dirty);
    std::swap(decomposed, o.decomposed);
    std::swap(transition, o.transition);
}

void QMatrix::allocate(unsigned n)
{
    // Overwrites the pointers, so the old arrays must have been freed first. If a later allocation
    // fails, the earlier ones are released before the exception goes on.
    try {
        symmMatrix = newTwoDArray<double>(n, n);
        eigenVectors = newTwoDArray<double>(n, n);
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
    delete[] eigenValues;
    eigenValues = nullptr;
    delete[] solverWork;
    solverWork = nullptr;
}

void QMatrix::setDimension(unsigned n)
{
    clear();
    allocate(n);
    // Set last: if allocate throws, the dimension stays at the 0 that clear gave it.
    dimension = n;
}

// Without arrays nothing is up to date: the next use computes again.
void QMatrix::clear()
{
    freeArrays();
    dimension = 0;
    dirty = true;
    decomposed = false;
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
    // The frequencies are not checked yet; buildGenerator refuses bad ones at the next use.
    dirty = true;
}

// The symmetrised matrix, its scale and the uniformisation of the scaled
// matrix, which is all the transition probabilities need.
void QMatrix::buildGenerator()
{
    const std::size_t r = relRates.size(), m = stateFreqs.size();
    // Solves r = n(n - 1) / 2 for n: 6 rates give (sqrt(49) + 1) / 2 = 4 states.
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
    // The arrays are kept while the number of states stays the same, so a change of values alone
    // allocates none of them again.
    if (!symmMatrix || dimension != m)
        setDimension(static_cast<unsigned>(m));
    // The loop below overwrites symmMatrix, so eigenvalues found earlier no longer belong to it.
    decomposed = false;

    const double* pi = stateFreqs.data();
    const double* sq = sqrtStateFreqs.data();
    std::vector<double> q(n, 0.0);
    double total = 0.0;
    std::size_t k = 0;
    for (unsigned i = 0; i < n; ++i) {
        for (unsigned j = i + 1; j < n; ++j) {
            const double x = relRates[k++];
            // Q has x * pi[j] at (i, j); multiplying by sqrt(pi[i] / pi[j]) leaves x * sqrt(pi[i]
            // * pi[j]), which is the same at (j, i).
            const double v = x * sq[i] * sq[j];
            symmMatrix[i][j] = v;
            symmMatrix[j][i] = v;
            q[i] += pi[j] * x;
            q[j] += x * pi[i];
            // Adds the flow in both directions between i and j at equilibrium. With equal
            // frequencies of 0.25 and six rates of 1, each pair adds 0.125, the total is 0.75 and
            // the scale 4/3.
            total += 2.0 * pi[i] * x * pi[j];
        }
        symmMatrix[i][i] = -q[i];
    }
    if (!(total > 0.0) || !std::isfinite(total))
        throw XLikelihood("The rate matrix has no substitutions to scale: its relative rates are all zero (or their "
                          "mean rate is not finite)");
    meanRateScale = 1.0 / total;

    // Only this copy and q are scaled; symmMatrix keeps the unscaled values. The diagonal stays 0
    // because the leaving rates go to setGenerator separately.
    std::vector<double> offDiag(static_cast<std::size_t>(n) * n, 0.0);
    for (unsigned i = 0; i < n; ++i) {
        for (unsigned j = 0; j < n; ++j)
            if (i != j)
                offDiag[i * n + j] = meanRateScale * symmMatrix[i][j];
        q[i] *= meanRateScale;
    }
    transition.setGenerator(n, offDiag.data(), q.data(), sq);
    // Cleared last, so an exception from any step above leaves the matrix marked for another
    // build.
    dirty = false;
}

void QMatrix::recalcQMatrix()
{
    dirty = true;
    buildGenerator();
    const unsigned n = dimension;
    if (eigenRealSymmetric(n, symmMatrix, eigenValues, eigenVectors, solverWork) != 0) {
        // Drops the arrays and sets dirty again, so a failed decomposition is not taken for a
        // finished one.
        clear();
        throw XLikelihood("Error in the calculation of eigenvectors and eigenvalues of the Q matrix");
    }
    decomposed = true;
}

void QMatrix::recalcPMat(double** P, double t)
{
    // NaN must be caught here, as it would slip through the comparison with 1e-8 below.
    if (std::isnan(t))
        throw XLikelihood("The rate matrix needs an edge length, but NaN was supplied");
    if (dirty)
        buildGenerator();
    // Lengths below 1e-8, zero and negative ones included, are raised to 1e-8.
    transition.transitionMatrix(t < 1e-8 ? 1e-8 : t, P);
}

std::vector<double> QMatrix::getPMatrix(double t)
{
    if (std::isnan(t))
        throw XLikelihood("The rate matrix needs an edge length, but NaN was supplied");
    // Must come before dimension is read: new frequencies may have changed the number of states,
    // and the output is sized from it.
    if (dirty)
        buildGenerator();
    const unsigned n = dimension;
    std::vector<double> out(static_cast<std::size_t>(n) * n);
    std::vector<double*> rows(n);
    // Row pointers into one flat vector give recalcPMat the double** it expects, while the result
    // stays a single row-by-row block.
    for (unsigned i = 0; i < n; ++i)
        rows[i] = out.data() + static_cast<std::size_t>(i) * n;
    recalcPMat(rows.data(), t);
    return out;
}

std::vector<double> QMatrix::getQMatrix()
{
    if (dirty)
        buildGenerator();
    // These are the symmetrised entries before scaling; multiply by getMeanRateScale for a mean
    // rate of 1.
    return std::vector<double>(symmMatrix[0], symmMatrix[0] + static_cast<std::size_t>(dimension) * dimension);
}

std::vector<double> QMatrix::getEigenValues()
{
    // The eigenvalues belong to the unscaled matrix: the default rates and frequencies give 0 and
    // three times -1, up to rounding, not -4/3.
    update();
    return std::vector<double>(eigenValues, eigenValues + dimension);
}

std::vector<double> QMatrix::getEigenVectors()
{
    update();
    return std::vector<double>(eigenVectors[0], eigenVectors[0] + static_cast<std::size_t>(dimension) * dimension);
}

} // namespace velmora
