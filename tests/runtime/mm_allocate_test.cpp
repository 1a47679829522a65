/*
 * Checks how the policy in t_alloc_policy steers mm_allocate and mm_free between pool and heap,
 * and what a refused heap request falls back to. Tables give a policy and a request; the tests
 * make the request, note the block's origin and the policy left over, then compare. A heap_watch
 * below the allocator records releases or refuses attempts while it is in scope. The policy would
 * also govern allocations made by the checks, so it is reset first. Where the sanitizer build
 * bypasses the pool, expectations change to the heap or the test is skipped.
 */
#include "runtime/mm_allocate.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/heap_watch.h"
#include "tests/support/pool_test_support.h"

namespace {

using pool_test::pool_bypassed;
using pool_test::pool_owns;

// Null passes for any alignment, as 0 % n is 0, so this alone does not show that a block was
// served.
bool aligned_to(const void* p, std::size_t alignment) {
    return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

enum class source { pool, heap };

struct policy_case {
    const char* what;
    // The policy before the request.
    std::uint8_t pool_request;
    // With 0 the pool request is one-shot: the request it serves sets it back to 0. With 1 it
    // stays at 12.
    std::uint8_t keep_pool_request;
    std::uint32_t alignment;
    // With 0 the alignment falls back to the default of 4 after a heap request has used it; with 1
    // it stays.
    std::uint8_t keep_alignment;
    // The request: size, and the alignment an aligned operator new asks for
    // (1: a plain request).
    std::size_t size;
    std::size_t asked_alignment;
    // Where the block comes from, how it is aligned at least (a chunk lies on
    // 4096 bytes; this is what a heap block standing in for it must have),
    // and the policy afterwards.
    source from;
    std::size_t min_alignment;
    std::uint8_t pool_request_after;
    std::uint32_t alignment_after;
};

// A one-shot setting is spent only by the side that used it. In "too large for the pool, aligned
// to 16", 5000 bytes exceed a chunk's 4096, so the heap serves them: the alignment drops to 4 and
// the pool request stays 12. When the pool serves, the request is spent and the alignment of 16
// remains. Of the policy's alignment and the one asked for, the larger counts: 16 against 8 gives
// 16.
const policy_case policy_cases[] = {
    {"default policy", 0, 0, 4, 0, 100, 1, source::heap, 4, 0, 4},
    {"one-shot pool request", 12, 0, 4, 0, 100, 1, source::pool, 16, 0, 4},
    {"kept pool request", 12, 1, 4, 0, 100, 1, source::pool, 16, 12, 4},
    {"pool request of exactly a chunk", 12, 0, 4, 0, 4096, 1, source::pool, 16, 0, 4},
    {"pool request of nothing still gets a chunk", 12, 0, 4, 0, 0, 1, source::pool, 16, 0, 4},
    {"pool request too large for a chunk", 12, 0, 4, 0, 4097, 1, source::heap, 4, 12, 4},
    {"pool request of 5000 bytes", 12, 0, 4, 0, 5000, 1, source::heap, 4, 12, 4},
    {"a pool request leaves the alignment alone", 12, 0, 16, 0, 100, 1, source::pool, 16, 0, 16},
    {"one-shot alignment 16", 0, 0, 16, 0, 100, 1, source::heap, 16, 0, 4},
    {"kept alignment 16", 0, 0, 16, 1, 100, 1, source::heap, 16, 0, 16},
    {"too large for the pool, aligned to 16", 12, 0, 16, 0, 5000, 1, source::heap, 16, 12, 4},
    {"aligned operator new asks for 64", 0, 0, 4, 0, 100, 64, source::heap, 64, 0, 4},
    {"aligned operator new, policy asks for more", 0, 0, 16, 0, 100, 8, source::heap, 16, 0, 4},
    {"a chunk serves alignments up to 4096", 12, 0, 4, 0, 100, 4096, source::pool, 4096, 0, 4},
    {"a chunk cannot serve 8192", 12, 0, 4, 0, 100, 8192, source::heap, 8192, 12, 4},
};

TEST(MmAllocate, ThePolicyDecidesWhereABlockComesFromAndWhatRemainsOfIt) {
    pool_test::fresh_pool();
    for (const policy_case& row : policy_cases) {
        SCOPED_TRACE(row.what);
        pool_test::policy_reset_guard reset;
        thread_alloc_policy& policy = t_alloc_policy;
        policy.pool_request = row.pool_request;
        policy.keep_pool_request = row.keep_pool_request;
        policy.alignment = row.alignment;
        policy.keep_alignment = row.keep_alignment;
        void* p = row.asked_alignment == 1 ? mm_allocate(row.size) : mm_allocate_aligned(row.size, row.asked_alignment);
        // Both leftovers are copied before the reset below wipes them.
        const std::uint8_t request_after = policy.pool_request;
        const std::uint32_t alignment_after = policy.alignment;
        // Reset before the first check, since whatever a check allocates would follow the row's
        // policy.
        pool_test::reset_policy();

        // The sanitizer build serves pool requests from the heap; the policy
        // changes the same way.
        const source expected = pool_bypassed ? source::heap : row.from;
        EXPECT_EQ(pool_owns(p) ? source::pool : source::heap, expected);
        EXPECT_TRUE(aligned_to(p, row.min_alignment));
        if (expected == source::pool) {
            EXPECT_TRUE(aligned_to(p, 4096));
        }
        EXPECT_EQ(request_after, row.pool_request_after);
        EXPECT_EQ(alignment_after, row.alignment_after);
        // The last byte asked for must be writable; a request of nothing has none.
        if (row.size > 0) static_cast<char*>(p)[row.size - 1] = 1;

        // Asked for heap blocks as well: those must find their way to the heap though the release
        // names the pool.
        t_alloc_policy.pool_free_min_zero_bits = 12;
        mm_free(p);
        t_alloc_policy.pool_free_min_zero_bits = 0;
    }
    // 64 * 256 = 16384 free chunks again after all rows, so each chunk a row took has been
    // returned.
    EXPECT_EQ(pool_test::free_chunks(), 64u * 256) << "a chunk did not come back";
}

// The heap under mm_allocate and mm_free, recording what reaches it.
std::vector<void*> g_heap_released;

// The watch calls this for a block released to the heap, so a block missing from the list went
// elsewhere.
struct release_log {
    static void released(void* p) { g_heap_released.push_back(p); }
};
using recording_heap = test_support::heap_watch<release_log>;

TEST(MmAllocate, HeapBlocksGoBackToTheHeapWhateverTheirAddress) {
    pool_test::fresh_pool();
    // Room in advance, because recording happens inside a heap release, where a growing vector
    // would call the allocator again.
    g_heap_released.reserve(16);
    const std::size_t free_before = pool_test::free_chunks();
    struct case_row {
        const char* what;
        std::size_t alignment;
        std::uint8_t free_bits;
    };
    // Addresses with 12 and 13 trailing zero bits pass the test that keeps
    // everything else away from the pool: the pool must still refuse them.
    const case_row rows[] = {
        {"16-byte aligned, default policy", 16, 0},
        {"16-byte aligned, pool release asked", 16, 12},
        {"on a 4096-byte boundary, pool release asked", 4096, 12},
        {"on an 8192-byte boundary, pool release asked", 8192, 12},
    };
    for (const case_row& row : rows) {
        SCOPED_TRACE(row.what);
        void* p = nullptr;
        {
            // Lives only in this block, so that memory released by the checks is not recorded.
            const recording_heap heap;
            // Emptying keeps the reserved room, so recording still does not allocate.
            g_heap_released.clear();
            p = mm_allocate_aligned(4096, row.alignment);
            t_alloc_policy.pool_free_min_zero_bits = row.free_bits;
            mm_free(p);
            t_alloc_policy.pool_free_min_zero_bits = 0;
        }
        // None would mean the pool kept the block, two that it was released twice.
        ASSERT_EQ(g_heap_released.size(), 1u);
        EXPECT_EQ(g_heap_released[0], p);
    }
    EXPECT_EQ(pool_test::free_chunks(), free_before);

    // Null is nothing to the pool, whatever the policy.
    for (std::uint8_t free_bits : {0, 1, 12}) {
        t_alloc_policy.pool_free_min_zero_bits = free_bits;
        // All bits of null are zero, so it passes any test of trailing zero bits and needs to be
        // turned away otherwise.
        mm_free(nullptr);
        t_alloc_policy.pool_free_min_zero_bits = 0;
    }
    EXPECT_EQ(pool_test::free_chunks(), free_before);
}

TEST(MmAllocate, AChunkGoesBackToThePoolOnlyWhenTheReleaseAsksForIt) {
    if (pool_bypassed) GTEST_SKIP() << "the sanitizer build serves pool requests from the heap";
    pool_test::fresh_pool();
    t_alloc_policy.pool_request = 12;
    void* p = mm_allocate(64);
    t_alloc_policy.pool_request = 0;
    ASSERT_TRUE(pool_owns(p));
    // Counted with the chunk already out, so its return shows as one more.
    const std::size_t free_before = pool_test::free_chunks();
    // 1 to 12 trailing zero bits asked: every chunk start qualifies.
    t_alloc_policy.pool_free_min_zero_bits = 1;
    mm_free(p);
    t_alloc_policy.pool_free_min_zero_bits = 0;
    EXPECT_EQ(pool_test::free_chunks(), free_before + 1);
}

TEST(MmAllocateDeathTest, TheSanitizerBuildSeesAnOverrunOfAPoolRequest) {
    if (!pool_bypassed) GTEST_SKIP() << "only the sanitizer build checks the blocks of pool requests";
    // With a pool in place, it is the sanitizer build, not the lack of a pool, that sends this
    // request to the heap.
    memory_manager_init();
    t_alloc_policy.pool_request = 12;
    // Volatile keeps the compiler from dropping writes to memory that is never read.
    auto* p = static_cast<volatile char*>(mm_allocate(100));
    t_alloc_policy.pool_request = 0;
    p[99] = 1;
    // Byte 99 is the last one asked for and passes; byte 100 must be caught although a real chunk
    // would have room for it. The write happens in a child process, so the block is still intact
    // to be freed here.
    EXPECT_DEATH(p[100] = 1, "heap-buffer-overflow");
    mm_free(const_cast<char*>(p));
}

// A heap that refuses the first `refusals` attempts, recording each.
int g_refusals = 0;
// Counted from 1 in requested(), and zeroed by a test before it installs the watch.
int g_attempts = 0;
std::vector<std::size_t> g_attempt_alignments;

struct refusals {
    static bool requested(std::size_t, std::size_t alignment) {
        ++g_attempts;
        g_attempt_alignments.push_back(alignment);
        // False refuses the attempt. With g_refusals at 1, attempt 1 is refused (1 > 1 fails) and
        // attempt 2 is served.
        return g_attempts > g_refusals;
    }
};

enum class outcome { heap, pool, bad_alloc };

struct refusal_case {
    const char* what;
    int refusals;
    std::size_t size;
    bool with_pool;
    outcome expected;
    int attempts;
};

// Beyond the 100 attempts a request gets, so the heap never gives in.
constexpr int always = 1000;

// The heap is tried up to 100 times. Only then may a chunk stand in, if a pool exists and the size
// is at most 4096; otherwise the request ends in bad_alloc.
const refusal_case refusal_cases[] = {
    {"refused once, served at once by the second attempt", 1, 100, true, outcome::heap, 2},
    {"refused 99 times, served by the last attempt", 99, 5000, true, outcome::heap, 100},
    {"refused for good, small: a chunk", always, 100, true, pool_bypassed ? outcome::bad_alloc : outcome::pool, 100},
    {"refused for good, a chunk's size: a chunk", always, 4096, true,
     pool_bypassed ? outcome::bad_alloc : outcome::pool, 100},
    {"refused for good, too large for a chunk", always, 4097, true, outcome::bad_alloc, 100},
    {"refused for good, small, but no pool", always, 100, false, outcome::bad_alloc, 100},
};

TEST(MmAllocate, ARefusedRequestIsTriedAgainThenServedByThePoolOrBadAlloc) {
    for (const refusal_case& row : refusal_cases) {
        SCOPED_TRACE(row.what);
        if (row.with_pool) {
            memory_manager_init();
        } else {
            memory_manager_shutdown();
        }
        g_refusals = row.refusals;
        g_attempts = 0;
        g_attempt_alignments.clear();
        // Reserved because requested() appends from inside an allocation and must not start
        // another one by growing the vector.
        g_attempt_alignments.reserve(mm_heap_attempts + 1);
        // Stands unless a block arrives, which is why the catch below has nothing to do.
        outcome result = outcome::bad_alloc;
        void* p = nullptr;
        // Differs from the default of 4, so the recorded attempts show whether the policy's
        // alignment reached each of them.
        t_alloc_policy.alignment = 16;
        try {
            // Gone at the end of the try block, before the checks need a heap that serves.
            const test_support::heap_watch<refusals> heap;
            p = mm_allocate(row.size);
            result = pool_owns(p) ? outcome::pool : outcome::heap;
        } catch (const std::bad_alloc&) {
        }
        const std::uint32_t alignment_after = t_alloc_policy.alignment;
        pool_test::reset_policy();

        EXPECT_EQ(result, row.expected);
        EXPECT_EQ(g_attempts, row.attempts);
        EXPECT_EQ(alignment_after, 4u) << "the one-shot alignment is spent, served or not";
        // Spending the one-shot alignment must not weaken the retries: the last attempt asks for
        // 16 as the first does.
        for (std::size_t alignment : g_attempt_alignments) EXPECT_EQ(alignment, 16u);
        // Rows that end in bad_alloc have nothing to release. Asking for the pool suits both other
        // outcomes, as a heap block still goes to the heap.
        if (p != nullptr) {
            t_alloc_policy.pool_free_min_zero_bits = 12;
            mm_free(p);
            t_alloc_policy.pool_free_min_zero_bits = 0;
        }
    }
}

// A chunk that stood in for a refused heap block reaches a requester that
// knows nothing of the pool (a string, a report's text) and releases it as a
// heap block: it goes back to the pool, never to the heap, which would abort
// on an address it never gave out.
TEST(MmAllocate, AChunkThatStoodInForARefusedHeapBlockGoesBackToThePoolByAPlainRelease) {
    if (pool_bypassed) GTEST_SKIP() << "the sanitizer build serves no request from the pool";
    pool_test::fresh_pool();
    g_refusals = always;
    g_attempts = 0;
    g_attempt_alignments.clear();
    g_attempt_alignments.reserve(mm_heap_attempts + 1);
    void* p = nullptr;
    {
        const test_support::heap_watch<refusals> heap;
        p = mm_allocate(100);
    }
    // Back to the default policy, that of a requester unaware of the pool.
    pool_test::reset_policy();
    ASSERT_TRUE(pool_owns(p));
    const std::size_t free_before = pool_test::free_chunks();
    // Makes sure the release below does not ask for the pool, so the chunk has to be recognised
    // without that hint.
    ASSERT_EQ(t_alloc_policy.pool_free_min_zero_bits, 0);
    mm_free(p);
    EXPECT_EQ(pool_test::free_chunks(), free_before + 1);
}

}  // namespace
