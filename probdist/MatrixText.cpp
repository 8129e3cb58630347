/*
 * Builds the text of a matrix row by row and supplies the bounds check that reports a bad index as
 * an exception.
 */
#include "probdist/MatrixText.hpp"

#include "probdist/DescriptionFormat.hpp"
#include "probdist/XProbDist.hpp"

namespace velmora {

std::string matrixText(const double* const* rows, unsigned nrows, unsigned ncols)
{
    std::string s;
    // Without this return, a matrix of 3 rows and no columns would give three newlines.
    if (ncols == 0)
        return s;
    for (unsigned i = 0; i < nrows; ++i) {
        for (unsigned j = 0; j < ncols; ++j)
            s += formatDescription("\t%g", rows[i][j]);
        s += '\n';
    }
    return s;
}

void checkMatrixIndex(const char* op, unsigned i, unsigned nrows, unsigned j, unsigned ncols)
{
    if (i >= nrows || j >= ncols)
        throw XProbDist(formatDescription("%s: element (%u, %u) is outside a %u x %u matrix", op, i, j, nrows, ncols));
}

} // namespace velmora
