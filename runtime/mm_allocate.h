// The program's allocation routine and its release: every form of the
// program's operator new and delete (defined with them, in mm_allocate.cpp)
// forwards here. How a request is served depends on the calling thread's
// thread_alloc_policy:
//
// - pool_request set and size <= 4096: a 4096-byte pool chunk, whatever the
//   size; pool_request falls back to 0 unless keep_pool_request is set;
// - otherwise a heap block aligned to `alignment` (and to the alignment the
//   caller asks for); alignment falls back to 4 unless keep_alignment is set.
//   A refused heap request is tried 100 times in all (1 ms apart from the
//   third on), then served from the pool if small, else std::bad_alloc.
//
// Neither routine returns null. A pool chunk asked for must be released while
// the thread's pool_free_min_zero_bits is between 1 and 12; a chunk that
// stood in for a refused heap block goes back to the pool by any release (its
// requester, a string say, knows nothing of the pool). A block is released
// once, and only blocks from mm_allocate are released.
#pragma once

#include <cstddef>

// Attempts of the heap for one request before giving up on it.
inline constexpr int mm_heap_attempts = 100;

void* mm_allocate(std::size_t size);

// As mm_allocate for a block that must be aligned to `alignment` (a power of
// two) whatever the policy says. A chunk (4096-byte aligned) serves requests
// aligned up to 4096.
void* mm_allocate_aligned(std::size_t size, std::size_t alignment);

// Releases a block of mm_allocate: to the pool when pool_free_min_zero_bits is
// set, the address has at least that many trailing zero bits and the pool
// owns it, or, once a chunk has stood in for a refused heap block, when the
// address lies on a chunk boundary and the pool owns it; to the heap
// otherwise. Null does nothing. Throws myException only
// when the pool's lock fails.
void mm_free(void* p);

// Test only: stands in for the heap under mm_allocate and mm_free, so that
// tests can make the heap refuse requests and see which blocks reach it.
// Null restores the heap. Set it while no other thread allocates.
struct runtime_heap_hooks {
    void* (*allocate)(std::size_t size, std::size_t alignment);
    void (*release)(void* p);
};
void set_runtime_heap_hooks_for_tests(const runtime_heap_hooks* hooks);
