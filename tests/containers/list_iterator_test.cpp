/*
 * Walks segmented lists, and the fixed arrays beside them, with their iterators and checks
 * position, end flag and element after the moves. The lists come from numbered_list, in which
 * element i holds the value i, so a value read back tells where the iterator stands. Sizes are
 * written in terms of cap, the number of elements a full segment holds, so that walks start, cross
 * and end exactly at segment borders. A position is the segment number times cap plus the slot.
 * Some calls leave the end flag alone, so tests preset it in places to show whether it was
 * written.
 */
#include "containers/list_iterator.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "containers/fixed_array_iterator.h"
#include "containers/fixed_arrays.h"
#include "tests/containers/counting_elements.h"

namespace {

using linked_list::counting_list_iterator;
using linked_list::segment_cursor;
using linked_list::segmented_linked_list_customsize;
using list_tests::cap;
using list_tests::counted;
using list_tests::counted_list;

using iterator = linked_list::segmented_list_iterator<counted>;

// A list of 0, 1, ..., n - 1; when asked, followed by an empty tail segment
// (n a multiple of cap: only a full segment can precede one).
struct numbered_list {
    explicit numbered_list(std::int32_t n, bool empty_tail = false) {
        for (std::int32_t i = 0; i < n; ++i) list.push_back(counted{i, i});
        if (empty_tail) {
            // The extra element opens a new segment, and shrink_to takes the element out again but
            // keeps the segment. For n = 0 this leaves a single segment holding nothing. -7 does
            // not occur among 0 .. n - 1, so it would stand out if a walk visited it.
            list.push_back(counted{-7, -7});
            list.shrink_to(n, false, false);
        }
    }
    ~numbered_list() { list.clear(false); }
    numbered_list(const numbered_list&) = delete;
    numbered_list& operator=(const numbered_list&) = delete;

    counted_list list;
};

std::vector<std::int32_t> walk(counted_list& list) {
    std::vector<std::int32_t> seen;
    // Starts as true so that the walk runs only if the constructor writes false for a list with
    // elements.
    bool at_end = true;
    for (iterator it(&list, &at_end); !at_end; it.advance(&at_end)) {
        seen.push_back(it.get(false, false)->value);
        if (seen.size() > 1000) break;
    }
    return seen;
}

std::vector<std::int32_t> upto(std::int32_t n) {
    std::vector<std::int32_t> v;
    for (std::int32_t i = 0; i < n; ++i) v.push_back(i);
    return v;
}

TEST(ListIterator, BeginReportsAnEmptyList) {
    counted_list none;
    bool at_end = false;
    iterator it(&none, &at_end);
    EXPECT_TRUE(at_end);
    EXPECT_EQ(it.get(true, false), nullptr);
    EXPECT_TRUE(it.at_end_or_empty());

    // resize(0) empties the list but keeps one segment, so the iterator finds a segment and must
    // look at its count to see the end.
    numbered_list one_empty_segment(cap);
    one_empty_segment.list.resize(0);
    ASSERT_EQ(one_empty_segment.list.segment_count, 1);
    at_end = false;
    it.begin(&one_empty_segment.list, &at_end);
    EXPECT_TRUE(at_end);
    EXPECT_TRUE(it.at_end());

    numbered_list filled(2);
    it.begin(&filled.list, nullptr);  // a null flag pointer is allowed
    EXPECT_EQ(it.position(), 0);
    EXPECT_FALSE(it.circular);
}

TEST(ListIterator, ForwardWalksVisitEveryElementOnce) {
    struct Case {
        const char* name;
        std::int32_t n;
        bool empty_tail;
    };
    // How a walk ends depends on whether the last segment is full, partly filled or empty. An
    // empty tail must add no element, and a full segment must not hide what follows it.
    const Case cases[] = {
        {"one element", 1, false},
        {"one full segment", cap, false},
        {"one element past a segment", cap + 1, false},
        {"two full segments", 2 * cap, false},
        {"a full segment then an empty tail", cap, true},
        {"two full segments then an empty tail", 2 * cap, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        numbered_list data(c.n, c.empty_tail);
        ASSERT_EQ(data.list.size(), c.n);
        ASSERT_EQ(data.list.tail_empty(), c.empty_tail);
        EXPECT_EQ(walk(data.list), upto(c.n));
    }
}

// A walk can end in two states. Stepping off a full last segment leaves no segment at all, while
// with one element in the second segment the cursor stays on it, with slot equal to its count of
// 1. Code that tests for the end has to accept both.
TEST(ListIterator, WhereAForwardWalkEnds) {
    numbered_list full(cap);
    bool at_end = false;
    iterator it(&full.list, &at_end);
    while (!at_end) it.advance(&at_end);
    EXPECT_EQ(it.cursor.segment, nullptr) << "a walk over exactly cap elements leaves the chain";
    EXPECT_EQ(it.get(true, false), nullptr);

    numbered_list one_more(cap + 1);
    it.begin(&one_more.list, &at_end);
    while (!at_end) it.advance(&at_end);
    EXPECT_EQ(it.cursor.segment, one_more.list.last);
    EXPECT_EQ(it.cursor.segment_number, 1);
    EXPECT_EQ(it.slot, 1);
    EXPECT_TRUE(it.at_end());
}

TEST(ListIterator, CircularWalkWrapsAndLeavesTheFlagAlone) {
    struct Case {
        std::int32_t n;
        bool empty_tail;
    };
    const Case cases[] = {{3, false}, {cap, false}, {cap + 1, false}, {cap, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        numbered_list data(c.n, c.empty_tail);
        bool at_end = true;
        iterator it(&data.list, &at_end);
        it.set_circular(true);
        std::vector<std::int32_t> seen;
        // Two turns and one step more pass the wrap twice: for n = 3 the values are 0 1 2 0 1 2 0.
        // With an empty tail, the wrap goes from the last slot of the first segment straight back
        // to 0.
        for (std::int32_t step = 0; step < 2 * c.n + 1; ++step) {
            seen.push_back(it.get(false, false)->value);
            it.advance(&at_end);
            ASSERT_FALSE(at_end);
        }
        std::vector<std::int32_t> expected;
        for (std::int32_t step = 0; step < 2 * c.n + 1; ++step) expected.push_back(step % c.n);
        EXPECT_EQ(seen, expected);
    }
}

TEST(ListIterator, AdvanceByCases) {
    struct Case {
        const char* name;
        std::int32_t n;
        bool circular;
        std::int32_t from;
        std::int32_t k;
        std::int32_t expected_position;
        bool expected_flag;
    };
    // In circular mode the target is from + k modulo n, brought into 0 .. n - 1 for negative k
    // too: 2 + 5 = 7 gives 1 for n = 3, and 1 - 3n - 2 = -3n - 1 gives n - 1. Without wrapping the
    // target is not clamped, so the position becomes 5 * cap in a list of cap + 1 elements. The
    // flag is expected to be true where the target has no element.
    const Case cases[] = {
        {"circular, 5 from 2 of 3", 3, true, 2, 5, 1, false},
        {"circular, -1 from 0 of 3", 3, true, 0, -1, 2, false},
        {"circular, a whole turn", 3, true, 1, 3, 1, false},
        {"circular, across segments", 2 * cap + 1, true, cap, 2 * cap + 3, cap + 2, false},
        {"circular, many turns backwards", 2 * cap + 1, true, 1, -3 * (2 * cap + 1) - 2, 2 * cap, false},
        {"circular, empty list", 0, true, 0, 5, 0, true},
        {"to the size", 2 * cap, false, 1, 2 * cap - 1, 2 * cap, true},
        {"to the last element", 2 * cap, false, 1, 2 * cap - 2, 2 * cap - 1, false},
        {"back across a segment", 2 * cap, false, cap + 1, -2, cap - 1, false},
        {"far past the end", cap + 1, false, 0, 5 * cap, 5 * cap, true},
        {"zero steps", cap + 1, false, cap, 0, cap, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        numbered_list data(c.n);
        bool at_end = false;
        iterator it(&data.list, &at_end);
        if (c.from != 0) it.seek(c.from);
        it.set_circular(c.circular);
        it.advance_by(c.k, &at_end);
        EXPECT_EQ(it.position(), c.expected_position);
        EXPECT_EQ(at_end, c.expected_flag);
        if (!c.expected_flag) {
            EXPECT_EQ(it.get(true, false)->value, c.expected_position);
        } else {
            EXPECT_EQ(it.get(true, false), nullptr);
        }
        // The position is 0 although there is no segment. A modulus by n = 0 is undefined, so an
        // empty circular list has to be handled apart.
        if (c.n == 0) {
            EXPECT_EQ(it.cursor.segment, nullptr);
        }
    }
}

// The flag of retreat means that position 0 was reached, not that the walk left the list: it is
// true on landing there, false on the other elements and false again at position -1. Circular mode
// does not write it. A backward loop therefore still has element 0 to handle when the flag turns
// true.
TEST(ListIterator, RetreatCases) {
    numbered_list data(cap + 2);
    bool flag = true;
    iterator it(&data.list, &flag);
    // Position cap is slot 0 of the second segment, so the next step has to go back to the last
    // slot of the first.
    it.seek(cap);
    it.retreat(&flag);
    EXPECT_EQ(it.position(), cap - 1);
    EXPECT_EQ(it.cursor.segment, data.list.first);
    EXPECT_FALSE(flag);
    it.seek(cap + 1);
    flag = true;
    it.retreat(&flag);
    EXPECT_EQ(it.position(), cap);
    EXPECT_FALSE(flag) << "slot 0 of the second segment is not position 0";
    it.seek(1);
    it.retreat(&flag);
    EXPECT_EQ(it.position(), 0);
    EXPECT_TRUE(flag) << "landing on position 0 sets the flag";

    // Circular: from position 0 to the last element; the flag is not written.
    it.set_circular(true);
    flag = true;
    it.retreat(&flag);
    EXPECT_EQ(it.position(), cap + 1);
    EXPECT_TRUE(flag);
    EXPECT_EQ(it.get(false, false)->value, cap + 1);

    // Not circular: before the first element, flag false, nothing there.
    it.set_circular(false);
    it.rewind();
    it.retreat(&flag);
    EXPECT_FALSE(flag);
    EXPECT_EQ(it.cursor.segment, nullptr);
    EXPECT_EQ(it.position(), -1);
}

TEST(ListIterator, SeekLastAndIsLast) {
    struct Case {
        const char* name;
        std::int32_t n;
        bool empty_tail;
        std::int32_t slot;
        std::int32_t segment_number;
    };
    // With nothing to stand on, slot is -1, and the segment number tells no segment (-1) from one
    // empty segment (0). An empty tail is passed over: for 2 * cap elements before one, segment 1
    // and slot cap - 1 give position 2 * cap - 1.
    const Case cases[] = {
        {"no segment", 0, false, -1, -1},
        {"one empty segment", 0, true, -1, 0},
        {"one element", 1, false, 0, 0},
        {"a full segment", cap, false, cap - 1, 0},
        {"one past a segment", cap + 1, false, 0, 1},
        {"an empty tail", cap, true, cap - 1, 0},
        {"two segments before an empty tail", 2 * cap, true, cap - 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        numbered_list data(c.n, c.empty_tail);
        iterator it(&data.list, nullptr);
        it.seek_last();
        EXPECT_EQ(it.slot, c.slot);
        EXPECT_EQ(it.cursor.segment_number, c.segment_number);
        if (c.n > 0) {
            EXPECT_EQ(it.get(true, false)->value, c.n - 1);
            EXPECT_TRUE(it.is_last());
            EXPECT_EQ(it.position(), c.n - 1);
            EXPECT_FALSE(it.at_end());
        } else {
            EXPECT_FALSE(it.is_last());
            EXPECT_EQ(it.get(true, true), nullptr);
        }
    }
    numbered_list data(cap + 1);
    iterator it(&data.list, nullptr);
    EXPECT_FALSE(it.is_last());
    it.seek(cap - 1);
    EXPECT_FALSE(it.is_last());
    numbered_list before_empty_tail(cap, true);
    it.begin(&before_empty_tail.list, nullptr);
    EXPECT_FALSE(it.is_last()) << "the segment before an empty tail, not on its last slot";
}

TEST(ListIterator, GuardedGetRefusesPositionsOutsideTheList) {
    numbered_list data(cap + 1);
    iterator it(&data.list, nullptr);
    EXPECT_EQ(it.get(true, false), data.list.at(0));
    it.seek(cap);
    EXPECT_EQ(it.get(true, false)->value, cap);
    // seek does not clamp: cap + 1 lands in the second segment at slot 1, which equals its count,
    // and 3 * cap has no segment. With true as its first argument, get returns null for both.
    it.seek(cap + 1);
    EXPECT_EQ(it.get(true, false), nullptr) << "at the count of the last segment";
    it.seek(3 * cap);
    EXPECT_EQ(it.get(true, false), nullptr) << "beyond the last segment";
}

TEST(ListIterator, SearchesCompareWholeElements) {
    numbered_list data(3 * cap);
    iterator it(&data.list, nullptr);
    EXPECT_EQ(it.index_of(counted{2 * cap + 1, 2 * cap + 1}), 2 * cap + 1);
    EXPECT_EQ(it.index_of(counted{1, 2}), -1);
    // Value and index hold the same number in these lists. Here index differs in bit 24 alone, so
    // a comparison that stopped short of the last byte would report 5.
    EXPECT_EQ(it.index_of(counted{5, 5 + (1 << 24)}), -1) << "the element's last byte counts too";

    it.seek(cap + 2);
    // The result is an offset from the current position: cap - (cap + 2) = -2, and 2 * cap + 1 -
    // (cap + 2) = cap - 1. The current segment is searched from its first slot, so a negative
    // offset can be a valid match and a miss must be told by comparing with no_match, not by the
    // sign.
    EXPECT_EQ(it.find_from_here(counted{cap, cap}), -2) << "a match before the current slot";
    EXPECT_EQ(it.find_from_here(counted{2 * cap + 1, 2 * cap + 1}), cap - 1);
    EXPECT_EQ(it.find_from_here(counted{0, 0}), linked_list::no_match) << "earlier segments are not searched";

    it.move_to_found(counted{2 * cap + 1, 2 * cap + 1});
    EXPECT_EQ(it.position(), 2 * cap + 1);
    it.move_to_found(counted{-1, -1});
    EXPECT_EQ(it.position(), 2 * cap + 1) << "no match: the iterator stays";
    it.seek_to(counted{3, 3});
    EXPECT_EQ(it.position(), 3);

    it.set_current(counted{99, 98});
    EXPECT_EQ(data.list.at(3)->value, 99);
    EXPECT_EQ(data.list.at(3)->index, 98);
}

TEST(ListIterator, ElementAtDoesNotMove) {
    numbered_list data(3 * cap);
    iterator it(&data.list, nullptr);
    it.seek(cap + 1);
    EXPECT_EQ(it.element_at(2 * cap + 2)->value, 2 * cap + 2);
    EXPECT_EQ(it.element_at(0)->value, 0);
    // Offsets count from position cap + 1: cap further on is 2 * cap + 1, and two back is cap - 1,
    // in the segment before.
    EXPECT_EQ(it.element_at_offset(cap)->value, 2 * cap + 1);
    EXPECT_EQ(it.element_at_offset(-2)->value, cap - 1);
    EXPECT_EQ(it.position(), cap + 1);
    EXPECT_FALSE(it.at_begin());
    it.rewind();
    EXPECT_TRUE(it.at_begin());
    EXPECT_EQ(it.first_nonempty_segment(), data.list.first);
    // The cursor was rewound to the first segment, which is the one that resize(0) keeps.
    data.list.resize(0);
    ASSERT_EQ(data.list.segment_count, 1);
    EXPECT_EQ(it.first_nonempty_segment(), nullptr) << "a segment that holds nothing";
}

TEST(SegmentCursor, MovesAlongTheChain) {
    numbered_list data(4 * cap);
    std::vector<counted_list::segment_type*> chain;
    for (auto* s = data.list.first; s != nullptr; s = s->next) chain.push_back(s);

    segment_cursor<counted> cursor(&data.list);
    EXPECT_EQ(cursor.segment, chain[0]);
    EXPECT_TRUE(cursor.at_begin());
    cursor.move_by(3);
    EXPECT_EQ(cursor.segment, chain[3]);
    EXPECT_TRUE(cursor.is_last());
    cursor.seek(1);
    EXPECT_EQ(cursor.segment, chain[1]);
    // Looks ahead without moving: 1 + 2 is the last of the four segments, 1 + 3 is none, and the
    // cursor is still on segment 1 afterwards.
    EXPECT_EQ(cursor.segment_at_offset(2), chain[3]);
    EXPECT_EQ(cursor.segment_at_offset(3), nullptr);
    EXPECT_EQ(cursor.get_segment_number(), 1);

    bool flag = false;
    // Goes from segment 1 to segment 0: the flag reports arrival at the first segment, as retreat
    // does for elements.
    cursor.prev(&flag);
    EXPECT_TRUE(flag);
    cursor.seek(3);
    cursor.next(&flag);
    EXPECT_TRUE(flag);
    EXPECT_TRUE(cursor.at_end());
    // Back into the chain from beyond its end.
    cursor.seek(2);
    EXPECT_EQ(cursor.segment, chain[2]);
    cursor.rewind();
    EXPECT_EQ(cursor.segment, chain[0]);

    segment_cursor<counted> none(nullptr);
    EXPECT_EQ(none.segment, nullptr);
}

TEST(CountingListIterator, CountsFromItsStart) {
    struct Case {
        std::int32_t n;
        std::int32_t start;
        bool at_end;
    };
    // A start at or past the end is kept as the position and counts as the end at once. Otherwise
    // n - start elements follow, such as 5 - 2 = 3.
    const Case cases[] = {{5, 2, false}, {5, 1, false}, {5, 0, false}, {5, 5, true}, {5, 9, true}, {0, 0, true}, {0, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.n << " elements from " << c.start);
        numbered_list data(c.n);
        counting_list_iterator<counted> it(&data.list, c.start);
        EXPECT_EQ(it.position, c.start);
        EXPECT_EQ(it.at_end(), c.at_end);
        std::int32_t visited = 0;
        for (; !it.at_end(); it.advance(), ++visited) EXPECT_EQ(it.get()->value, it.position);
        EXPECT_EQ(visited, c.at_end ? 0 : c.n - c.start);
    }
}

TEST(FixedArrayIterators, WalkFourAndEight) {
    type_array::T_A<4, float> four{};
    for (int i = 0; i < 4; ++i) four[i] = static_cast<float>(i);
    bool at_end = true;
    type_array::T_A_iterator<float> it(four.array.data(), &at_end);
    std::vector<float> seen;
    for (; !at_end; it.advance(&at_end)) seen.push_back(*it.current());
    EXPECT_EQ(seen, (std::vector<float>{0.0f, 1.0f, 2.0f, 3.0f}));
    type_array::T_A_iterator<float> jump(four.array.data(), &at_end);
    // Three steps reach the last of the four elements, which is not yet the end; one more step is.
    jump.advance_by(3, &at_end);
    EXPECT_FALSE(at_end);
    EXPECT_EQ(*jump.current(), 3.0f);
    jump.advance_by(1, &at_end);
    EXPECT_TRUE(at_end);
    at_end = false;
    jump.at_end(&at_end);
    EXPECT_TRUE(at_end);

    // steps counts from the array's start and not from the iterator's, so it begins at 2 and two
    // advances bring it to 4, the length when none is given.
    type_array::T_A_counting_iterator<float> from_two(four.array.data(), 2);
    EXPECT_EQ(from_two.steps, 2);
    EXPECT_EQ(*from_two.current(), 2.0f);
    from_two.advance();
    EXPECT_FALSE(from_two.at_end());
    from_two.advance();
    EXPECT_TRUE(from_two.at_end());
    EXPECT_EQ(from_two.steps, 4);
    EXPECT_TRUE((type_array::T_A_counting_iterator<float>(four.array.data(), 4).at_end()));

    std::int32_t eight[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    type_array::T_A_counting_iterator<std::int32_t, 8> counter(eight);
    std::int32_t sum = 0;
    for (; !counter.at_end(); counter.advance()) sum += *counter.current();
    EXPECT_EQ(sum, 28);
    EXPECT_EQ(counter.steps, 8);
}

// The node cursor ends after the eighth node whatever the set's count, and
// its nodes are the set's, in order.
template <std::size_t N>
void expect_eight_node_steps() {
    SCOPED_TRACE(::testing::Message() << N << " nodes");
    type_array::T_A<N, ai::cell_value> nodes;
    bool at_end = true;
    type_array::node_cursor cursor(nodes, &at_end);
    std::int32_t steps = 0;
    // The limit of 40 ends the loop if the flag is never set. With 4 nodes, steps 4 to 7 are
    // counted but current is not called, since the set has no node there.
    for (; !at_end && steps < 40; cursor.next(&at_end), ++steps) {
        if (static_cast<std::size_t>(steps) < N) {
            EXPECT_EQ(cursor.current(), &nodes[steps]);
        }
    }
    EXPECT_EQ(steps, 8);
    EXPECT_EQ(cursor.index, 8);
}

TEST(FixedArrayIterators, TheNodeCursorEndsAfterTheEighthNode) {
    expect_eight_node_steps<4>();
    expect_eight_node_steps<8>();
    expect_eight_node_steps<32>();
}

// The addresses that the index operations of the passes hand out, as byte
// offsets from the array's start: 4 bytes an int or float, a list header's
// size a list.
TEST(FixedArrayIterators, IndexOperationsAddressFourByteStepsAndWholeLists) {
    type_array::T_A<8, std::int32_t> ints{};
    type_array::T_A<4, float> floats{};
    type_array::T_A<4, counted_list> lists;
    const auto offset = [](const void* from, const void* to) {
        return static_cast<const char*>(to) - static_cast<const char*>(from);
    };
    // The flag is ignored because only the address reached matters: three steps of 4 bytes are 12.
    const auto cursor_after = [](float* base, std::int32_t steps) {
        bool at_end = false;
        type_array::T_A_iterator<float> cursor(base, &at_end);
        for (std::int32_t i = 0; i < steps; ++i) cursor.advance(&at_end);
        return cursor.current();
    };
    struct row {
        const char* what;
        std::ptrdiff_t got;
        std::ptrdiff_t expected;
    };
    const row rows[] = {
        {"array cursor, fresh", offset(floats.array.data(), cursor_after(floats.array.data(), 0)), 0},
        {"array cursor, three steps on", offset(floats.array.data(), cursor_after(floats.array.data(), 3)), 12},
        {"int 5 of eight", offset(ints.array.data(), &ints[5]), 20},
        {"float 2 of four", offset(floats.array.data(), &floats[2]), 8},
        {"list 0 of four", offset(&lists, &lists[0]), 0},
        {"list 3 of four", offset(&lists, &lists[3]), 3 * static_cast<std::ptrdiff_t>(sizeof(counted_list))},
    };
    for (const row& r : rows) EXPECT_EQ(r.got, r.expected) << r.what;
}

}  // namespace
