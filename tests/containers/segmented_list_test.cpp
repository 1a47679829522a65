/*
 * Exercises the segmented list through its public header fields, its links and its element
 * operations. Elements are appended into segments of fixed capacity, an index is split into a
 * segment number and a slot, and get_segment caches the segment it found last. The counting
 * element type records slot construction, destruction and the separate release step, which lets
 * the tests tell removing an element from freeing its segment. Those counters are shared, so they
 * are reset before a part that compares them. Later tests cover nested lists, number elements and
 * segments that record their owner.
 */
#include "containers/segmented_list.h"

#include <cfloat>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/containers/counting_elements.h"

namespace {

using linked_list::plain_item;
using linked_list::segmented_linked_list_customsize;
using list_tests::cap;
using list_tests::counted;
using list_tests::counted_list;
using list_tests::counts;

// Supplies an empty counted list and counters at zero. TearDown frees the segments without running
// the release step on the elements still present.
class SegmentedList : public ::testing::Test {
protected:
    void SetUp() override { list_tests::reset_counts(); }
    void TearDown() override { list.clear(false); }

    void append_values(std::int32_t n) {
        // Value and index word both equal the position, so a misplaced element shows up in its
        // value and find can be given the exact bytes.
        for (std::int32_t i = 0; i < n; ++i) list.push_back(counted{i, i});
    }
    std::vector<std::int32_t> values() {
        // Reads through at(), so the segment cache moves while the values are collected.
        std::vector<std::int32_t> v;
        for (std::int32_t i = 0; i < list.size(); ++i) v.push_back(list.at(i)->value);
        return v;
    }
    // The chain's links agree with the header in both directions.
    void expect_consistent_chain() {
        // Walks forward with prev trailing one step behind, so each back link is compared with the
        // segment just left. For an empty list the loop does not run and prev stays null, which
        // must equal last.
        std::int32_t forward = 0;
        const counted_list::segment_type* prev = nullptr;
        for (auto* s = list.first; s != nullptr; prev = s, s = s->next) {
            EXPECT_EQ(s->prev, prev);
            if (s->next != nullptr) {
                // Finding element i as segment i / cap, slot i % cap works only if the segments
                // before the last are full.
                EXPECT_EQ(s->count, cap) << "a segment before the last one is not full";
            }
            ++forward;
        }
        EXPECT_EQ(forward, list.segment_count);
        EXPECT_EQ(prev, list.last);
    }
    // Slots are constructed and destroyed a whole segment at a time, so the difference divided by
    // cap gives the segments alive. Segments not yet linked, or held by another counted list, are
    // included.
    int live_segments() const { return (counts().constructed - counts().destroyed) / cap; }

    counted_list list;
};

TEST_F(SegmentedList, EmptyListAnswersWithoutSegments) {
    EXPECT_EQ(list.size(), 0);
    EXPECT_EQ(list.last_index(), -1);
    EXPECT_TRUE(list.empty());
    // Without a segment there is no tail that could be empty, so this is false although empty() is
    // true.
    EXPECT_FALSE(list.tail_empty());
    EXPECT_EQ(list.at(0), nullptr);
    EXPECT_EQ(list.back(), nullptr);
    EXPECT_EQ(list.find(counted{0, -1}), -1);
    // Writing to an index that has no slot is ignored; the copy count below confirms that nothing
    // was stored.
    list.set(0, counted{5, 5});
    list.clear();
    EXPECT_EQ(list.segment_count, 0);
    EXPECT_EQ(counts().constructed, 0);
    EXPECT_EQ(counts().copied, 0);
}

TEST_F(SegmentedList, AppendsFillSegmentsInOrder) {
    struct Case {
        std::int32_t n;
        std::int32_t segments;
        std::int32_t last_count;
    };
    // The counts sit on both sides of a segment boundary. With cap being 4 they are 1, 4, 5, 8 and
    // 9: the fourth element must not open a second segment and the fifth must.
    const Case cases[] = {{1, 1, 1}, {cap, 1, cap}, {cap + 1, 2, 1}, {2 * cap, 2, cap}, {2 * cap + 1, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        list.clear(false);
        list_tests::reset_counts();
        append_values(c.n);
        EXPECT_EQ(list.size(), c.n);
        EXPECT_EQ(list.last_index(), c.n - 1);
        EXPECT_EQ(list.segment_count, c.segments);
        EXPECT_EQ(list.last->count, c.last_count);
        expect_consistent_chain();
        // Every slot of every segment is constructed once, used or not.
        EXPECT_EQ(counts().constructed, c.segments * cap);
        EXPECT_EQ(counts().emplaced, c.n);
        for (std::int32_t i = 0; i < c.n; ++i) {
            ASSERT_EQ(list.at(i)->value, i);
            // Ties at() to the division rule: with cap 4, index 6 is segment 1, slot 2.
            ASSERT_EQ(list.at(i), list.get_segment(i / cap)->slot(i % cap));
        }
        EXPECT_EQ(list.back()->value, c.n - 1);
    }
    // Element cap is slot 0 of the second segment.
    EXPECT_EQ(list.at(cap), list.first->next->slot(0));
}

TEST_F(SegmentedList, AppendBuildsInSlotAndKeepsIndexWord) {
    counted* p = list.emplace_back();
    EXPECT_EQ(p->value, 0);
    EXPECT_EQ(p->index, -1) << "appending must not write the index word";
    list.push_back(counted{7, 3});
    EXPECT_EQ(list.at(1)->index, 3) << "the copy includes the index";
    // A slot freed by a removal keeps the index of the element removed.
    list.pop_back(false, false);
    EXPECT_EQ(list.emplace_back()->index, 3);
    // set copies the whole element, so the index word 3 left in the slot is replaced by 8.
    list.set(1, counted{9, 8});
    EXPECT_EQ(list.at(1)->value, 9);
    EXPECT_EQ(list.at(1)->index, 8);
}

// A segment can be filled before a walk of the list can reach it.
TEST_F(SegmentedList, ASegmentFilledApartJoinsTheTailWhenLinked) {
    append_values(cap);
    auto* full = list.last;
    // Allocates and constructs a segment without touching first, last or the count. The caller
    // holds it until link_segment hands it to a list.
    auto* s = list.new_segment();
    EXPECT_EQ(list.segment_count, 1) << "a new segment is in no list";
    EXPECT_EQ(list.last, full);
    EXPECT_EQ(counts().constructed, 2 * cap) << "every slot is built before the segment is handed out";
    s->emplace_back()->value = 77;
    // Returns the segment it was given. The size then jumps by the elements already inside, here
    // from cap to cap + 1.
    EXPECT_EQ(list.link_segment(s), s);
    EXPECT_EQ(list.size(), cap + 1);
    EXPECT_EQ(list.at(cap)->value, 77);
    expect_consistent_chain();

    counted_list other;
    // Linking into an empty list has to set both first and last. The segment counts although it
    // holds no element.
    other.link_segment(other.new_segment());
    EXPECT_EQ(other.first, other.last);
    EXPECT_EQ(other.segment_count, 1);
    EXPECT_EQ(other.size(), 0);
    other.clear(false);
}

TEST_F(SegmentedList, ResizeToZeroKeepsOneEmptySegmentForTheNextAppend) {
    append_values(2 * cap);
    // The default flags neither run the release step nor free the last remaining segment, so of
    // two segments one stays, with a count of 0.
    list.resize(0);
    EXPECT_EQ(list.segment_count, 1);
    EXPECT_TRUE(list.tail_empty());
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.size(), 0);
    EXPECT_EQ(list.last_index(), -1);
    EXPECT_EQ(live_segments(), 1);
    EXPECT_TRUE(counts().released.empty()) << "a resize destroys no element";

    auto* kept = list.first;
    // Taken before the append, because an unchanged construction count is the proof that the kept
    // segment was reused.
    const int constructed = counts().constructed;
    list.push_back(counted{1, 1});
    EXPECT_EQ(counts().constructed, constructed) << "the append allocated a segment";
    EXPECT_EQ(list.first, kept);
    EXPECT_EQ(list.size(), 1);
}

TEST_F(SegmentedList, ResizeGrowsAndShrinks) {
    list.resize(cap + 2);
    EXPECT_EQ(list.size(), cap + 2);
    EXPECT_EQ(counts().emplaced, cap + 2);
    // Going from 6 elements to 1 with both flags set releases 5 of them, cap + 1, and frees the
    // second segment. The first one still holds an element and stays.
    list.resize(1, true, true);
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(list.segment_count, 1);
    EXPECT_EQ(counts().released.size(), static_cast<std::size_t>(cap + 1));
    list.resize(1, true, true);
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(counts().released.size(), static_cast<std::size_t>(cap + 1)) << "a resize to the size removes nothing";
}

TEST_F(SegmentedList, PopBackFlags) {
    struct Case {
        const char* name;
        bool destroy;
        bool release;
    };
    // The flags are independent: destroy runs the release step on the element, release frees the
    // segment that the removal emptied. With cap + 1 elements the tail holds a single one, so one
    // removal is enough to show both.
    const Case cases[] = {
        {"keep element, keep segment", false, false},
        {"destroy element, keep segment", true, false},
        {"keep element, release segment", false, true},
        {"destroy element, release segment", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.clear(false);
        list_tests::reset_counts();
        append_values(cap + 1);

        list.pop_back(c.destroy, c.release);
        EXPECT_EQ(list.size(), cap);
        // The removed element carries the value cap, its own index, so the list also shows that
        // the right one was released.
        EXPECT_EQ(counts().released, c.destroy ? std::vector<std::int32_t>{cap} : std::vector<std::int32_t>{});
        EXPECT_EQ(list.segment_count, c.release ? 1 : 2);
        EXPECT_EQ(live_segments(), c.release ? 1 : 2);
        EXPECT_EQ(list.tail_empty(), !c.release);
        EXPECT_EQ(list.back()->value, cap - 1);

        // The next removal drops an empty tail first, whatever its flag,
        // then removes from the segment before it.
        list.pop_back(c.destroy, false);
        // Both starting points meet here: an empty tail was dropped, or it had already been freed,
        // and one segment with cap - 1 elements remains.
        EXPECT_EQ(list.segment_count, 1);
        EXPECT_EQ(live_segments(), 1);
        EXPECT_EQ(list.size(), cap - 1);
        EXPECT_EQ(list.back()->value, cap - 2);
        expect_consistent_chain();
    }

    // Every empty segment at the tail is dropped, not only the last one.
    list.clear(false);
    append_values(cap);
    // Two empty segments behind a full one; the removal has to pass both before it finds an
    // element to take.
    list.segment_push_back();
    list.segment_push_back();
    list.pop_back(false, false);
    EXPECT_EQ(list.segment_count, 1);
    EXPECT_EQ(list.size(), cap - 1);
}

TEST_F(SegmentedList, RemovedElementsAreNotDestroyed) {
    append_values(3);
    // The release step runs for value 2, the last of three. The segment still holds two elements,
    // so the release flag frees nothing.
    list.pop_back(true, true);
    // Without the destroy flag the other two go unrecorded, and the emptied segment is kept, so no
    // slot destructor runs either.
    list.shrink_to(0, false, false);
    EXPECT_EQ(counts().destroyed, 0) << "removing an element never runs its destructor";
    EXPECT_EQ(counts().released, std::vector<std::int32_t>{2});
}

TEST_F(SegmentedList, BackStepsOverAnEmptyTailSegment) {
    append_values(cap + 1);
    // Leaves the second segment in place with a count of 0, so the last element is in the segment
    // before it.
    list.pop_back(false, false);
    ASSERT_TRUE(list.tail_empty());
    EXPECT_EQ(list.back(), list.first->slot(cap - 1));
    // A single empty segment has no last element.
    list.resize(0);
    EXPECT_EQ(list.segment_count, 1);
    EXPECT_EQ(list.back(), nullptr);
}

TEST_F(SegmentedList, GetSegmentWalksFromTheNearerEndAndCaches) {
    append_values(5 * cap);
    ASSERT_EQ(list.segment_count, 5);
    std::vector<counted_list::segment_type*> chain;
    for (auto* s = list.first; s != nullptr; s = s->next) chain.push_back(s);

    // Negative numbers count from the end: with five segments -1 is segment 4 and -5 is segment 0.
    // The cache stores the resolved number, not the negative one.
    EXPECT_EQ(list.get_segment(-1), chain[4]);
    EXPECT_EQ(list.cached_index, 4);
    EXPECT_EQ(list.get_segment(-5), chain[0]);

    // Segment 2 of 5 is reached from the end: the forward links from the
    // first segment are cut and it is still found.
    auto* cut = chain[0]->next;
    // Leaves a chain that can be followed only backwards from the last segment to segment 1, so a
    // forward walk for segment 2 would meet null.
    chain[0]->next = nullptr;
    EXPECT_EQ(list.get_segment(2), chain[2]);
    EXPECT_EQ(list.get_segment(3), chain[3]);
    // The links have to be whole again before the next probe, and before the list is changed or
    // cleared.
    chain[0]->next = cut;

    // Segment 1 is reached from the first segment: the backward links from
    // the last are cut.
    cut = chain[4]->prev;
    chain[4]->prev = nullptr;
    EXPECT_EQ(list.get_segment(1), chain[1]);
    chain[4]->prev = cut;

    // Asking again returns the cached segment without a walk.
    EXPECT_EQ(list.cached_index, 1);
    chain[0]->next = nullptr;
    EXPECT_EQ(list.get_segment(1), chain[1]);
    // Index 6 with cap 4 is segment 1, slot 2. The forward link is still cut, so at() has to use
    // the same cache.
    EXPECT_EQ(list.at(cap + 2), chain[1]->slot(2));
    chain[0]->next = chain[1];

    // Removing a segment empties the cache.
    list.get_segment(4);
    // The cached segment is the one removed. Keeping the cache would leave a pointer to freed
    // memory behind.
    list.remove_segment(-1);
    EXPECT_EQ(list.cached_index, -1);
    EXPECT_EQ(list.segment_count, 4);
    EXPECT_EQ(list.last, chain[3]);
}

TEST_F(SegmentedList, RemoveSegmentRelinksTheChain) {
    append_values(4 * cap);
    // Keeps the addresses from before the removals. Entries of removed segments dangle afterwards,
    // so the checks dereference only those still linked.
    std::vector<counted_list::segment_type*> chain;
    for (auto* s = list.first; s != nullptr; s = s->next) chain.push_back(s);

    // The removals take a middle segment, the first, the last and finally the sole one, each of
    // which touches a different mix of neighbour links and header fields.
    list.remove_segment(1);
    EXPECT_EQ(chain[0]->next, chain[2]);
    EXPECT_EQ(chain[2]->prev, chain[0]);
    EXPECT_EQ(list.segment_count, 3);
    list.remove_segment(0);
    EXPECT_EQ(list.first, chain[2]);
    EXPECT_EQ(chain[2]->prev, nullptr);
    list.remove_segment(-1);
    EXPECT_EQ(list.first, chain[2]);
    EXPECT_EQ(list.last, chain[2]);
    EXPECT_EQ(chain[2]->next, nullptr);
    EXPECT_EQ(list.segment_count, 1);
    EXPECT_EQ(live_segments(), 1);
    list.remove_segment(-1);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
    EXPECT_EQ(counts().destroyed, counts().constructed);
}

// Indices outside the allocated slots reach nothing and leave the cache
// alone; the slots past the size of the last segment are allocated ones.
TEST_F(SegmentedList, IndicesOutsideTheAllocatedSlotsReachNothing) {
    append_values(cap + 1);
    ASSERT_EQ(list.segment_count, 2);
    // Puts the cache at a known 0, so a lookup that moves it can be told from one that leaves it
    // alone.
    list.get_segment(0);
    struct Case {
        std::int32_t index;
        bool inside;
    };
    // With cap 4 there are two segments and slots 0 to 7. Indices 5 and 7 lie past the size of 5
    // but have a slot; 8 is the first without one. INT32_MIN and INT32_MAX would expose an
    // overflow in the index arithmetic.
    const Case cases[] = {{-1, false},          {-cap, false},          {INT32_MIN, false}, {cap + 1, true},
                          {2 * cap - 1, true},  {2 * cap, false},       {INT32_MAX, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        counted* slot = list.at(c.index);
        if (c.inside) {
            ASSERT_EQ(slot, list.last->slot(c.index - cap));
            // A successful lookup moves the cache to the second segment.
            EXPECT_EQ(list.cached_index, 1);
        } else {
            EXPECT_EQ(slot, nullptr);
            EXPECT_EQ(list.cached_index, 0);
            list.set(c.index, counted{99, 99});  // ignored
        }
        // Returns the cache to 0 for the next case, since an inside index has just moved it.
        list.get_segment(0);
    }
    // With two segments the valid numbers are -2 to 1, so 2 and -3 are the nearest ones outside.
    for (std::int32_t segment : {2, 3, -3, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(list.get_segment(segment), nullptr) << segment;
        EXPECT_EQ(list.cached_index, 0) << segment;
    }
    // Removing a segment that does not exist changes nothing. The values read below also show that
    // the set calls with 99 were ignored.
    list.remove_segment(2);
    list.remove_segment(-3);
    EXPECT_EQ(list.segment_count, 2);
    EXPECT_EQ(values(), (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
    expect_consistent_chain();
}

// A lookup past the end once cached the last segment under the missing
// index; the segment appended later under that index was then never found,
// and clear() released the first segment twice.
TEST(SegmentedListBounds, ALookupPastTheEndLeavesLaterGrowthIntact) {
    segmented_linked_list_customsize<ai::cell_value> pairs;
    pairs.grow_to(1);
    // Only one segment exists at this point, so index 600 has no slot and must leave nothing in
    // the cache.
    EXPECT_EQ(pairs.at(600), nullptr);
    EXPECT_EQ(pairs.at(-1), nullptr);
    pairs.grow_to(700);
    ASSERT_EQ(pairs.segment_count, 2);
    // A segment holds 510 pairs, so index 600 is slot 600 - 510 = 90 of the second one.
    EXPECT_EQ(pairs.at(600), pairs.last->slot(90));
    pairs.at(600)->weighted_sum = 6.0f;
    EXPECT_EQ(pairs.last->slot(90)->weighted_sum, 6.0f);
    pairs.clear();
    EXPECT_EQ(pairs.segment_count, 0);
    EXPECT_EQ(pairs.first, nullptr);
}

TEST_F(SegmentedList, SizesBelowZeroCountAsZero) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*shrink)(counted_list&);
        std::int32_t segments_left;
    };
    // segments_left follows from the release flag: without it one empty segment stays, with it
    // none does. grow_to never shrinks, so both segments and the size remain.
    const Case cases[] = {
        {"resize(-1)", [](counted_list& l) { l.resize(-1); }, 1},
        {"resize(-7, true, true)", [](counted_list& l) { l.resize(-7, true, true); }, 0},
        {"shrink_to(-2)", [](counted_list& l) { l.shrink_to(-2, false, false); }, 1},
        {"shrink_to(INT32_MIN)", [](counted_list& l) { l.shrink_to(INT32_MIN, true, true); }, 0},
        {"grow_to(-3)", [](counted_list& l) { l.grow_to(-3); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.clear(false);
        append_values(cap + 1);
        c.shrink(list);
        EXPECT_EQ(list.segment_count, c.segments_left);
        EXPECT_EQ(list.size(), c.segments_left == 2 ? cap + 1 : 0);
        expect_consistent_chain();
    }
}

// The last segment comes from the header, whatever the cache says.
TEST_F(SegmentedList, RemovingTheLastSegmentIgnoresTheCache) {
    append_values(3 * cap);
    auto* first = list.first;
    auto* middle = first->next;
    // Plants a cache entry that claims the first segment is number 2. Resolving -1 through it
    // would unlink and free the wrong segment.
    list.cached_index = 2;
    list.cached_segment = first;
    list.remove_segment(-1);
    EXPECT_EQ(list.segment_count, 2);
    EXPECT_EQ(list.first, first);
    EXPECT_EQ(list.last, middle);
    EXPECT_EQ(middle->next, nullptr);
    EXPECT_EQ(live_segments(), 2);
}

// Two headers over one chain would both release it: a list is moved, never
// copied, and the moved-from list holds nothing.
static_assert(!std::is_copy_constructible_v<counted_list> && !std::is_copy_assignable_v<counted_list>);
// With copying deleted, std::vector would move the list on growth even if that could throw, and
// could not undo a half-finished growth.
static_assert(std::is_nothrow_move_constructible_v<counted_list>);

TEST_F(SegmentedList, AMoveHandsTheChainOverAndAMoveOntoAListClearsItFirst) {
    append_values(cap + 1);
    auto* chain = list.first;
    // Fills the cache before the move. The source must drop it with the chain, or it would go on
    // answering for a segment it no longer owns.
    list.get_segment(1);
    counted_list taken(std::move(list));
    EXPECT_TRUE(list.first == nullptr && list.last == nullptr && list.segment_count == 0 && list.cached_index == -1);
    EXPECT_EQ(taken.first, chain);
    EXPECT_EQ(taken.size(), cap + 1);

    counted_list target;
    target.push_back(counted{-1, -1});
    target.push_back(counted{-2, -2});
    list_tests::reset_counts();
    target = std::move(taken);
    // The order -2, -1 shows that the elements are released from the last to the first.
    EXPECT_EQ(counts().released, (std::vector<std::int32_t>{-2, -1})) << "the target's elements were not released";
    EXPECT_EQ(counts().destroyed, cap) << "the target's segment was not released";
    // Reading the moved-from list is intended: its emptiness is part of the contract, because its
    // destructor must find no chain to free.
    EXPECT_EQ(taken.segment_count, 0);
    EXPECT_EQ(target.size(), cap + 1);
    EXPECT_EQ(target.at(cap)->value, cap);
    target.clear(false);
}

TEST_F(SegmentedList, ClearReleasesEverySegment) {
    struct Case {
        const char* name;
        std::int32_t appended;
        std::int32_t kept;  // resized to this without releasing before the clear
    };
    // The four rows differ in what clear finds at the tail: full, partly filled, or empty next to
    // no or one full segment.
    const Case cases[] = {
        {"two full segments", 2 * cap, 2 * cap},
        {"a partial tail", cap + 2, cap + 2},
        {"an empty tail after a resize to 0", 2 * cap, 0},
        {"an empty tail after removals", cap + 1, cap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list_tests::reset_counts();
        append_values(c.appended);
        // Uses the default flags, so the elements dropped here are not released. That makes the
        // count after clear equal to kept: 0 in the third row, cap in the fourth.
        list.resize(c.kept);
        list.clear();
        EXPECT_EQ(list.segment_count, 0);
        EXPECT_EQ(list.first, nullptr);
        EXPECT_EQ(list.last, nullptr);
        EXPECT_EQ(counts().destroyed, counts().constructed) << "a segment was left behind";
        EXPECT_EQ(counts().released.size(), static_cast<std::size_t>(c.kept)) << "clear destroys the elements";
    }
}

TEST_F(SegmentedList, ClearWithoutDestroyLeavesElementsAlone) {
    append_values(cap + 1);
    // The flag governs only the release step. The segments are still freed and their slots
    // destroyed, as the equal totals show.
    list.clear(false);
    EXPECT_TRUE(counts().released.empty());
    EXPECT_EQ(list.segment_count, 0);
    EXPECT_EQ(counts().destroyed, counts().constructed);
}

TEST_F(SegmentedList, FindReturnsTheListIndexOfTheFirstMatch) {
    append_values(3 * cap);
    // Positions 0 to 11 hold their own number and this copy of element 9 sits at 12, so find must
    // answer 9.
    list.push_back(counted{2 * cap + 1, 2 * cap + 1});  // a second, later match
    EXPECT_EQ(list.find(counted{2 * cap + 1, 2 * cap + 1}), 2 * cap + 1);
    EXPECT_EQ(list.find(counted{0, 0}), 0);
    // All bytes count: the index word differs.
    EXPECT_EQ(list.find(counted{5, 6}), -1);
    // index_of searches one segment and answers with a slot number. The value cap is slot 0 of the
    // second segment, so the first does not find it.
    EXPECT_EQ(list.first->index_of(counted{1, 1}), 1);
    EXPECT_EQ(list.first->index_of(counted{cap, cap}), -1);
}

TEST(SegmentedListNested, ReleaseStepEmptiesTheElementsOwnLists) {
    using holder_list = segmented_linked_list_customsize<list_tests::holder>;
    holder_list cells;
    cells.grow_to(3);
    // The cells arrive with three pairs in a list of their own, which gives the release step
    // something to empty.
    for (std::int32_t i = 0; i < 3; ++i) ASSERT_EQ(cells.at(i)->pairs.size(), 3);

    cells.pop_back(true, false);
    // The slot is past the size now but still allocated, so at() can look at what the removal left
    // behind.
    EXPECT_EQ(cells.at(2)->pairs.segment_count, 0) << "the release step emptied the removed cell's list";

    // Handing a cell's list over: move it elsewhere and remove the cell; the
    // segments stay with the new owner, whatever the removal's flags.
    segmented_linked_list_customsize<ai::cell_value> taken = std::move(cells.at(1)->pairs);
    EXPECT_EQ(cells.at(1)->pairs.segment_count, 0);
    // This cell's list was moved away and is empty, so the release step has nothing to free and
    // taken keeps its three pairs.
    cells.pop_back(true, true);
    ASSERT_EQ(taken.size(), 3);
    EXPECT_EQ(taken.at(2)->weight, FLT_MIN);
    taken.clear();

    cells.clear();
    EXPECT_EQ(cells.segment_count, 0);
}

TEST(SegmentedListNumbers, NewPairsAndFloatsHoldTheirEmptyValues) {
    segmented_linked_list_customsize<ai::cell_value> pairs;
    ai::cell_value* p = pairs.emplace_back();
    *p = {3.0f, 2.0f};
    // Removes the pair without the release step, so 3 and 2 are still in the slot when the next
    // append reuses it.
    pairs.pop_back(false, false);
    p = pairs.emplace_back();
    EXPECT_EQ(p->weighted_sum, 0.0f);
    EXPECT_EQ(p->weight, FLT_MIN) << "a reused slot is an empty pair again";
    // Slots beyond the count were constructed with the segment.
    EXPECT_EQ(pairs.first->slot(509)->weight, FLT_MIN);
    // One more than the 510 that fit, which makes slot 509 above the last of the first segment.
    pairs.grow_to(511);
    EXPECT_EQ(pairs.segment_count, 2);
    pairs.clear();

    segmented_linked_list_customsize<type_array::NT_W<float>> floats;
    floats.push_back({2.5f});
    floats.pop_back(false, false);
    EXPECT_EQ(floats.emplace_back()->value, 0.0f);
    // The first segment cannot hold 1022 floats, so a second one is added.
    floats.grow_to(1022);
    EXPECT_EQ(floats.segment_count, 2);
    floats.clear();
}

TEST(SegmentedListNumbers, PlainItemsAreNeverWrittenByAnAppend) {
    segmented_linked_list_customsize<plain_item> items;
    EXPECT_EQ(items.emplace_back()->value, 0u) << "slots start value-initialised";
    // Marks the slot, so the reuse below can tell an untouched slot from a cleared one. Code that
    // appends a plain_item and needs a start value has to write it.
    items.at(0)->value = 0xfeedu;
    items.pop_back(false, false);
    EXPECT_EQ(items.emplace_back()->value, 0xfeedu);
    items.clear();
    EXPECT_EQ(items.segment_count, 0);
}

TEST(SegmentedListOwner, AppendingRecordsTheOwnerOfEachSegment) {
    using owner_list = linked_list::segmented_linked_list_customsize__with_container_obj_ptr__base2<
        list_tests::small_assoc, list_tests::holder>;
    owner_list items;
    // A new list belongs to no container until set_container is called.
    EXPECT_EQ(items.container(), nullptr);
    list_tests::holder cell{};
    items.set_container(&cell);
    EXPECT_EQ(items.container(), &cell);

    items.push_back({1});
    // push_back made the first segment and grow_to makes the second, so both ways of appending are
    // covered. The owner recorded is the list itself, not the container.
    items.grow_to(2 * owner_list::capacity);
    ASSERT_EQ(items.segment_count, 2);
    EXPECT_EQ(items.first->owner, &items);
    EXPECT_EQ(items.last->owner, &items);
    // The stand-alone addition (used when the tail is full) leaves the owner
    // unset.
    auto* bare = items.segment_push_back();
    EXPECT_EQ(bare->owner, nullptr);
    EXPECT_EQ(items.segment_count, 3);
    items.clear();
    EXPECT_EQ(items.segment_count, 0);
}

TEST(SegmentedListOwner, AMovedListBecomesTheOwnerOfItsSegments) {
    using owner_list = linked_list::segmented_linked_list_customsize__with_container_obj_ptr__base2<
        list_tests::small_assoc, list_tests::holder>;
    owner_list items;
    // One element more than fits makes two segments, so a move that updated only the first would
    // be noticed.
    items.grow_to(owner_list::capacity + 1);
    // The segments stay where they are while the header gets a new address, so the owner in each
    // has to be rewritten or it would point at the old list.
    owner_list moved(std::move(items));
    EXPECT_EQ(moved.first->owner, &moved);
    EXPECT_EQ(moved.last->owner, &moved);
    owner_list assigned;
    // Assignment takes over a chain as well and needs the same rewrite as construction.
    assigned = std::move(moved);
    EXPECT_EQ(assigned.first->owner, &assigned);
    EXPECT_EQ(assigned.last->owner, &assigned);
    EXPECT_EQ(moved.segment_count, 0);
    assigned.clear();
}

TEST(SegmentedListStorePointer, WritesAndReturnsTheHolder) {
    int x = 0;
    int* holder = nullptr;
    // The return value is the address of the holder, not the pointer stored in it.
    EXPECT_EQ(linked_list::store_pointer(&holder, &x), &holder);
    EXPECT_EQ(holder, &x);
}

}  // namespace
