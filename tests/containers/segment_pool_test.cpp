// Segments and the program's allocator: which segments come from pool chunks
// and go back to them, and what the heap is asked for.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "containers/segmented_list.h"
#include "runtime/memory_pool.h"
#include "tests/containers/counting_elements.h"
#include "tests/support/heap_watch.h"
#include "tests/support/pool_test_support.h"

namespace {

using linked_list::segment_alloc_policy;
using linked_list::segmented_linked_list_customsize;

using pool_test::pool_bypassed;
using pool_test::pool_owns;

struct heap_request {
    std::size_t size;
    std::size_t alignment;
};

std::vector<heap_request>& heap_requests() {
    static std::vector<heap_request> requests;
    return requests;
}

struct request_log {
    static bool requested(std::size_t size, std::size_t alignment) {
        // The record itself must not reach the heap while it is watched.
        if (heap_requests().size() < heap_requests().capacity()) heap_requests().push_back({size, alignment});
        return true;
    }
};

// Records what the heap is asked for while it lives.
class heap_recorder {
public:
    heap_recorder() {
        heap_requests().clear();
        heap_requests().reserve(64);
        watch_.emplace();
    }

private:
    std::optional<test_support::heap_watch<request_log>> watch_;
};

TEST(SegmentPool, OwnerSegmentsArePoolChunksAndGoBack) {
    if (pool_bypassed) GTEST_SKIP() << "the sanitizer build serves pool requests from the heap";
    memory_manager_init();
    using assoc_list = segmented_linked_list_customsize<list_tests::small_assoc>;
    assoc_list items;
    items.grow_to(assoc_list::capacity + 1);
    ASSERT_EQ(items.segment_count, 2);
    void* const first = items.first;
    void* const second = items.last;
    for (void* s : {first, second}) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s) % 4096, 0u);
        EXPECT_TRUE(pool_owns(s));
    }
    EXPECT_EQ(segment_alloc_policy().pool_request, 0);

    // A chunk that comes back is the next one its region hands out.
    items.pop_back(false, true);
    EXPECT_EQ(segment_alloc_policy().pool_free_min_zero_bits, 0);
    void* again = pool_allocate_locked();
    EXPECT_EQ(again, second) << "the released segment did not go back to the pool";
    EXPECT_TRUE(pool_free_locked(again));

    items.clear();
    again = pool_allocate_locked();
    EXPECT_EQ(again, first);
    EXPECT_TRUE(pool_free_locked(again));
}

TEST(SegmentPool, OrdinarySegmentsNeverComeFromThePool) {
    memory_manager_init();
    // A pool request of the caller (as during a load) is not served to an
    // ordinary list, even one whose segment would fit a chunk.
    thread_alloc_policy& policy = segment_alloc_policy();
    policy.pool_request = 12;
    policy.keep_pool_request = 1;
    segmented_linked_list_customsize<list_tests::counted> small;
    small.emplace_back();
    EXPECT_FALSE(pool_owns(small.first));
    EXPECT_EQ(policy.pool_request, 0);
    policy.keep_pool_request = 0;
    small.clear();

    // Nor are the pointer-item segments, which are larger than a chunk.
    linked_list::segmented_linked_list_customsize__with_container_obj_ptr__base1<list_tests::pointer_item> pointers;
    pointers.emplace_back();
    EXPECT_FALSE(pool_owns(pointers.first));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pointers.first) % alignof(void*), 0u);
    pointers.clear();
}

TEST(SegmentPool, TheHeapIsAskedForTheSegmentWithTheLayoutsAlignment) {
    memory_manager_init();
    struct Case {
        const char* name;
        std::uint32_t caller_alignment;
        std::size_t expected_alignment;
    };
    const Case cases[] = {
        // A 4-aligned layout asks for 4, raised to what the links need; the
        // caller's 16 is not used for it and is back afterwards.
        {"4-aligned, caller at 4", 4, alignof(void*)},
        {"4-aligned, caller at 16", 16, alignof(void*)},
    };
    using counted_list = segmented_linked_list_customsize<list_tests::counted>;
    using wide_list = segmented_linked_list_customsize<list_tests::wide>;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        counted_list list;
        list_tests::reset_counts();
        {
            heap_recorder recorder;
            segment_alloc_policy().alignment = c.caller_alignment;
            list.emplace_back();
            EXPECT_EQ(segment_alloc_policy().alignment, c.caller_alignment);
            list.clear();
        }
        segment_alloc_policy().alignment = 4;
        ASSERT_EQ(heap_requests().size(), 1u);
        EXPECT_EQ(heap_requests()[0].size, sizeof(counted_list::segment_type));
        EXPECT_EQ(heap_requests()[0].alignment, c.expected_alignment);
    }
    wide_list wide;
    {
        heap_recorder recorder;
        wide.emplace_back();
        wide.clear();
    }
    ASSERT_EQ(heap_requests().size(), 1u);
    EXPECT_EQ(heap_requests()[0].size, sizeof(wide_list::segment_type));
    EXPECT_EQ(heap_requests()[0].alignment, 16u);
    EXPECT_EQ(segment_alloc_policy().alignment, 4u);
}

}  // namespace
