// The program's pool of 4096-byte chunks: regions of 1 MB, reserved and
// committed at once and cut into 256 chunks each, guarded by
// "memory_manager_semaphore", the innermost lock of the program.
//
// Callers use pool_allocate_locked and pool_free_locked (mm_allocate and
// mm_free do so when the thread's policy asks). MemoryManager's members
// require the caller to hold memory_manager_semaphore. Regions are never
// given back to the system. The pool's own bookkeeping lives on the C heap,
// never in the program's allocator, so nothing under the lock re-enters
// mm_allocate or mm_free (which could wait on the lock again).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <vector>

class mySemaphore;

// Allocator of the pool's bookkeeping: the C heap directly.
template <class T>
struct pool_bookkeeping_allocator {
    using value_type = T;
    pool_bookkeeping_allocator() = default;
    template <class U>
    pool_bookkeeping_allocator(const pool_bookkeeping_allocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (void* p = std::malloc(n * sizeof(T))) return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    friend bool operator==(const pool_bookkeeping_allocator&, const pool_bookkeeping_allocator&) { return true; }
};

// The pool's own objects come from the C heap too; throws std::bad_alloc.
void* pool_bookkeeping_new(std::size_t size);

inline constexpr std::uint32_t pool_chunk_size = 4096;
inline constexpr std::uint32_t pool_region_size = 1048576;
inline constexpr std::uint32_t pool_initial_regions = 64;

class MemoryPoolBlock {
public:
    static void* operator new(std::size_t size) { return pool_bookkeeping_new(size); }
    static void operator delete(void* p) noexcept { std::free(p); }

    // Fills the free-index stack (top: count - 1), then reserves and commits
    // count * chunkSize bytes. Throws std::bad_alloc when the system refuses.
    MemoryPoolBlock(std::uint32_t count, std::uint32_t chunkSize);
    // Frees the index stack only: the region's memory stays mapped.
    ~MemoryPoolBlock() = default;
    MemoryPoolBlock(const MemoryPoolBlock&) = delete;
    MemoryPoolBlock& operator=(const MemoryPoolBlock&) = delete;

    bool hasFreeChunk() const { return !freeChunks.empty(); }

    std::byte* base = nullptr;
    std::uint32_t chunkSize;
    std::vector<std::uint32_t, pool_bookkeeping_allocator<std::uint32_t>> freeChunks;
};

class MemoryManager {
public:
    static void* operator new(std::size_t size) { return pool_bookkeeping_new(size); }
    static void operator delete(void* p) noexcept { std::free(p); }

    // One region, which becomes current.
    MemoryManager();
    ~MemoryManager() { releaseAll(); }
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    // Adds regions until `regions` holds at least n entries.
    void grow(std::uint32_t n);
    // A free chunk; a new region when every chunk is out. Throws
    // std::bad_alloc when that region cannot be made.
    void* allocateChunk();
    // Takes a chunk start back; false when no region owns p. Never allocates.
    bool freeChunk(void* p);
    // Drops every region's bookkeeping; the regions' memory stays mapped.
    void releaseAll();

    std::uint32_t regionSize = pool_region_size;
    std::uint32_t chunkSize = pool_chunk_size;
    // Regions with free chunks, a stack: the last entry serves next.
    std::vector<MemoryPoolBlock*, pool_bookkeeping_allocator<MemoryPoolBlock*>> regions;
    // Every region ever made, by base address.
    std::map<std::uintptr_t, MemoryPoolBlock*, std::less<std::uintptr_t>,
             pool_bookkeeping_allocator<std::pair<const std::uintptr_t, MemoryPoolBlock*>>>
        regionByBase;
    MemoryPoolBlock* current = nullptr;

private:
    void dropFromRegions(MemoryPoolBlock* block);
};

// The pool; null before memory_manager_init and after memory_manager_shutdown.
// Its content is touched only under memory_manager_semaphore; the pointer
// itself may be read without it, to keep code that runs while there is no
// pool away from the semaphore (which static initialisation may not have
// constructed yet, or static destruction may have destroyed).
extern constinit std::atomic<MemoryManager*> g_memory_manager;

// Guards g_memory_manager. Defined in its own file so that the program can
// place it among its other static objects.
extern mySemaphore memory_manager_semaphore;

// A 4096-byte chunk on a 4096-byte boundary, or null when there is no pool.
// Throws std::bad_alloc when a needed region cannot be made, myException
// when the lock fails.
void* pool_allocate_locked();

// Takes a chunk back. True when p is a chunk of the pool, or was one before
// the pool's teardown (it then stays unused until the process ends): such an
// address must not go to the heap. False for any other address.
bool pool_free_locked(void* p);

// Creates the pool with 64 regions and registers memory_manager_shutdown to
// run at exit. Called once, at the start of main, before any other thread
// runs; a second call while the pool exists does nothing. Throws myException
// (not enough memory, naming the pool) when the regions cannot be made.
void memory_manager_init();

// Tears the pool down (nothing when there is none). Chunks handed out stay
// mapped: late frees of them are recognised and ignored, late pool requests
// are served by the heap.
void memory_manager_shutdown();
