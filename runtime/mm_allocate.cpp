#include "runtime/mm_allocate.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/thread.h"
#include "runtime/memory_pool.h"
#include "runtime/thread_alloc_policy.h"

namespace {

#if defined(KV_SANITIZE)
// AddressSanitizer only sees blocks that come from the heap: a pool chunk is
// plain mapped memory to it, so overruns inside a chunk, uses after release
// and lost chunks would all go unnoticed. The sanitizer build therefore
// serves pool requests from the heap, with exactly the size asked, so that
// every block is checked.
constexpr bool pool_bypassed = true;
// The sanitizer's malloc promises only 8 bytes of alignment.
constexpr std::size_t malloc_alignment = 8;
#else
constexpr bool pool_bypassed = false;
constexpr std::size_t malloc_alignment = alignof(std::max_align_t);
#endif

// Alignment of a heap block that stands in for a chunk (which lies on a
// 4096-byte boundary): what any element may need.
constexpr std::size_t chunk_stand_in_alignment = 16;

constinit std::atomic<const runtime_heap_hooks*> g_heap_hooks{nullptr};

void* heap_allocate(std::size_t size, std::size_t alignment) {
    if (const runtime_heap_hooks* hooks = g_heap_hooks.load(std::memory_order_relaxed)) [[unlikely]] {
        return hooks->allocate(size, alignment);
    }
    if (alignment <= malloc_alignment) [[likely]] return std::malloc(size);
    void* p = nullptr;
    return posix_memalign(&p, std::max(alignment, sizeof(void*)), size) == 0 ? p : nullptr;
}

void heap_release(void* p) {
    if (const runtime_heap_hooks* hooks = g_heap_hooks.load(std::memory_order_relaxed)) [[unlikely]] {
        hooks->release(p);
        return;
    }
    std::free(p);
}

// Attempts 2 to 100 of a request the heap refused: the second at once, every
// later one after a pause of 1 ms.
[[gnu::cold, gnu::noinline]] void* heap_allocate_again(std::size_t size, std::size_t alignment) {
    for (int attempt = 2; attempt <= mm_heap_attempts; ++attempt) {
        if (attempt > 2) platform::sleep_ms(1);
        if (void* p = heap_allocate(size, alignment)) return p;
    }
    return nullptr;
}

void* heap_allocate_with_retries(std::size_t size, std::size_t alignment) {
    void* p = heap_allocate(size, alignment);
    if (p == nullptr) [[unlikely]] p = heap_allocate_again(size, alignment);
    return p;
}

[[gnu::noinline]] void* serve_pool_request(std::size_t size, std::size_t alignment) {
    if constexpr (!pool_bypassed) {
        if (void* chunk = pool_allocate_locked()) return chunk;
    }
    // No pool (before memory_manager_init, after the teardown) or bypassed.
    const std::size_t stand_in_alignment =
        std::max({alignment, std::size_t{t_alloc_policy.alignment}, chunk_stand_in_alignment});
    if (void* p = heap_allocate_with_retries(size, stand_in_alignment)) return p;
    throw std::bad_alloc();
}

// The heap refused every attempt.
[[gnu::cold, gnu::noinline]] void* last_resort(std::size_t size, std::size_t alignment) {
    if (!pool_bypassed && size <= pool_chunk_size && alignment <= pool_chunk_size) {
        if (void* chunk = pool_allocate_locked()) return chunk;
    }
    throw std::bad_alloc();
}

int trailing_zero_bits(const void* p) {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    return address == 0 ? 0 : std::countr_zero(address);
}

}  // namespace

void* mm_allocate_aligned(std::size_t size, std::size_t alignment) {
    thread_alloc_policy& policy = t_alloc_policy;
    if (policy.pool_request != 0 && size <= pool_chunk_size && alignment <= pool_chunk_size) [[unlikely]] {
        void* chunk = serve_pool_request(size, alignment);
        if (policy.keep_pool_request == 0) policy.pool_request = 0;
        return chunk;
    }
    void* p = heap_allocate_with_retries(size, std::max(std::size_t{policy.alignment}, alignment));
    if (policy.keep_alignment == 0) policy.alignment = 4;
    if (p == nullptr) [[unlikely]] return last_resort(size, alignment);
    return p;
}

void* mm_allocate(std::size_t size) { return mm_allocate_aligned(size, 1); }

void mm_free(void* p) {
    const int min_zero_bits = t_alloc_policy.pool_free_min_zero_bits;
    if (min_zero_bits != 0 && trailing_zero_bits(p) >= min_zero_bits) [[unlikely]] {
        if (pool_free_locked(p)) return;
    }
    heap_release(p);
}

void set_runtime_heap_hooks_for_tests(const runtime_heap_hooks* hooks) {
    g_heap_hooks.store(hooks, std::memory_order_relaxed);
}
