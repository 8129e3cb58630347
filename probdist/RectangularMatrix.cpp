/*
 * Stores a table of doubles and derives column means and a covariance matrix from it on demand.
 * Methods that change the contents mark both caches stale, and the two getters recompute when a
 * cache is stale or has the wrong size. Bulk operations treat the table as one row-major block
 * starting at elements[0], while indexed access goes through the row pointers.
 */
#include "probdist/RectangularMatrix.hpp"

#include "probdist/DescriptionFormat.hpp"
#include "probdist/MatrixText.hpp"
#include "probdist/TwoDArray.hpp"
#include "probdist/XProbDist.hpp"

namespace velmora {

int RectangularMatrix::lastId = 0;

RectangularMatrix::RectangularMatrix()
    : id(++lastId), elements(nullptr), nrows(0), ncols(0), varcov(nullptr), meansStale(true), varcovStale(true)
{
}

RectangularMatrix::RectangularMatrix(unsigned r, unsigned c, double value)
    : id(++lastId), elements(newTwoDArray<double>(r, c)), nrows(r), ncols(c), varcov(nullptr), meansStale(true),
      varcovStale(true)
{
    if (elements) {
        // Widening before the multiplication keeps the count from wrapping in 32 bits: 70000 x
        // 70000 is 4900000000.
        const std::size_t n = static_cast<std::size_t>(r) * c;
        for (std::size_t k = 0; k < n; ++k)
            elements[0][k] = value;
    }
}

// Copies the elements only; the caches start empty and are rebuilt on first request, and the copy
// gets its own id.
RectangularMatrix::RectangularMatrix(const RectangularMatrix& other)
    : id(++lastId), elements(newTwoDArray<double>(other.nrows, other.ncols)), nrows(other.nrows),
      ncols(other.ncols), varcov(nullptr), meansStale(true), varcovStale(true)
{
    if (elements) {
        const std::size_t n = static_cast<std::size_t>(nrows) * ncols;
        for (std::size_t k = 0; k < n; ++k)
            elements[0][k] = other.elements[0][k];
    }
}

RectangularMatrix& RectangularMatrix::operator=(const RectangularMatrix& other)
{
    if (this != &other) {
        // The copy is made before anything here changes, so a failed allocation leaves this matrix
        // intact. After the swaps tmp holds the old array and the old varcov and frees both; id is
        // not swapped, so the target keeps its own.
        RectangularMatrix tmp(other);
        std::swap(elements, tmp.elements);
        std::swap(nrows, tmp.nrows);
        std::swap(ncols, tmp.ncols);
        std::swap(means, tmp.means);
        std::swap(varcov, tmp.varcov);
        changed();
    }
    return *this;
}

RectangularMatrix::~RectangularMatrix()
{
    deleteTwoDArray(elements);
    delete varcov;
    id = -1;
}

std::string RectangularMatrix::getStr() const
{
    return matrixText(elements, nrows, ncols);
}

void RectangularMatrix::addToElement(unsigned i, unsigned j, double x)
{
    checkMatrixIndex("RectangularMatrix::addToElement", i, nrows, j, ncols);
    elements[i][j] += x;
    changed();
}

void RectangularMatrix::setElement(unsigned i, unsigned j, double x)
{
    checkMatrixIndex("RectangularMatrix::setElement", i, nrows, j, ncols);
    elements[i][j] = x;
    changed();
}

double RectangularMatrix::getElement(unsigned i, unsigned j) const
{
    checkMatrixIndex("RectangularMatrix::getElement", i, nrows, j, ncols);
    return elements[i][j];
}

// Values fill the new table row by row and the remainder is zero: four values in a 2 x 3 matrix
// give the rows v0 v1 v2 and v3 0 0.
void RectangularMatrix::setMatrix(unsigned r, unsigned c, const std::vector<double>& values)
{
    const std::size_t total = static_cast<std::size_t>(r) * c;
    if (values.size() > total)
        throw XProbDist(formatDescription("RectangularMatrix::setMatrix: %zu values given for a %u x %u matrix",
                                          values.size(), r, c));
    RectangularMatrix m(r, c, 0.0);
    for (std::size_t k = 0; k < values.size(); ++k)
        m.elements[0][k] = values[k];
    // m takes the old array and frees it on return; its own nrows and ncols need no update because
    // deleteTwoDArray is given only the pointer.
    std::swap(elements, m.elements);
    nrows = r;
    ncols = c;
    delete varcov;
    varcov = nullptr;
    changed();
}

std::vector<double> RectangularMatrix::getMatrix() const
{
    if (!elements)
        return std::vector<double>();
    return std::vector<double>(elements[0], elements[0] + static_cast<std::size_t>(nrows) * ncols);
}

// A shorter vector overwrites just the leading columns; the others keep their values, unlike in
// setMatrix.
void RectangularMatrix::setRow(unsigned i, const std::vector<double>& values)
{
    if (i >= nrows)
        throw XProbDist(formatDescription("RectangularMatrix::setRow: row %u is outside a matrix of %u rows", i, nrows));
    if (values.size() > ncols)
        throw XProbDist(formatDescription("RectangularMatrix::setRow: %zu values given for a row of %u columns",
                                          values.size(), ncols));
    for (std::size_t j = 0; j < values.size(); ++j)
        elements[i][j] = values[j];
    changed();
}

std::vector<double> RectangularMatrix::getRow(unsigned i) const
{
    if (i >= nrows)
        throw XProbDist(formatDescription("RectangularMatrix::getRow: row %u is outside a matrix of %u rows", i, nrows));
    if (ncols == 0)
        return std::vector<double>();
    return std::vector<double>(elements[i], elements[i] + ncols);
}

void RectangularMatrix::recalcMeans()
{
    if (nrows == 0) {
        means.clear();
    } else {
        means.assign(ncols, 0.0);
        for (unsigned j = 0; j < ncols; ++j)
            for (unsigned i = 0; i < nrows; ++i)
                means[j] += elements[i][j] / nrows;
    }
    meansStale = false;
}

void RectangularMatrix::recalcVarCov()
{
    if (nrows == 0) {
        delete varcov;
        varcov = new SquareMatrix();
        varcovStale = false;
        return;
    }
    if (varcov && varcov->getDimension() == ncols) {
        varcov->setMatrix(ncols, std::vector<double>());
    } else {
        delete varcov;
        // Cleared before the allocation so that a throwing new does not leave the destructor a
        // dangling pointer.
        varcov = nullptr;
        varcov = new SquareMatrix(ncols, 0.0);
    }
    // The divisor is nrows - 1, which would be 0 for a single row, so no covariances are computed
    // then.
    if (nrows >= 2) {
        if (meansStale)
            recalcMeans();
        const double denom = nrows - 1.0;
        // Pairs with j >= i are summed and mirrored across the diagonal. A column holding 1 and 3
        // has mean 2 and variance (1 + 1) / 1 = 2.
        for (unsigned i = 0; i < ncols; ++i)
            for (unsigned j = i; j < ncols; ++j) {
                double v = 0.0;
                for (unsigned k = 0; k < nrows; ++k)
                    v += (elements[k][i] - means[i]) * (elements[k][j] - means[j]) / denom;
                varcov->setElement(i, j, v);
                if (i != j)
                    varcov->setElement(j, i, v);
            }
    }
    varcovStale = false;
}

std::vector<double> RectangularMatrix::getMean()
{
    if (meansStale || means.size() != ncols)
        recalcMeans();
    return means;
}

SquareMatrixShPtr RectangularMatrix::getVarCovMatrix()
{
    // With no rows the expected dimension is 0 whatever ncols is, matching the default matrix that
    // recalcVarCov installs.
    if (varcovStale || !varcov || varcov->getDimension() != (nrows == 0 ? 0u : ncols))
        recalcVarCov();
    // The caller gets a separate object, not the cached one.
    return SquareMatrixShPtr(new SquareMatrix(*varcov));
}

} // namespace velmora
