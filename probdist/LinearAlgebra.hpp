#ifndef VELMORA_PROBDIST_LINEARALGEBRA_HPP
#define VELMORA_PROBDIST_LINEARALGEBRA_HPP

#include "probdist/TwoDArray.hpp"

// Dense linear algebra on two-dimensional arrays (see TwoDArray.hpp).
// Nothing here checks dimensions: every array must have the size stated.
namespace velmora {

// Crout LU decomposition with implicit partial pivoting; a is replaced by U (on and
// above the diagonal) and the multipliers of L (below it). scale: n doubles of work;
// pivot: the pivot row of each column; sign (may be null): +1 or -1, the parity of the
// row interchanges. Returns 1 when a has an all-zero row, else 0; a zero pivot met
// later is replaced by 1e-20 and is not reported.
int luDecompose(double** a, unsigned n, double* scale, int* pivot, int* sign);

// Solves A x = b, with a and pivot from luDecompose; x replaces b.
void luBackSubstitute(double* const* a, unsigned n, const int* pivot, double* b);

// Fills inverse (n x n, the caller's) with the inverse of a and returns 0, or returns 1
// (a zero row) with inverse untouched. a is overwritten by its decomposition;
// col: n doubles of work; pivot: n ints of work.
int invertMatrix(double** a, unsigned n, double* col, int* pivot, double** inverse);

// Eigenvalues and orthonormal eigenvectors of the real symmetric matrix a (only its
// lower triangle is read; a is not changed). Eigenvector k is column k of eigenvectors
// and belongs to eigenvalue k; the eigenvalues come in the order the QL sweep settles
// them, unsorted. work: n doubles. Returns 0, or 1 + the position of the eigenvalue
// that did not converge within 30 iterations (the outputs are then partial).
int eigenRealSymmetric(unsigned n, const double* const* a, double* eigenvalues, double** eigenvectors,
                       double* work);

// Householder reduction of a (lower triangle) to tridiagonal form (EISPACK tred2):
// diagonal d, off-diagonal e (e[0] = 0), accumulated transformation z.
void householderTridiagonalize(unsigned n, const double* const* a, double* d, double* e, double** z);

// QL with implicit shifts on the tridiagonal (EISPACK tql2): d becomes the eigenvalues,
// e is destroyed and z (from householderTridiagonalize) becomes the eigenvectors.
// Returns as eigenRealSymmetric.
int tridiagonalQL(unsigned n, double* d, double* e, double** z);

// sqrt(a^2 + b^2) without overflow or destructive underflow.
double hypotenuse(double a, double b);

} // namespace velmora

#endif
