#ifndef VELMORA_PROBDIST_MATRIXTEXT_HPP
#define VELMORA_PROBDIST_MATRIXTEXT_HPP

#include <string>

namespace velmora {

// Text form shared by the square and rectangular matrices: each element as "\t%g",
// a newline after each row; empty for an empty matrix.
std::string matrixText(const double* const* rows, unsigned nrows, unsigned ncols);

// Throws XProbDist naming the operation when i (or j) is outside the matrix.
void checkMatrixIndex(const char* op, unsigned i, unsigned nrows, unsigned j, unsigned ncols);

} // namespace velmora

#endif
