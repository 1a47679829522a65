// Address space reserved and committed in place: the memory pool's regions.
//
// Stands in for VirtualAlloc with MEM_RESERVE and then MEM_COMMIT. Callers
// keep committed memory until the process ends; only a reservation whose
// commit failed is given back. Also tells whether the system has memory to
// spare at all, for code that allocates outside the program's pool.
#pragma once

#include <cstddef>

namespace platform {

// Reserves `size` bytes of address space that is not yet readable or
// writable. The base lies on a page boundary, so it has at least 12 trailing
// zero bits. Returns null for size 0 (err::invalid_parameter) or when the
// system refuses (err::not_enough_memory for a lack of address space).
void* reserve_memory(std::size_t size);

// Makes [base, base + size) of a reservation readable and writable, zero
// filled. `base` must be a page boundary inside a range from reserve_memory.
// The system charges the range against its commit limit here. Returns false
// with the last error set when it refuses (err::not_enough_memory) or when
// the range is not reserved.
bool commit_memory(void* base, std::size_t size);

// Gives back a whole reservation from reserve_memory, `size` as reserved.
// Leaves the last error unchanged.
void release_memory(void* base, std::size_t size);

// Whether the system would give `size` more bytes of writable memory now, as
// malloc asks for them (address space and commit charge alike). Nothing is
// kept and no page is touched. Leaves the last error unchanged.
bool memory_to_spare(std::size_t size);

}  // namespace platform
