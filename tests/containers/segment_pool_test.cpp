// Segments and the program's allocator: which segments come from pool chunks
// and go back to them, and what the heap is asked for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "containers/segmented_list.h"
#include "runtime/memory_pool.h"
#include "runtime/mm_allocate.h"
#include "tests/containers/counting_elements.h"

namespace {

using linked_list::segment_alloc_policy;
using linked_list::segmented_linked_list_customsize;

#if defined(KV_SANITIZE)
constexpr bool pool_bypassed = true;
#else
constexpr bool pool_bypassed = false;
#endif

bool pool_owns(const void* p) {
    MemoryManager* manager = g_memory_manager.load();
    if (manager == nullptr) return false;
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    for (const auto& [base, block] : manager->regionByBase) {
        if (address - base < manager->regionSize) return true;
    }
    return false;
}

struct heap_request {
    std::size_t size;
    std::size_t alignment;
};

std::vector<heap_request>& heap_requests() {
    static std::vector<heap_request> requests;
    return requests;
}

void* recording_allocate(std::size_t size, std::size_t alignment) {
    // The record itself must not reach the hooks while they are installed.
    if (heap_requests().size() < heap_requests().capacity()) heap_requests().push_back({size, alignment});
    void* p = nullptr;
    return posix_memalign(&p, alignment < sizeof(void*) ? sizeof(void*) : alignment, size == 0 ? 1 : size) == 0
               ? p
               : nullptr;
}

void recording_release(void* p) { std::free(p); }

const runtime_heap_hooks recording_hooks{recording_allocate, recording_release};

// Records what the heap is asked for while it lives.
class heap_recorder {
public:
    heap_recorder() {
        heap_requests().clear();
        heap_requests().reserve(64);
        set_runtime_heap_hooks_for_tests(&recording_hooks);
    }
    ~heap_recorder() { set_runtime_heap_hooks_for_tests(nullptr); }
    heap_recorder(const heap_recorder&) = delete;
    heap_recorder& operator=(const heap_recorder&) = delete;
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
