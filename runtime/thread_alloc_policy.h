// The per-thread block read by the program's allocator and by the recursive
// lock: how the next allocation is served, and the lock's nesting depths.
//
// Every thread has its own block from its first instruction, with the
// defaults below and no set-up call; only the owning thread touches it.
// Writers set a field right before the allocation or release it concerns and
// restore it right after, so between operations the block is at its defaults.
// Clang takes the operator new of a new-expression (and of the standard
// containers) for one that touches no memory of the program's: a write just
// before it may be dropped, and a field read just after it may not be read
// again. So a write is followed by a direct call of ::operator new, or by a
// call into a function the compiler does not see.
#pragma once

#include <cstdint>

struct thread_alloc_policy {
    // Nonzero: the next allocation of at most 4096 bytes comes from the pool.
    std::uint8_t pool_request = 0;
    // Nonzero: a released block whose address has at least this many trailing
    // zero bits is offered to the pool first (writers use 12).
    std::uint8_t pool_free_min_zero_bits = 0;
    // Alignment in bytes (4 or 16) of the next heap allocation.
    std::uint32_t alignment = 4;
    // Nonzero: a pool allocation leaves pool_request as it is (else clears it).
    std::uint8_t keep_pool_request = 0;
    // Nonzero: a heap allocation leaves alignment as it is (else resets it to 4).
    std::uint8_t keep_alignment = 0;
    // Pool setting that nested serialization hands down to its members: 0 or 12.
    std::int8_t level = 0;
    // Nesting depth of the calling thread in each recursive lock slot.
    std::int32_t lock_depth[256] = {};
};

// Constant-initialised, so it is usable from static initialisation on,
// including inside operator new.
extern constinit thread_local thread_alloc_policy t_alloc_policy;

inline thread_alloc_policy& current_alloc_policy() noexcept { return t_alloc_policy; }
