/*
 * Gives standard containers memory that starts on a 64-byte boundary, using the aligned forms of
 * operator new and delete, and holds no state.
 */
#ifndef VELMORA_LIKELIHOOD_ALIGNEDALLOCATOR_HPP
#define VELMORA_LIKELIHOOD_ALIGNEDALLOCATOR_HPP

#include <cstddef>
#include <new>

namespace velmora {

// Cache-line alignment for the arrays the likelihood kernels stream through.
constexpr std::size_t kArrayAlignment = 64;

// A standard allocator whose blocks start on a kArrayAlignment boundary.
template <typename T>
struct AlignedAllocator {
    typedef T value_type;

    AlignedAllocator() noexcept = default;
    template <typename U>
    AlignedAllocator(const AlignedAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        // Guards the multiplication below: with 8-byte elements and a 64-bit size_t, n = 2^61
        // would wrap to a request for zero bytes.
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(kArrayAlignment)));
    }
    // The alignment must match the one passed to operator new.
    void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, std::align_val_t(kArrayAlignment)); }

    template <typename U>
    struct rebind {
        typedef AlignedAllocator<U> other;
    };
};

// Instances always compare equal, so a container may free blocks that another instance allocated.
template <typename T, typename U>
bool operator==(const AlignedAllocator<T>&, const AlignedAllocator<U>&) noexcept
{
    return true;
}
template <typename T, typename U>
bool operator!=(const AlignedAllocator<T>&, const AlignedAllocator<U>&) noexcept
{
    return false;
}

} // namespace velmora

#endif
