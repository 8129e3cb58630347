// Allocation failures on demand, for the whole test program: when armed, the
// allocation after gAllocationsBeforeFailure more succeed throws bad_alloc once.
// Every form of new and delete is replaced, so that all of them pair up; they
// are backed by malloc and free, so the sanitizer still watches every block.
#include "trees/allocation_failure.hpp"

#include <cstdlib>
#include <new>

long gAllocationsBeforeFailure = -1;

namespace {
void* allocate(std::size_t n)
{
    if (gAllocationsBeforeFailure == 0) {
        gAllocationsBeforeFailure = -1;
        return nullptr;
    }
    if (gAllocationsBeforeFailure > 0)
        --gAllocationsBeforeFailure;
    return std::malloc(n ? n : 1);
}

void* allocateOrThrow(std::size_t n)
{
    if (void* p = allocate(n))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t n) { return allocateOrThrow(n); }
void* operator new[](std::size_t n) { return allocateOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
// Out of line, so that the compiler does not pair an inlined free with new.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

