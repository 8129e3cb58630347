/*
 * Implements a dense square matrix that owns an array of row pointers, with the elements in one
 * contiguous block, row by row, starting at elements[0]. Inversion and factoring work on a copy,
 * and a failure comes back as an empty pointer. pow and logDeterminant both go through eigen, and
 * pow also needs inverse. Assignment and setMatrix build a temporary and swap with it, so its
 * destructor frees the old elements.
 */
#include "probdist/SquareMatrix.hpp"

#include "probdist/DescriptionFormat.hpp"
#include "probdist/LinearAlgebra.hpp"
#include "probdist/MatrixText.hpp"
#include "probdist/XProbDist.hpp"

#include <cmath>
#include <cstdint>
#include <utility>

namespace velmora {

int SquareMatrix::lastId = 0;

SquareMatrix::SquareMatrix() : id(++lastId), elements(nullptr), dim(0) {}

SquareMatrix::SquareMatrix(unsigned d, double value) : id(++lastId), elements(newTwoDArray<double>(d, d)), dim(d)
{
    // Widened before multiplying, because a 32-bit d * d wraps to 0 at d = 65536. For d = 0 the
    // loop does not run, so elements[0] is not read.
    const std::size_t n = static_cast<std::size_t>(d) * d;
    for (std::size_t k = 0; k < n; ++k)
        elements[0][k] = value;
}

SquareMatrix::SquareMatrix(const SquareMatrix& other)
    : id(++lastId), elements(newTwoDArray<double>(other.dim, other.dim)), dim(other.dim)
{
    const std::size_t n = static_cast<std::size_t>(dim) * dim;
    for (std::size_t k = 0; k < n; ++k)
        elements[0][k] = other.elements[0][k];
}

// The copy is made before anything changes, so a failed allocation leaves this matrix as it was.
// id is not swapped: it stays with the object, not the contents.
SquareMatrix& SquareMatrix::operator=(const SquareMatrix& other)
{
    if (this != &other) {
        SquareMatrix tmp(other);
        std::swap(elements, tmp.elements);
        std::swap(dim, tmp.dim);
    }
    return *this;
}

SquareMatrix::~SquareMatrix()
{
    deleteTwoDArray(elements);
    id = -1;
}

void SquareMatrix::checkIndex(unsigned i, unsigned j, const char* op) const
{
    checkMatrixIndex(op, i, dim, j, dim);
}

void SquareMatrix::checkSameDimension(const SquareMatrix& b, const char* op) const
{
    if (b.dim != dim)
        throw XProbDist(formatDescription("SquareMatrix::%s: cannot multiply matrices of dimensions %u and %u", op,
                                          dim, b.dim));
}

SquareMatrixShPtr SquareMatrix::duplicate() const
{
    return SquareMatrixShPtr(new SquareMatrix(*this));
}

// Clears vectors before reading elements, so vectors must not be this same matrix. Column k of
// vectors goes with values[k].
bool SquareMatrix::eigen(std::vector<double>& values, SquareMatrix& vectors) const
{
    values.assign(dim, 0.0);
    vectors = SquareMatrix(dim, 0.0);
    std::vector<double> work(dim);
    return eigenRealSymmetric(dim, elements, values.data(), vectors.elements, work.data()) == 0;
}

// Computes V diag(lambda^p) V^-1: eigenvalues 4 and 9 with p = 0.5 become 2 and 3. The inverse
// must be taken before the columns of V are scaled. A negative eigenvalue with a fractional p
// gives NaN elements, not an empty pointer.
SquareMatrixShPtr SquareMatrix::pow(double p) const
{
    std::vector<double> lambda;
    SquareMatrix v;
    if (!eigen(lambda, v))
        return SquareMatrixShPtr();
    SquareMatrixShPtr vinv = v.inverse();
    if (!vinv)
        return SquareMatrixShPtr();
    for (unsigned k = 0; k < dim; ++k) {
        const double lp = std::pow(lambda[k], p);
        for (unsigned i = 0; i < dim; ++i)
            v.elements[i][k] *= lp;
    }
    return v.rightMultiplyMatrix(*vinv);
}

SquareMatrixShPtr SquareMatrix::inverse() const
{
    SquareMatrix a(*this);
    SquareMatrixShPtr inv(new SquareMatrix(dim, 0.0));
    std::vector<double> col(dim);
    std::vector<int> pivot(dim);
    if (invertMatrix(a.elements, dim, col.data(), pivot.data(), inv->elements) != 0)
        return SquareMatrixShPtr();
    return inv;
}

SquareMatrixShPtr SquareMatrix::LUDecomposition() const
{
    SquareMatrixShPtr a(new SquareMatrix(*this));
    std::vector<double> scale(dim);
    std::vector<int> pivot(dim);
    if (luDecompose(a->elements, dim, scale.data(), pivot.data(), nullptr) != 0)
        return SquareMatrixShPtr();
    return a;
}

// Returns the lower triangular L with L times its transpose equal to this matrix. Only the
// diagonal and upper triangle of the input count, so asymmetry goes unnoticed. Rows (4, 2) and (2,
// 5) give d[0] = 2, then 2 / 2 = 1 below it, then d[1] = sqrt(5 - 1) = 2.
SquareMatrixShPtr SquareMatrix::CholeskyDecomposition() const
{
    SquareMatrixShPtr m(new SquareMatrix(*this));
    double** a = m->elements;
    std::vector<double> d(dim);
    for (unsigned i = 0; i < dim; ++i) {
        for (unsigned k = i; k < dim; ++k) {
            double s = a[i][k];
            for (unsigned l = 0; l < i; ++l)
                s -= a[i][l] * a[k][l];
            if (k == i) {
                if (!(s > 0.0))  // also refuses NaN
                    return SquareMatrixShPtr();
                d[i] = std::sqrt(s);
            } else {
                a[k][i] = s / d[i];
            }
        }
    }
    // The diagonal of L was held in d and the upper triangle still holds the input, so both are
    // replaced here.
    for (unsigned i = 0; i < dim; ++i) {
        a[i][i] = d[i];
        for (unsigned j = i + 1; j < dim; ++j)
            a[i][j] = 0.0;
    }
    return m;
}

SquareMatrixShPtr SquareMatrix::rightMultiplyMatrix(const SquareMatrix& b) const
{
    checkSameDimension(b, "rightMultiplyMatrix");
    SquareMatrixShPtr r(new SquareMatrix(dim, 0.0));
    for (unsigned i = 0; i < dim; ++i)
        for (unsigned j = 0; j < dim; ++j) {
            double s = 0.0;
            for (unsigned k = 0; k < dim; ++k)
                s += elements[i][k] * b.elements[k][j];
            r->elements[i][j] = s;
        }
    return r;
}

SquareMatrixShPtr SquareMatrix::leftMultiplyMatrix(const SquareMatrix& b) const
{
    checkSameDimension(b, "leftMultiplyMatrix");
    return b.rightMultiplyMatrix(*this);
}

std::vector<double> SquareMatrix::rightMultiplyVector(const std::vector<double>& v) const
{
    if (v.size() != dim)
        throw XProbDist(formatDescription(
            "SquareMatrix::rightMultiplyVector: vector has %zu elements but the matrix has dimension %u", v.size(), dim));
    std::vector<double> r(dim, 0.0);
    for (unsigned i = 0; i < dim; ++i) {
        double s = 0.0;
        for (unsigned k = 0; k < dim; ++k)
            s += elements[i][k] * v[k];
        r[i] = s;
    }
    return r;
}

// Treats v as a row vector: element j of the result sums down column j.
std::vector<double> SquareMatrix::leftMultiplyVector(const std::vector<double>& v) const
{
    if (v.size() != dim)
        throw XProbDist(formatDescription(
            "SquareMatrix::leftMultiplyVector: vector has %zu elements but the matrix has dimension %u", v.size(), dim));
    std::vector<double> r(dim, 0.0);
    for (unsigned j = 0; j < dim; ++j) {
        double s = 0.0;
        for (unsigned k = 0; k < dim; ++k)
            s += v[k] * elements[k][j];
        r[j] = s;
    }
    return r;
}

void SquareMatrix::identity()
{
    for (unsigned i = 0; i < dim; ++i)
        for (unsigned j = 0; j < dim; ++j)
            elements[i][j] = (i == j ? 1.0 : 0.0);
}

double SquareMatrix::trace() const
{
    double s = 0.0;
    for (unsigned i = 0; i < dim; ++i)
        s += elements[i][i];
    return s;
}

// Adding logs avoids overflow and underflow of the product. For a Cholesky factor with diagonal 2,
// 2 it gives ln 4, half the log determinant ln 16 of the factored matrix. A zero element gives
// -infinity and a negative one NaN.
double SquareMatrix::logProdMainDiag() const
{
    double s = 0.0;
    for (unsigned i = 0; i < dim; ++i)
        s += std::log(elements[i][i]);
    return s;
}

// The determinant is the product of the eigenvalues, so 2 and 3 give ln 2 + ln 3 = ln 6.
double SquareMatrix::logDeterminant() const
{
    std::vector<double> lambda;
    SquareMatrix v;
    if (!eigen(lambda, v))
        return 0.0;
    double s = 0.0;
    for (unsigned k = 0; k < dim; ++k)
        s += std::log(lambda[k]);
    return s;
}

std::string SquareMatrix::getStr() const
{
    return matrixText(elements, dim, dim);
}

void SquareMatrix::addToElement(unsigned i, unsigned j, double x)
{
    checkIndex(i, j, "SquareMatrix::addToElement");
    elements[i][j] += x;
}

void SquareMatrix::setElement(unsigned i, unsigned j, double x)
{
    checkIndex(i, j, "SquareMatrix::setElement");
    elements[i][j] = x;
}

double SquareMatrix::getElement(unsigned i, unsigned j) const
{
    checkIndex(i, j, "SquareMatrix::getElement");
    return elements[i][j];
}

// Fills row by row and leaves missing values 0: n = 2 with 1, 2, 3 gives rows (1, 2) and (3, 0).
// Too many values throw before anything changes. n may differ from the present dimension.
void SquareMatrix::setMatrix(unsigned n, const std::vector<double>& values)
{
    const std::size_t total = static_cast<std::size_t>(n) * n;
    if (values.size() > total)
        throw XProbDist(formatDescription(
            "SquareMatrix::setMatrix: %zu values given for a %u x %u matrix", values.size(), n, n));
    SquareMatrix m(n, 0.0);
    for (std::size_t k = 0; k < values.size(); ++k)
        m.elements[0][k] = values[k];
    std::swap(elements, m.elements);
    std::swap(dim, m.dim);
}

std::vector<double> SquareMatrix::getMatrix() const
{
    // The row pointers are null for an empty matrix, so elements[0] must not be read.
    if (dim == 0)
        return std::vector<double>();
    return std::vector<double>(elements[0], elements[0] + static_cast<std::size_t>(dim) * dim);
}

} // namespace velmora
