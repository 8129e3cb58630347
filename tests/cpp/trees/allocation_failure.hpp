#ifndef VELMORA_TESTS_TREES_ALLOCATION_FAILURE_HPP
#define VELMORA_TESTS_TREES_ALLOCATION_FAILURE_HPP

// The test program's allocation functions fail (bad_alloc, or null for the
// nothrow forms) at the allocation after this many more succeed; -1 never.
// It goes back to -1 after the failure.
extern long gAllocationsBeforeFailure;

#endif
