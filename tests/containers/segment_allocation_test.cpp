/*
 * Checks how segmented lists obtain memory for their segments: alignment of slots and links, use
 * of the allocation policy, recovery from a throwing constructor, and which lists qualify for pool
 * chunks. The policy reached through segment_alloc_policy() is shared state that outlives a single
 * list. The tests therefore set its fields, run list operations, compare the fields afterwards and
 * put the defaults back by hand. A test that left a changed alignment or request behind would
 * alter the allocations of the tests after it.
 */
#include "containers/segment_allocation.h"

#include <cstdint>
#include <stdexcept>

#include <gtest/gtest.h>

#include "containers/segmented_list.h"
#include "runtime/thread_alloc_policy.h"
#include "tests/containers/counting_elements.h"

namespace {

using linked_list::segmented_linked_list_customsize;

bool aligned(const void* p, std::uintptr_t a) { return reinterpret_cast<std::uintptr_t>(p) % a == 0; }

// Four floats with no alignment of their own, held by a 16-aligned layout.
struct quad {
    // The struct is 16 bytes long, so once slot 0 lies on a 16-byte boundary the following slots
    // do too.
    float lanes[4];
};

}  // namespace

// A specialisation has to be declared in a namespace that encloses the template, so the unnamed
// namespace is closed around it. It must also come before the first use of a list of quad, which
// would otherwise instantiate the primary template.
template <>
struct linked_list::list_traits<quad>
    : linked_list::list_traits_base<quad, linked_list::segment_layout{5, 16, linked_list::segment_kind::ordinary}> {};

namespace {

// Grows the list to n elements and then walks the chain from first to last, so segments added
// later are checked like the first one.
template <class List>
void expect_sixteen_aligned_slots(List& list, std::int32_t n) {
    list.grow_to(n);
    for (auto* s = list.first; s != nullptr; s = s->next) {
        EXPECT_TRUE(aligned(s, 16));
        EXPECT_TRUE(aligned(&s->prev, 16)) << "the links start on a 16-byte boundary";
        // Runs to capacity and not to the segment's count, because slots without an element are
        // constructed as well and need the same alignment.
        for (std::int32_t i = 0; i < List::capacity; ++i) ASSERT_TRUE(aligned(s->slot(i), 16)) << i;
    }
    list.clear();
}

TEST(SegmentAllocation, SixteenAlignedLayoutsAlignEverySlot) {
    segmented_linked_list_customsize<list_tests::wide> wide;
    expect_sixteen_aligned_slots(wide, 10);
    segmented_linked_list_customsize<quad> quads;
    expect_sixteen_aligned_slots(quads, 11);
}

// A snapshot of the policy fields that are compared after each list operation. The initialisers in
// read_policy, default_policy and the case table are positional, so the order of these members
// must match them.
struct policy_fields {
    std::uint8_t pool_request;
    std::uint8_t pool_free_min_zero_bits;
    std::uint32_t alignment;
    std::uint8_t keep_pool_request;
    std::uint8_t keep_alignment;
    std::int8_t level;
};

policy_fields read_policy() {
    const thread_alloc_policy& p = linked_list::segment_alloc_policy();
    return {p.pool_request, p.pool_free_min_zero_bits, p.alignment, p.keep_pool_request, p.keep_alignment, p.level};
}

// Copies the fields one by one and leaves lock_depth alone, which the checks below follow
// separately.
void write_policy(const policy_fields& f) {
    thread_alloc_policy& p = linked_list::segment_alloc_policy();
    p.pool_request = f.pool_request;
    p.pool_free_min_zero_bits = f.pool_free_min_zero_bits;
    p.alignment = f.alignment;
    p.keep_pool_request = f.keep_pool_request;
    p.keep_alignment = f.keep_alignment;
    p.level = f.level;
}

const policy_fields default_policy{0, 0, 4, 0, 0, 0};

// The list's operations leave the policy as they found it, except that
// pool_request is 0 after a segment was added and pool_free_min_zero_bits 0
// after one was removed.
template <class List>
void expect_policy_kept(const char* list_name) {
    struct Case {
        const char* name;
        policy_fields before;
    };
    const Case cases[] = {
        {"defaults", default_policy},
        {"alignment 16, one-shot", {0, 0, 16, 0, 0, 0}},
        {"alignment 16 kept, as during a load", {0, 0, 16, 0, 1, 0}},
        {"pool requested and kept, level 12", {12, 12, 4, 1, 0, 12}},
    };
    // What an operation does to the chain decides which one-shot field it uses up: adds clears
    // pool_request, removes clears pool_free_min_zero_bits, none clears neither.
    enum effect { none, adds, removes };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << list_name << ", " << c.name);
        List list;
        list_tests::reset_counts();
        // A non-zero marker: an operation that reset or rebalanced the lock depth would show up as
        // something other than 2.
        linked_list::segment_alloc_policy().lock_depth[3] = 2;

        const auto check = [&](const char* operation, effect e) {
            const policy_fields after = read_policy();
            // An addition leaves 0 here even when keep_pool_request is set, as in the level 12
            // case, where 12 becomes 0.
            EXPECT_EQ(after.pool_request, e == adds ? 0 : c.before.pool_request) << operation;
            EXPECT_EQ(after.pool_free_min_zero_bits, e == removes ? 0 : c.before.pool_free_min_zero_bits) << operation;
            EXPECT_EQ(after.alignment, c.before.alignment) << operation;
            EXPECT_EQ(after.keep_pool_request, c.before.keep_pool_request) << operation;
            EXPECT_EQ(after.keep_alignment, c.before.keep_alignment) << operation;
            EXPECT_EQ(after.level, c.before.level) << operation;
            EXPECT_EQ(linked_list::segment_alloc_policy().lock_depth[3], 2) << operation;
            // Puts the used-up field back, so the next operation starts from the same policy.
            // Without this the level 12 case would enter the following step with pool_request
            // already 0.
            write_policy(c.before);
        };
        write_policy(c.before);
        list.emplace_back();
        check("emplace_back of the first element", adds);
        // Gives two full segments and a third with a single element, which lets the next pop_back
        // empty and release a segment.
        list.grow_to(2 * List::capacity + 1);
        check("grow_to", adds);
        list.pop_back(true, true);
        check("pop_back that releases a segment", removes);
        // The tail is a full segment now, so removing one element and adding it again stays inside
        // it, even with the release flag set.
        list.pop_back(true, true);
        list.emplace_back();
        check("pop_back and emplace_back within a segment", none);
        list.segment_push_back();
        check("segment_push_back", adds);
        // Allocation happens in new_segment and linking in link_segment; together they must affect
        // the policy like segment_push_back.
        list.link_segment(list.new_segment());
        check("new_segment and link_segment", adds);
        list.remove_segment(-1);
        check("remove_segment", removes);
        list.clear();
        check("clear", removes);
        // The policy and the lock depth outlive the list, so they are reset before the next case.
        write_policy(default_policy);
        linked_list::segment_alloc_policy().lock_depth[3] = 0;
    }
}

TEST(SegmentAllocation, OperationsLeaveThePolicyAsTheyFoundIt) {
    expect_policy_kept<segmented_linked_list_customsize<list_tests::counted>>("4-aligned");
    expect_policy_kept<segmented_linked_list_customsize<list_tests::wide>>("16-aligned");
    expect_policy_kept<segmented_linked_list_customsize<list_tests::small_assoc>>("owner segments");
}

TEST(SegmentAllocation, FailingSlotConstructionLeavesTheListUnchanged) {
    using fragile_list = segmented_linked_list_customsize<list_tests::fragile>;
    list_tests::reset_counts();
    fragile_list list;
    // Alignment 16 with its keep flag and the marker 5 are values an early exit could lose; they
    // are compared after the exception.
    linked_list::segment_alloc_policy().alignment = 16;
    linked_list::segment_alloc_policy().keep_alignment = 1;
    linked_list::segment_alloc_policy().pool_free_min_zero_bits = 5;

    // The countdown is the number of slot constructions that still succeed: 2 lets two slots be
    // built and the third throws, 0 fails the next one and -1 turns failure off.
    list_tests::fragile_countdown() = 2;
    EXPECT_THROW(list.emplace_back(), std::runtime_error);
    // Still 5: giving back the memory of the failed segment must not use up the caller's value.
    EXPECT_EQ(linked_list::segment_alloc_policy().pool_free_min_zero_bits, 5);
    linked_list::segment_alloc_policy().pool_free_min_zero_bits = 0;
    EXPECT_EQ(list.segment_count, 0);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list_tests::counts().constructed, 2);
    EXPECT_EQ(list_tests::counts().destroyed, 2) << "the slots built before the failure are destroyed";
    EXPECT_EQ(linked_list::segment_alloc_policy().alignment, 16u);
    EXPECT_EQ(linked_list::segment_alloc_policy().pool_request, 0);

    list_tests::fragile_countdown() = -1;
    // Fills the segment exactly, so the following push_back has to build a second one and fails at
    // its first slot.
    list.grow_to(fragile_list::capacity);
    list_tests::fragile_countdown() = 0;
    EXPECT_THROW(list.push_back({5}), std::runtime_error);
    EXPECT_EQ(list.segment_count, 1);
    EXPECT_EQ(list.size(), fragile_list::capacity);
    // A half-built segment must not be reachable from the old tail.
    EXPECT_EQ(list.last->next, nullptr);

    list_tests::fragile_countdown() = -1;
    list.clear();
    // The totals include the two slots built and destroyed in the first failed attempt.
    EXPECT_EQ(list_tests::counts().destroyed, list_tests::counts().constructed);
    linked_list::segment_alloc_policy().alignment = 4;
    linked_list::segment_alloc_policy().keep_alignment = 0;
}

TEST(SegmentAllocation, PointerItemSegmentsKeepTheirCapacityOutsideThePool) {
    using pointer_list = linked_list::segmented_linked_list_customsize__with_container_obj_ptr__base1<list_tests::pointer_item>;
    // 1020 * 8 is 8160 bytes before the trailer, against a chunk of 4096.
    static_assert(pointer_list::capacity == 1020);
    // 1020 eight-byte pointers and the trailer are more than one chunk.
    EXPECT_FALSE(pointer_list::pool_segments());
    EXPECT_TRUE(segmented_linked_list_customsize<list_tests::small_assoc>::pool_segments());
    using chunk_list = segmented_linked_list_customsize<list_tests::chunk_assoc>;
    static_assert(sizeof(chunk_list::segment_type) == 4096);
    EXPECT_TRUE(chunk_list::pool_segments()) << "a segment of exactly one chunk fits it";
    // An ordinary layout does not take its segments from the pool, whatever their size.
    EXPECT_FALSE(segmented_linked_list_customsize<list_tests::counted>::pool_segments());

    pointer_list items;
    int target = 0;
    // Fills the first segment to its last slot, so the element pushed next gets index 1020 and
    // lands in slot 0 of a second segment.
    items.grow_to(1020);
    EXPECT_EQ(items.segment_count, 1);
    EXPECT_EQ(items.at(1019)->target, nullptr) << "slots start value-initialised";
    items.push_back({&target});
    EXPECT_EQ(items.segment_count, 2);
    EXPECT_EQ(items.at(1020)->target, &target);
    EXPECT_EQ(items.last->owner, &items);
    EXPECT_EQ(linked_list::segment_alloc_policy().pool_request, 0);
    items.clear();
    EXPECT_EQ(linked_list::segment_alloc_policy().pool_free_min_zero_bits, 0);
}

}  // namespace
