#ifndef VELMORA_MCMC_PRAXIS_HPP
#define VELMORA_MCMC_PRAXIS_HPP

#include <cstddef>

namespace velmora {

// Brent's principal-axis method (PRAXIS): minimises a function of n real
// variables without derivatives. Plain functions over a caller-made work area,
// so that the chain manager can hand over its transformed values in place.

// The objective: the current point (n doubles) and the caller's extra argument.
typedef double (*PraxisObjective)(const double* x, int extra);

// One run's work area. All blocks are zero-filled when made.
struct PraxisWorkspace {
    double* x;            // the caller's n doubles: start on entry, best point on return
    void** V;             // n x n search directions (columns), row pointers to doubles
    double* work;         // 6n doubles: d, y, z, q0, q1, scratch
    double machineEpsilon; // 2^-52, or 2^-23 for single precision
    bool illConditioned;  // starting value of the run's ill-conditioning flag
    unsigned n;           // the number of variables it was made for
};

// A new work area over the caller's x (kept, not copied); null when an
// allocation fails, with nothing left allocated. Throws XLikelihood when x is
// null and n is not 0. With n = 0 there is no matrix and no work block.
PraxisWorkspace* praxisNewWorkspace(double* x, unsigned n, bool singlePrecision);

// Frees the matrix, the work block and the record (null is allowed).
void praxisFreeWorkspace(PraxisWorkspace* w);

// Minimises f from w->x; returns the least value found, with w->x at the point
// where it was found. t0 <= 0 means 1e-5 and h0 <= 0 means 1.0. With n = 0, f
// is evaluated once and its value returned; with n = 1 the minimum is
// bracketed and found by Brent's localmin (the main iteration needs two
// directions to end). Throws XLikelihood for a missing or mismatched work
// area, a non-finite t0, h0 or starting point, a non-finite value of f, or a
// single variable along which f decreases without bound; exceptions thrown by
// f pass through unchanged. The work area stays the caller's to free either way.
double praxis(double t0, double h0, unsigned n, PraxisObjective f, int extra, PraxisWorkspace* w);

// A zero-filled rows x cols matrix of elements of elementSize bytes, as row
// pointers into one block; null on failure (or an empty size), with nothing
// left allocated. Free it with praxisFreeMatrix.
void** praxisNewMatrix(std::size_t elementSize, unsigned rows, unsigned cols);
void praxisFreeMatrix(void** m);

} // namespace velmora

#endif
