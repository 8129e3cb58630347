#ifndef VELMORA_LIKELIHOOD_THREEDARRAY_HPP
#define VELMORA_LIKELIHOOD_THREEDARRAY_HPP

#include "likelihood/AlignedAllocator.hpp"

#include <cstddef>
#include <cstdint>
#include <new>

namespace velmora {

// An I x J x K array of doubles as three blocks: I pointers, I x J row
// pointers and one aligned block of I x J x K doubles (left as allocated);
// a[i][j] points at the doubles starting at (i * J + j) * K. A request with a
// zero dimension gives null, which deleteThreeDArray accepts.
inline double*** newThreeDArray(unsigned I, unsigned J, unsigned K)
{
    if (I == 0 || J == 0 || K == 0)
        return nullptr;
    const std::size_t i = I, j = J, k = K;
    if (j > SIZE_MAX / sizeof(double*) / i || k > SIZE_MAX / sizeof(double) / (i * j))
        throw std::bad_alloc();
    double*** a = new double**[i];
    double** rows = nullptr;
    try {
        rows = new double*[i * j];
        double* block = static_cast<double*>(
            ::operator new(i * j * k * sizeof(double), std::align_val_t(kArrayAlignment)));
        for (std::size_t r = 0; r < i * j; ++r)
            rows[r] = block + r * k;
        for (std::size_t r = 0; r < i; ++r)
            a[r] = rows + r * j;
    } catch (...) {
        delete[] rows;
        delete[] a;
        throw;
    }
    return a;
}

// Frees the three blocks and nulls the reference.
inline void deleteThreeDArray(double***& a)
{
    if (a) {
        ::operator delete(a[0][0], std::align_val_t(kArrayAlignment));
        delete[] a[0];
        delete[] a;
        a = nullptr;
    }
}

} // namespace velmora

#endif
