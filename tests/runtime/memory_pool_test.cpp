/*
 * Checks the chunk pool through its locked calls and by looking into its manager: which chunk is
 * served next, how regions leave and rejoin the stack, and what happens when the system refuses
 * memory, after a teardown and at exit. The tests work on one global pool, so most begin with
 * fresh_pool() to start from 64 full regions. Expected addresses come from chunk(region, index),
 * and free_chunks() before and after shows whether a chunk was lost or wrongly taken in. The
 * allocation policy and the address-space limit outlast a test, so whoever changes them puts them
 * back.
 */
#include "runtime/memory_pool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/mm_allocate.h"
#include "runtime/my_exception.h"
#include "tests/support/fresh_process.h"
#include "tests/support/pool_test_support.h"
#include "tests/support/report_text_printer.h"

namespace {

using pool_test::chunk;
using pool_test::free_chunks;
using pool_test::pool;

// 256 chunks of 4096 bytes fill a 1 MB region; their indices run from 0 to 255.
constexpr std::uint32_t chunks_per_region = 256;
// 64 * 256 = 16384, the free count of a pool with nothing handed out.
constexpr std::size_t all_chunks = 64 * chunks_per_region;

TEST(MemoryPool, StartsWith64RegionsOfCommittedChunksOnPageBoundaries) {
    pool_test::fresh_pool();
    MemoryManager& manager = pool();
    ASSERT_EQ(manager.regionByBase.size(), 64u);
    EXPECT_EQ(manager.regions.size(), 64u);
    EXPECT_EQ(free_chunks(), all_chunks);
    // The first region made serves first.
    EXPECT_EQ(manager.current, manager.regions.front());
    for (const auto& [base, block] : manager.regionByBase) {
        // A release that asks for 12 trailing zero bits lets every chunk through only if regions
        // start on such a boundary.
        EXPECT_EQ(base % 4096, 0u);
        // Committed at once: every chunk is writable without further calls.
        block->base[0] = std::byte{1};
        // With the first byte, this touches both ends of the region; an uncommitted end would
        // crash the test here.
        block->base[pool_region_size - 1] = std::byte{1};
    }
}

TEST(MemoryPool, ARegionHandsOutFromItsLastChunkAndAFreedChunkServesNext) {
    pool_test::fresh_pool();
    // Read before the first request, while it is certain to be the region that serves it.
    const MemoryPoolBlock* first = pool().current;
    void* a = pool_allocate_locked();
    void* b = pool_allocate_locked();
    EXPECT_EQ(a, chunk(first, 255));
    EXPECT_EQ(b, chunk(first, 254));
    EXPECT_TRUE(pool_free_locked(a));
    EXPECT_EQ(pool_allocate_locked(), a);
    // Freed in the order b, a, the two come out again as a, b: the last chunk freed is the first
    // served.
    EXPECT_TRUE(pool_free_locked(b));
    EXPECT_TRUE(pool_free_locked(a));
    EXPECT_EQ(pool_allocate_locked(), a);
    EXPECT_EQ(pool_allocate_locked(), b);
}

TEST(MemoryPool, AnExhaustedRegionHandsOverToTheNewestAndReturnsWhenAChunkComesBack) {
    pool_test::fresh_pool();
    MemoryManager& manager = pool();
    const MemoryPoolBlock* first = manager.current;
    const MemoryPoolBlock* newest = manager.regions.back();
    // Looked up while all 64 regions are on the stack; positions counted from the end shift as
    // regions leave and return.
    const MemoryPoolBlock* second_newest = manager.regions[manager.regions.size() - 2];

    std::vector<void*> from_first;
    // Exactly 256 requests drain the region, so the next one has to move on to another.
    for (std::uint32_t i = 0; i < chunks_per_region; ++i) from_first.push_back(pool_allocate_locked());
    for (std::uint32_t i = 0; i < chunks_per_region; ++i) EXPECT_EQ(from_first[i], chunk(first, 255 - i));
    // The region is gone as soon as its last chunk is out, without waiting for a request that
    // finds it empty.
    EXPECT_EQ(manager.regions.size(), 63u) << "an exhausted region leaves the stack";

    EXPECT_EQ(pool_allocate_locked(), chunk(newest, 255));
    // A chunk back in the exhausted region puts it on top of the stack again,
    // but the region being served goes on until it is exhausted.
    ASSERT_TRUE(pool_free_locked(chunk(first, 17)));
    EXPECT_EQ(manager.regions.back(), first);
    // The newest region has already given chunk 255, so 254 down to 0 remain. The counter is
    // unsigned and would wrap below 0, which is why the loop ends by a break and not by its
    // condition.
    for (std::uint32_t i = 254;; --i) {
        ASSERT_EQ(pool_allocate_locked(), chunk(newest, i));
        if (i == 0) break;
    }
    // The first region is on top with one free chunk, so it serves 17, is exhausted again, and the
    // request after it falls to the region below.
    EXPECT_EQ(pool_allocate_locked(), chunk(first, 17));
    EXPECT_EQ(pool_allocate_locked(), chunk(second_newest, 255));
}

TEST(MemoryPool, AllChunksOutMakesA65thRegion) {
    pool_test::fresh_pool();
    MemoryManager& manager = pool();
    // A set merges equal addresses, so its size reaches 16384 only if no chunk came twice.
    std::set<void*> handed_out;
    for (std::size_t i = 0; i < all_chunks; ++i) handed_out.insert(pool_allocate_locked());
    EXPECT_EQ(handed_out.size(), all_chunks) << "a chunk was handed out twice";
    // The stack holds only regions with a free chunk, while regionByBase goes on listing the
    // exhausted ones.
    EXPECT_TRUE(manager.regions.empty());
    ASSERT_EQ(manager.regionByBase.size(), 64u);

    void* next = pool_allocate_locked();
    ASSERT_EQ(manager.regionByBase.size(), 65u);
    EXPECT_EQ(handed_out.count(next), 0u);
    EXPECT_EQ(next, chunk(manager.current, 255));
    EXPECT_EQ(manager.regions.size(), 1u);

    // Every old region comes back once one of its chunks does.
    for (void* p : handed_out) ASSERT_TRUE(pool_free_locked(p));
    EXPECT_EQ(manager.regions.size(), 65u);
    // 65 * 256 - 1 = 16639: only the chunk in next is still out.
    EXPECT_EQ(free_chunks(), 65 * chunks_per_region - 1);
}

// The pages around the pool must never have been a pool's: a former pool's
// chunks are taken back too.
TEST(MemoryPool, OnlyAddressesInsideARegionAreTakenBack) {
    KV_IN_A_PROCESS_OF_ITS_OWN();
    pool_test::fresh_pool();
    MemoryManager& manager = pool();
    // The map is ordered by base address, so its two ends are the lowest and the highest region,
    // and the addresses just beyond them lie in no region.
    const std::uintptr_t lowest = manager.regionByBase.begin()->first;
    const std::uintptr_t highest = manager.regionByBase.rbegin()->first;
    void* heap_block = nullptr;
    // Aligned like a chunk, so alignment cannot give it away; only a look at the regions can
    // refuse it.
    ASSERT_EQ(posix_memalign(&heap_block, 4096, 4096), 0);

    struct case_row {
        const char* what;
        void* address;
    };
    const case_row outside[] = {
        {"the page below the lowest region", reinterpret_cast<void*>(lowest - 4096)},
        {"the first byte past the highest region", reinterpret_cast<void*>(highest + pool_region_size)},
        {"a page-aligned heap block", heap_block},
        {"null", nullptr},
    };
    const std::size_t free_before = free_chunks();
    for (const case_row& row : outside) EXPECT_FALSE(pool_free_locked(row.address)) << row.what;
    // A refused address must not have slipped onto a free list, where a later request would be
    // handed it.
    EXPECT_EQ(free_chunks(), free_before);
    EXPECT_EQ(manager.regions.size(), 64u);
    std::free(heap_block);

    void* handed_out = pool_allocate_locked();
    EXPECT_TRUE(pool_free_locked(handed_out));
    EXPECT_EQ(free_chunks(), free_before);
}

TEST(MemoryPool, ThreadsNeverShareAChunk) {
    pool_test::fresh_pool();
    constexpr int threads = 4;
    constexpr int rounds = 3000;
    std::atomic<int> clashes{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &clashes] {
            // Each thread has its own mark, 0x5EED0000 to 0x5EED0003, so a foreign write can be
            // told from its own.
            const std::uint64_t mark = 0x5EED0000u + t;
            std::vector<std::uint64_t*> held;
            for (int round = 0; round < rounds; ++round) {
                auto* p = static_cast<std::uint64_t*>(pool_allocate_locked());
                p[0] = mark;
                // The last 64-bit word of a chunk: 512 words of 8 bytes make 4096. Marking both
                // ends also catches chunks that overlap in part.
                p[511] = mark;
                held.push_back(p);
                // Keep a few chunks out so that regions run dry and come back.
                if (held.size() > 100 || round % 3 == 0) {
                    // The oldest goes first, so chunks stay out for many rounds. A thread keeps up
                    // to 100, and four threads together can hold about 400, more than one region's
                    // 256.
                    std::uint64_t* q = held.front();
                    held.erase(held.begin());
                    // Checked before the release: once the chunk is back, another thread may get
                    // it and rightly write its own mark.
                    if (q[0] != mark || q[511] != mark) ++clashes;
                    pool_free_locked(q);
                }
            }
            for (std::uint64_t* q : held) {
                if (q[0] != mark || q[511] != mark) ++clashes;
                pool_free_locked(q);
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(clashes.load(), 0);
    // Chunks lost or counted twice by racing releases would show here even if no mark was damaged.
    EXPECT_EQ(free_chunks(), all_chunks);
}

// The first field of statm is the whole virtual size in pages, the quantity RLIMIT_AS limits. An
// unreadable file gives 0.
std::size_t address_space_in_use() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A start without room for the 64 regions: a failure that names the pool, in
// the form the program reports, and no pool; with room again, a whole one.
TEST(MemoryPool, AStartWithoutRoomForItsRegionsFailsNamingThePool) {
    if (pool_test::pool_bypassed) GTEST_SKIP() << "the sanitizer's shadow memory cannot live under an address-space limit";
    // With no pool left, the start below has to reserve its regions under the limit.
    memory_manager_shutdown();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    // Room for small heap needs, not for a region.
    const rlimit tight{address_space_in_use() + 512 * 1024, saved.rlim_max};
    // Holds the failure until the limit is lifted, since the checks and their messages need memory
    // themselves.
    std::optional<myException> failure;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    try {
        memory_manager_init();
    } catch (const myException& caught) {
        failure = caught;
    }
    ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);

    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, 8);
    EXPECT_EQ(failure->message, "Memory pool: 64 regions of 1 MB could not be reserved: " +
                                    outside("Not enough memory resources are available to process this command."));
    // A failed start must leave no half-made pool behind, so that the next start begins afresh.
    EXPECT_EQ(g_memory_manager.load(), nullptr);
    memory_manager_init();
    ASSERT_NE(g_memory_manager.load(), nullptr);
    EXPECT_EQ(pool().regionByBase.size(), 64u);
}

TEST(MemoryPool, ARegionTheSystemRefusesIsBadAllocAndThePoolStaysUsable) {
    if (pool_test::pool_bypassed) GTEST_SKIP() << "the sanitizer's shadow memory cannot live under an address-space limit";
    pool_test::fresh_pool();
    std::vector<void*> handed_out;
    handed_out.reserve(all_chunks);
    // Leaves no free chunk, so any further pool request needs a new region.
    for (std::size_t i = 0; i < all_chunks; ++i) handed_out.push_back(pool_allocate_locked());

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    // Room for small heap needs, not for another 1 MB region.
    const rlimit tight{address_space_in_use() + 512 * 1024, saved.rlim_max};
    bool refused = false;
    bool refused_as_pool_request = false;
    // Starts as a non-null address, so the null expected later can only come from the nothrow new.
    void* nothrow_result = &refused;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    try {
        pool_allocate_locked();
    } catch (const std::bad_alloc&) {
        refused = true;
    }
    t_alloc_policy.pool_request = 12;
    try {
        mm_allocate(100);
    } catch (const std::bad_alloc&) {
        refused_as_pool_request = true;
    }
    const std::uint8_t request_after = t_alloc_policy.pool_request;
    // The request of 12 is still unspent, so this asks the pool too; the nothrow form turns the
    // refusal into null.
    nothrow_result = new (std::nothrow) char[100];
    // Cleared before the checks, whose own allocations would otherwise ask the pool.
    t_alloc_policy.pool_request = 0;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);

    EXPECT_TRUE(refused);
    EXPECT_TRUE(refused_as_pool_request);
    EXPECT_EQ(request_after, 12) << "a request that was not served consumes nothing";
    EXPECT_EQ(nothrow_result, nullptr);
    // The refused region left no entry; with the limit lifted, the same request makes the 65th.
    EXPECT_EQ(pool().regionByBase.size(), 64u);
    void* next = pool_allocate_locked();
    EXPECT_EQ(pool().regionByBase.size(), 65u);
    EXPECT_TRUE(pool_free_locked(next));
    EXPECT_TRUE(pool_free_locked(handed_out.front()));
}

TEST(MemoryPool, AfterTheTeardownRequestsGoToTheHeapAndFormerChunksAreIgnored) {
    pool_test::policy_reset_guard reset;
    pool_test::fresh_pool();
    void* former = pool_allocate_locked();
    std::memset(former, 0x11, 4096);
    memory_manager_shutdown();
    memory_manager_shutdown();  // a second teardown does nothing
    ASSERT_EQ(g_memory_manager.load(), nullptr);

    EXPECT_EQ(pool_allocate_locked(), nullptr);
    // True means the address has been dealt with, although there is no pool to take it in.
    EXPECT_TRUE(pool_free_locked(former)) << "a former chunk must never reach the heap";
    static_cast<char*>(former)[4095] = 1;  // still mapped

    // Without a pool the heap serves this request, and the one-shot setting is spent all the same.
    t_alloc_policy.pool_request = 12;
    void* late = mm_allocate(100);
    const std::uint8_t request_after = t_alloc_policy.pool_request;
    // Both releases ask for the pool: the former chunk is ignored, the late block reaches the
    // heap.
    t_alloc_policy.pool_free_min_zero_bits = 12;
    mm_free(former);
    mm_free(late);
    pool_test::reset_policy();
    EXPECT_NE(late, nullptr);
    EXPECT_EQ(request_after, 0);

    // A new pool does not take the old pool's chunks for its own.
    memory_manager_init();
    ASSERT_NE(g_memory_manager.load(), nullptr);
    const std::size_t free_before = free_chunks();
    // The address is still recognised, but the free count stays, so the new pool will never hand
    // it out.
    EXPECT_TRUE(pool_free_locked(former));
    EXPECT_EQ(free_chunks(), free_before);
}

// Static destructors and threads that outlive main may free a chunk after
// the teardown that memory_manager_init registered. The handler below runs
// then (it was registered before the pool); a crash or a wrong result there
// fails the test process.
void* g_chunk_for_exit = nullptr;

void free_and_allocate_after_teardown() {
    // Handlers run too late for a test assertion, so the exit code carries the result: 3 when the
    // pool still exists. _Exit leaves at once, without running further handlers.
    if (g_memory_manager.load() != nullptr) std::_Exit(3);
    t_alloc_policy.pool_free_min_zero_bits = 12;
    mm_free(g_chunk_for_exit);
    t_alloc_policy.pool_request = 12;
    void* late = mm_allocate(64);
    // Code 4: the heap failed to serve, or the former chunk was handed out again.
    if (late == nullptr || late == g_chunk_for_exit) std::_Exit(4);
    static_cast<char*>(late)[63] = 1;
    mm_free(late);
    pool_test::reset_policy();
}

// The body only prepares; the checks run while the process exits, so a failure shows in the exit
// code and not in this test's result.
TEST(MemoryPool, LateFreesAndRequestsAtExitAreSafe) {
    ASSERT_EQ(std::atexit(free_and_allocate_after_teardown), 0);
    pool_test::fresh_pool();
    g_chunk_for_exit = pool_allocate_locked();
    ASSERT_NE(g_chunk_for_exit, nullptr);
}

}  // namespace
