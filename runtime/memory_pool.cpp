#include "runtime/memory_pool.h"

#include <algorithm>
#include <memory>

#include "platform/errors.h"
#include "platform/virtual_memory.h"
#include "runtime/my_exception.h"
#include "runtime/my_semaphore.h"
#include "runtime/thread_alloc_policy.h"

constinit std::atomic<MemoryManager*> g_memory_manager{nullptr};

namespace {

// While the pool lock is held the thread's pool fields count as 0: whatever
// is allocated or freed meanwhile (an error text, say) must not come back
// here and wait on the lock a second time.
class pool_policy_pause {
public:
    pool_policy_pause() noexcept
        : policy(t_alloc_policy), request(policy.pool_request), free_bits(policy.pool_free_min_zero_bits) {
        policy.pool_request = 0;
        policy.pool_free_min_zero_bits = 0;
    }
    ~pool_policy_pause() {
        policy.pool_request = request;
        policy.pool_free_min_zero_bits = free_bits;
    }
    pool_policy_pause(const pool_policy_pause&) = delete;
    pool_policy_pause& operator=(const pool_policy_pause&) = delete;

private:
    thread_alloc_policy& policy;
    const std::uint8_t request;
    const std::uint8_t free_bits;
};

class pool_lock {
public:
    pool_lock() : guard(memory_manager_semaphore) {}

private:
    pool_policy_pause pause;  // first in, last out: covers the wait and the release
    mySemaphoreGuard guard;
};

// The regions of torn-down pools: their chunks may still be freed late (by
// static destructors, by threads that outlive main), and such an address must
// never reach the heap. Written under the pool lock, read without it; never
// freed, since late frees may come until the very end.
struct retired_regions {
    const retired_regions* next;
    std::size_t count;
    std::uintptr_t region_size;
    std::uintptr_t* bases() { return reinterpret_cast<std::uintptr_t*>(this + 1); }
    const std::uintptr_t* bases() const { return reinterpret_cast<const std::uintptr_t*>(this + 1); }
};

constinit std::atomic<const retired_regions*> g_retired_regions{nullptr};
// Set when the record itself could not be allocated: every late free that
// passes the trailing-zero test is then dropped rather than risked.
constinit std::atomic<bool> g_retired_unrecorded{false};

void remember_retired_regions(const MemoryManager& manager) {
    const std::size_t count = manager.regionByBase.size();
    void* memory = std::malloc(sizeof(retired_regions) + count * sizeof(std::uintptr_t));
    if (memory == nullptr) {
        g_retired_unrecorded.store(true, std::memory_order_release);
        return;
    }
    auto* record = static_cast<retired_regions*>(memory);
    record->next = g_retired_regions.load(std::memory_order_relaxed);
    record->count = count;
    record->region_size = manager.regionSize;
    std::size_t i = 0;
    for (const auto& entry : manager.regionByBase) record->bases()[i++] = entry.first;
    g_retired_regions.store(record, std::memory_order_release);
}

bool was_retired_chunk(const void* p) {
    if (g_retired_unrecorded.load(std::memory_order_acquire)) return true;
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    for (const retired_regions* record = g_retired_regions.load(std::memory_order_acquire); record != nullptr;
         record = record->next) {
        for (std::size_t i = 0; i < record->count; ++i) {
            if (address - record->bases()[i] < record->region_size) return true;
        }
    }
    return false;
}

}  // namespace

void* pool_bookkeeping_new(std::size_t size) {
    if (void* p = std::malloc(size)) return p;
    throw std::bad_alloc();
}

MemoryPoolBlock::MemoryPoolBlock(std::uint32_t count, std::uint32_t chunkSize) : chunkSize(chunkSize) {
    freeChunks.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) freeChunks.push_back(i);
    const std::size_t size = std::size_t{count} * chunkSize;
    void* memory = platform::reserve_memory(size);
    if (memory == nullptr) throw std::bad_alloc();
    if (!platform::commit_memory(memory, size)) {
        platform::release_memory(memory, size);
        throw std::bad_alloc();
    }
    base = static_cast<std::byte*>(memory);
}

MemoryManager::MemoryManager() { grow(1); }

void MemoryManager::grow(std::uint32_t n) {
    if (regions.size() >= n) return;
    // Room for every region that will exist, so that freeChunk, which puts a
    // region back into `regions`, never allocates.
    regions.reserve(regionByBase.size() + (n - regions.size()));
    MemoryPoolBlock* created = nullptr;
    while (regions.size() < n) {
        std::unique_ptr<MemoryPoolBlock> block(new MemoryPoolBlock(regionSize / chunkSize, chunkSize));
        regionByBase.emplace(reinterpret_cast<std::uintptr_t>(block->base), block.get());
        created = block.release();
        regions.push_back(created);
    }
    if (current == nullptr || !current->hasFreeChunk()) current = created;
}

void* MemoryManager::allocateChunk() {
    while (current == nullptr || !current->hasFreeChunk()) {
        if (regions.empty()) {
            grow(1);
            continue;
        }
        current = regions.back();
        if (!current->hasFreeChunk()) regions.pop_back();
    }
    const std::uint32_t index = current->freeChunks.back();
    current->freeChunks.pop_back();
    void* chunk = current->base + std::size_t{index} * current->chunkSize;
    if (!current->hasFreeChunk()) dropFromRegions(current);
    return chunk;
}

bool MemoryManager::freeChunk(void* p) {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    MemoryPoolBlock* block = current;
    std::uintptr_t offset = address - reinterpret_cast<std::uintptr_t>(block != nullptr ? block->base : nullptr);
    // A chunk mostly comes back soon, to the region that serves: the map is
    // needed only for the others.
    if (block == nullptr || offset >= regionSize) {
        auto owner = regionByBase.upper_bound(address);
        if (owner == regionByBase.begin()) return false;
        --owner;
        offset = address - owner->first;
        if (offset >= regionSize) return false;
        block = owner->second;
    }
    const bool wasExhausted = !block->hasFreeChunk();
    block->freeChunks.push_back(static_cast<std::uint32_t>(offset / block->chunkSize));
    if (wasExhausted) regions.push_back(block);
    return true;
}

void MemoryManager::releaseAll() {
    for (const auto& entry : regionByBase) delete entry.second;
    regionByBase.clear();
    decltype(regions)().swap(regions);
    current = nullptr;
}

void MemoryManager::dropFromRegions(MemoryPoolBlock* block) {
    // Usually the last entry: the region that serves is normally the top.
    const auto found = std::find(regions.rbegin(), regions.rend(), block);
    if (found != regions.rend()) regions.erase(std::next(found).base());
}

void* pool_allocate_locked() {
    // No pool: keep away from the semaphore, which may not exist (yet).
    if (g_memory_manager.load(std::memory_order_acquire) == nullptr) return nullptr;
    pool_lock lock;
    MemoryManager* manager = g_memory_manager.load(std::memory_order_relaxed);
    return manager != nullptr ? manager->allocateChunk() : nullptr;
}

bool pool_free_locked(void* p) {
    if (g_memory_manager.load(std::memory_order_acquire) != nullptr) {
        pool_lock lock;
        MemoryManager* manager = g_memory_manager.load(std::memory_order_relaxed);
        if (manager != nullptr && manager->freeChunk(p)) return true;
    }
    return was_retired_chunk(p);
}

void memory_manager_init() {
    if (g_memory_manager.load(std::memory_order_acquire) != nullptr) return;
    try {
        std::unique_ptr<MemoryManager> manager(new MemoryManager);
        manager->grow(pool_initial_regions);
        g_memory_manager.store(manager.release(), std::memory_order_release);
    } catch (const std::bad_alloc&) {
        // The regions made so far stay mapped: the process is not going on.
        const auto code = static_cast<std::int32_t>(platform::err::not_enough_memory);
        throw myException(code, "Memory pool: " + own(std::to_string(pool_initial_regions)) +
                                    " regions of 1 MB could not be reserved: " + outside(platform::error_text(code)));
    }
    // Registered after every static object of the program has been
    // constructed, so the teardown runs before their destructors.
    std::atexit(memory_manager_shutdown);
}

void memory_manager_shutdown() {
    if (g_memory_manager.load(std::memory_order_acquire) == nullptr) return;
    pool_lock lock;
    MemoryManager* manager = g_memory_manager.load(std::memory_order_relaxed);
    if (manager == nullptr) return;
    remember_retired_regions(*manager);
    g_memory_manager.store(nullptr, std::memory_order_release);
    delete manager;
}
