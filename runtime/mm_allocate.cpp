// The program's allocation routine and release, and its replacements of the
// global operator new and delete in every form, which forward to them. All
// in one translation unit, so that the path of nearly every allocation is
// inlined into the operators. This file is linked into every executable that
// uses the runtime (see runtime/CMakeLists.txt) and serves from static
// initialisation to the end of the process.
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

// Set for good once a chunk has stood in for a refused heap block: from then
// on a release offers any address on a chunk boundary to the pool, since the
// chunk's requester releases it as a heap block. Until then no release pays
// for the check.
constinit std::atomic<bool> g_chunks_stood_in{false};

constexpr int chunk_zero_bits = std::countr_zero(pool_chunk_size);

void* heap_allocate(std::size_t size, std::size_t alignment) {
    if (const runtime_heap_hooks* hooks = g_heap_hooks.load(std::memory_order_relaxed)) [[unlikely]] {
        return hooks->allocate(size, alignment);
    }
    if (alignment <= malloc_alignment) return std::malloc(size);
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

// The attempts of one request after the `done` ones already made, 100 in
// all: the first two at once, every later one after a pause of 1 ms.
void* heap_allocate_again(std::size_t size, std::size_t alignment, int done) {
    for (int attempt = done + 1; attempt <= mm_heap_attempts; ++attempt) {
        if (attempt > 2) platform::sleep_ms(1);
        if (void* p = heap_allocate(size, alignment)) return p;
    }
    return nullptr;
}

void* serve_pool_request(std::size_t size, std::size_t alignment) {
    if constexpr (!pool_bypassed) {
        if (void* chunk = pool_allocate_locked()) return chunk;
    }
    // No pool (before memory_manager_init, after the teardown) or bypassed.
    const std::size_t stand_in_alignment =
        std::max({alignment, std::size_t{t_alloc_policy.alignment}, chunk_stand_in_alignment});
    if (void* p = heap_allocate_again(size, stand_in_alignment, 0)) return p;
    throw std::bad_alloc();
}

// Everything but a plain heap block served at the first attempt; `attempts`
// of the heap were already made for this request.
[[gnu::noinline]] void* allocate_slow(std::size_t size, std::size_t alignment, int attempts) {
    thread_alloc_policy& policy = t_alloc_policy;
    if (policy.pool_request != 0 && size <= pool_chunk_size && alignment <= pool_chunk_size) {
        void* chunk = serve_pool_request(size, alignment);
        if (policy.keep_pool_request == 0) policy.pool_request = 0;
        return chunk;
    }
    void* p = heap_allocate_again(size, std::max(std::size_t{policy.alignment}, alignment), attempts);
    if (policy.keep_alignment == 0) policy.alignment = 4;
    if (p != nullptr) return p;
    // The heap refused every attempt.
    if (!pool_bypassed && size <= pool_chunk_size && alignment <= pool_chunk_size) {
        g_chunks_stood_in.store(true, std::memory_order_release);
        if (void* chunk = pool_allocate_locked()) return chunk;
    }
    throw std::bad_alloc();
}

int trailing_zero_bits(const void* p) {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    return address == 0 ? 0 : std::countr_zero(address);
}

// The path of nearly every request: no pool request, an alignment that
// malloc gives anyway, and the heap serves at the first attempt.
inline void* allocate(std::size_t size, std::size_t alignment) {
    thread_alloc_policy& policy = t_alloc_policy;
    int attempts = 0;
    if (policy.pool_request == 0 && std::max(std::size_t{policy.alignment}, alignment) <= malloc_alignment &&
        g_heap_hooks.load(std::memory_order_relaxed) == nullptr) [[likely]] {
        if (void* p = std::malloc(size)) [[likely]] {
            if (policy.keep_alignment == 0) policy.alignment = 4;
            return p;
        }
        attempts = 1;
    }
    return allocate_slow(size, alignment, attempts);
}

void* allocate_or_null(std::size_t size, std::size_t alignment) noexcept {
    try {
        return allocate(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

inline void release(void* p) {
    const int min_zero_bits = t_alloc_policy.pool_free_min_zero_bits;
    if (min_zero_bits != 0 && trailing_zero_bits(p) >= min_zero_bits) [[unlikely]] {
        if (pool_free_locked(p)) return;
    } else if (g_chunks_stood_in.load(std::memory_order_acquire) && trailing_zero_bits(p) >= chunk_zero_bits)
        [[unlikely]] {
        if (pool_free_locked(p)) return;
    }
    heap_release(p);
}

}  // namespace

void* mm_allocate(std::size_t size) { return allocate(size, 1); }

void* mm_allocate_aligned(std::size_t size, std::size_t alignment) { return allocate(size, alignment); }

void mm_free(void* p) { release(p); }

void set_runtime_heap_hooks_for_tests(const runtime_heap_hooks* hooks) {
    g_heap_hooks.store(hooks, std::memory_order_relaxed);
}

void* operator new(std::size_t size) { return allocate(size, 1); }
void* operator new[](std::size_t size) { return allocate(size, 1); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocate(size, static_cast<std::size_t>(alignment));
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size, 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size, 1); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_or_null(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_or_null(size, static_cast<std::size_t>(alignment));
}

// A failure of the pool's lock while a chunk is released ends the process
// here (these operators cannot throw); it means the lock itself is broken.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
