// What the allocator tests share: a look into the pool, and a guard that puts
// the calling thread's policy back to its defaults (gtest's own allocations
// must never see a policy a test left behind).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/memory_pool.h"
#include "runtime/thread_alloc_policy.h"

namespace pool_test {

#if defined(KV_SANITIZE)
inline constexpr bool pool_bypassed = true;
#else
inline constexpr bool pool_bypassed = false;
#endif

inline MemoryManager& pool() { return *g_memory_manager.load(); }

inline bool pool_owns(const void* p) {
    MemoryManager* manager = g_memory_manager.load();
    if (manager == nullptr) return false;
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    for (const auto& [base, block] : manager->regionByBase) {
        if (address - base < manager->regionSize) return true;
    }
    return false;
}

inline std::size_t free_chunks() {
    std::size_t count = 0;
    for (const auto& [base, block] : pool().regionByBase) count += block->freeChunks.size();
    return count;
}

// A new pool for a case that counts chunks or regions: an earlier case of
// the same process may have left chunks out or regions added. The former
// pool's chunks stay mapped and are ignored when they come back.
inline void fresh_pool() {
    memory_manager_shutdown();
    memory_manager_init();
}

inline void* chunk(const MemoryPoolBlock* region, std::uint32_t index) { return region->base + index * 4096; }

inline void reset_policy() {
    thread_alloc_policy& policy = t_alloc_policy;
    policy.pool_request = 0;
    policy.pool_free_min_zero_bits = 0;
    policy.alignment = 4;
    policy.keep_pool_request = 0;
    policy.keep_alignment = 0;
    policy.level = 0;
}

struct policy_reset_guard {
    policy_reset_guard() = default;
    ~policy_reset_guard() { reset_policy(); }
    policy_reset_guard(const policy_reset_guard&) = delete;
    policy_reset_guard& operator=(const policy_reset_guard&) = delete;
};

}  // namespace pool_test
