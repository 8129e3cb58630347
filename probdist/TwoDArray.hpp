#ifndef VELMORA_PROBDIST_TWODARRAY_HPP
#define VELMORA_PROBDIST_TWODARRAY_HPP

#include <cstddef>
#include <cstdint>
#include <new>

namespace velmora {

// A rows x cols array as one contiguous row-major block plus an array of row
// pointers: p[i][j] is element (i, j) and p[0] walks the whole block.
// The elements are not initialised. A request with 0 rows or 0 columns gives
// null, which deleteTwoDArray accepts. Sizes are computed in std::size_t and
// checked, so no product of 32-bit dimensions can wrap round.
template <typename T = double>
T** newTwoDArray(unsigned rows, unsigned cols)
{
    if (rows == 0 || cols == 0)
        return nullptr;
    const std::size_t r = rows, c = cols;
    if (r > SIZE_MAX / sizeof(T) / c)
        throw std::bad_alloc();
    T** p = new T*[r];
    try {
        p[0] = new T[r * c];
    } catch (...) {
        delete[] p;
        throw;
    }
    for (std::size_t i = 1; i < r; ++i)
        p[i] = p[0] + i * c;
    return p;
}

// Frees the block and the row pointers and nulls the reference.
template <typename T>
void deleteTwoDArray(T**& p)
{
    if (p) {
        delete[] p[0];
        delete[] p;
        p = nullptr;
    }
}

} // namespace velmora

#endif
