// The two construction stages of every element kind: what a new segment
// leaves in its slots, and what an append builds.
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "net/cells.h"
#include "tests/net/element_shape.h"
#include "tests/support/net_test_support.h"

namespace {

using namespace net_tests;
using pipelines::CS;

// A place is a type: two places of one class never mix.
static_assert(!std::is_same_v<ai::som_classifier<CS<2, 3, 1, 1>>, ai::som_classifier<CS<11, 4>>>);
static_assert(!std::is_same_v<ai::general_echoline_innercell<CS<1, 8>>, ai::general_echoline_innercell<CS<13, 8>>>);
static_assert(!std::is_same_v<ai::delay_element<1>, ai::delay_element<13>>);
static_assert(!std::is_same_v<ai::output_classifier<CS<5, 3>>, ai::output_classifier<CS<6, 3>>>);

// The element an append builds in the first slot of a new list.
template <class T>
shape appended() {
    list_of<T> list;
    const shape s = read(*list.emplace_back());
    list.clear();
    return s;
}

// Slot 0 of a new segment, and how many of the segment's slots differ from it.
template <class T>
shape segment_slot(std::int32_t* differing) {
    list_of<T> list;
    auto* segment = list.segment_push_back();
    const shape first = read(*segment->slot(0));
    *differing = 0;
    for (std::int32_t i = 1; i < list_of<T>::capacity; ++i) {
        if (!(read(*segment->slot(i)) == first)) ++*differing;
    }
    list.clear();
    return first;
}

// Fields that neither construction stage writes: the classifiers'
// activation before the first encoding and the second learning state's term
// count. In a reused slot they hold what was there before.
void forget_unset(ai::input_element& e) { e.input_cell.classifier.activation = {}; }
void forget_unset(ai::output_element& e) {
    e.classifier.activation = {};
    e.predicted_cell.l_prediction_1.scalar_b = 0.0f;
}
template <int P>
void forget_unset(ai::delay_element<P>& d) {
    d.cell_11.l_prediction_1.scalar_b = 0.0f;
    d.cell_12.l_prediction_1.scalar_b = 0.0f;
    d.cell_13.l_prediction_1.scalar_b = 0.0f;
    d.cell_14.l_prediction_1.scalar_b = 0.0f;
}
template <class T>
void forget_unset(T&) {}

constexpr std::int32_t scribbled_index = 0x01010101;

// An append over a slot whose every byte was overwritten after its element
// was removed (its lists released): whatever the append leaves unwritten
// shows.
template <class T>
shape appended_over_scribbles() {
    list_of<T> list;
    T* slot = list.emplace_back();
    list.pop_back(true, false);
    std::memset(static_cast<void*>(slot), 0x01, sizeof(T));  // bools read true
    T* again = list.emplace_back();
    forget_unset(*again);
    const shape s = read(*again);
    list.clear();
    return s;
}

using node_bits = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
constexpr std::uint32_t one = 0x3f800000;
constexpr std::uint32_t flt_min = 0x00800000;

// i x 0.14285715f and i x 0.33333334f, rounded once; nodes 3 and 6 of the
// eight differ in the last bit from 3/7 and 6/7 (0x3edb6db7, 0x3f5b6db7).
const node_bits eight_centres = {{0x00000000, one}, {0x3e124925, one}, {0x3e924925, one}, {0x3edb6db8, one},
                                 {0x3f124925, one}, {0x3f36db6e, one}, {0x3f5b6db8, one}, {0x3f800000, one}};
const node_bits four_centres = {{0x00000000, one}, {0x3eaaaaab, one}, {0x3f2aaaab, one}, {0x3f800000, one}};

node_bits empty_nodes(int n) { return node_bits(static_cast<std::size_t>(n), {0, flt_min}); }

// The nine lines of an echo-line block: four output lines, the operant line,
// four operant output lines.
std::vector<std::int32_t> nine_lines(std::int32_t cells) { return std::vector<std::int32_t>(9, cells); }
const std::vector<std::int32_t> four_numbered_lines = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
const std::vector<std::int32_t> numbered_delays = {0, 1, 2, 3};

struct kind_row {
    const char* name;
    shape (*append)();
    shape (*segment)(std::int32_t* differing);
    shape (*reappend)();
    shape after_append;
    shape after_segment;
};

template <class T>
kind_row row_of(const char* name, shape after_append, shape after_segment) {
    return {name, appended<T>, segment_slot<T>, appended_over_scribbles<T>, std::move(after_append),
            std::move(after_segment)};
}

const std::vector<kind_row>& kinds() {
    // nodes, node counts, delay numbers, rings {cells, position}, line lengths, operant output cell numbers,
    // index, at rest
    static const std::vector<kind_row> rows = {
        row_of<ai::input_element>(
            "input element",
            {eight_centres, {8}, numbered_delays, {{33, -1}, {33, -1}}, nine_lines(4), four_numbered_lines, -1, true},
            {empty_nodes(8), {0}, {}, {{0, -1}, {0, -1}}, nine_lines(0), {}, -1, true}),
        row_of<ai::output_element>(
            "output element", {four_centres, {4}, {}, {{33, -1}}, nine_lines(4), four_numbered_lines, -1, true},
            {empty_nodes(4), {0}, {}, {{0, -1}}, nine_lines(0), {}, -1, true}),
        row_of<ai::pipeline13_element>("pipeline-13 element", {{}, {}, numbered_delays, {{33, -1}}, {}, {}, -1, true},
                                       {{}, {}, {}, {{0, -1}}, {}, {}, -1, true}),
        row_of<ai::delay_element<1>>("input delay element", {{}, {}, {}, {}, {}, {}, -1, true},
                                     {{}, {}, {}, {}, {}, {}, -1, true}),
        row_of<ai::delay_element<13>>("pipeline-13 delay element", {{}, {}, {}, {}, {}, {}, -1, true},
                                      {{}, {}, {}, {}, {}, {}, -1, true}),
        row_of<ai::output_classifier<CS<11, 3>>>("bucket classifier, operant side",
                                                 {empty_nodes(64), {32, 32}, {}, {}, {}, {}, no_index, true},
                                                 {empty_nodes(64), {0, 0}, {}, {}, {}, {}, no_index, true}),
        row_of<ai::output_classifier<CS<12, 3>>>("bucket classifier, input side",
                                                 {empty_nodes(64), {32, 32}, {}, {}, {}, {}, no_index, true},
                                                 {empty_nodes(64), {0, 0}, {}, {}, {}, {}, no_index, true}),
        row_of<ai::output_classifier<CS<5, 3>>>("echo-line classifier, operant side",
                                                {empty_nodes(8), {4, 4}, {}, {}, {}, {}, no_index, true},
                                                {empty_nodes(8), {0, 0}, {}, {}, {}, {}, no_index, true}),
        row_of<ai::output_classifier<CS<6, 3>>>("echo-line classifier, input side",
                                                {empty_nodes(8), {4, 4}, {}, {}, {}, {}, no_index, true},
                                                {empty_nodes(8), {0, 0}, {}, {}, {}, {}, no_index, true}),
        row_of<ai::operant_echoline_outputcell<CS<2, 13>>>("operant output line cell, pipeline 2",
                                                           {{}, {}, {}, {}, {}, {}, -1, true},
                                                           {{}, {}, {}, {}, {}, {}, -1, true}),
        row_of<ai::operant_echoline_outputcell<CS<3, 15>>>("operant output line cell, pipeline 3",
                                                           {{}, {}, {}, {}, {}, {}, -1, true},
                                                           {{}, {}, {}, {}, {}, {}, -1, true}),
    };
    return rows;
}

void expect_shape(const shape& got, const shape& want) {
    EXPECT_EQ(got.nodes, want.nodes);
    EXPECT_EQ(got.node_counts, want.node_counts);
    EXPECT_EQ(got.delay_numbers, want.delay_numbers);
    EXPECT_EQ(got.rings, want.rings);
    EXPECT_EQ(got.line_lengths, want.line_lengths);
    EXPECT_EQ(got.operant_cell_numbers, want.operant_cell_numbers);
    EXPECT_EQ(got.index, want.index);
    EXPECT_TRUE(got.at_rest) << "a pair, record, flag, state, weight, target or list is not at rest";
}

TEST(ElementConstruction, AnAppendBuildsEveryKindInItsWorkingShape) {
    for (const kind_row& row : kinds()) {
        SCOPED_TRACE(row.name);
        expect_shape(row.append(), row.after_append);
    }
}

TEST(ElementConstruction, AnAppendOverAReusedSlotRebuildsEverythingButTheIndex) {
    for (const kind_row& row : kinds()) {
        SCOPED_TRACE(row.name);
        shape want = row.after_append;
        if (want.index != no_index) want.index = scribbled_index;
        expect_shape(row.reappend(), want);
    }
}

TEST(ElementConstruction, ANewSegmentLeavesEverySlotEmptyWithIndexMinusOne) {
    for (const kind_row& row : kinds()) {
        SCOPED_TRACE(row.name);
        std::int32_t differing = -1;
        expect_shape(row.segment(&differing), row.after_segment);
        EXPECT_EQ(differing, 0) << "every slot of the segment is constructed alike";
    }
}

// An append into a slot that an earlier element left keeps that element's
// index; one into a slot never used has -1. Only the numbering writes it.
template <class T>
void expect_reused_slot_keeps_index() {
    list_of<T> list;
    list.emplace_back()->index = 7;
    list.emplace_back()->index = 8;
    list.pop_back(true, false);
    list.pop_back(true, false);
    const std::int32_t reused_first = list.emplace_back()->index;
    const std::int32_t reused_second = list.emplace_back()->index;
    const std::int32_t never_used = list.emplace_back()->index;
    list.clear();
    EXPECT_EQ(reused_first, 7);
    EXPECT_EQ(reused_second, 8);
    EXPECT_EQ(never_used, -1);
}

TEST(ElementConstruction, AReusedSlotKeepsTheIndexOfTheElementRemovedFromIt) {
    struct row {
        const char* name;
        void (*check)();
    };
    const row rows[] = {
        {"input element", expect_reused_slot_keeps_index<ai::input_element>},
        {"output element", expect_reused_slot_keeps_index<ai::output_element>},
        {"pipeline-13 element", expect_reused_slot_keeps_index<ai::pipeline13_element>},
        {"input delay element", expect_reused_slot_keeps_index<ai::delay_element<1>>},
        {"pipeline-13 delay element", expect_reused_slot_keeps_index<ai::delay_element<13>>},
        {"operant output line cell, pipeline 2",
         expect_reused_slot_keeps_index<ai::operant_echoline_outputcell<CS<2, 13>>>},
        {"operant output line cell, pipeline 3",
         expect_reused_slot_keeps_index<ai::operant_echoline_outputcell<CS<3, 15>>>},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        r.check();
    }
}

// An append over a slot whose element was removed without the destroy flag
// builds new, empty lists: it neither releases nor reuses the old ones, which
// stay with whoever took them over.
TEST(ElementConstruction, AnAppendOverAKeptSlotBuildsNewListsAndLeavesTheOldOnes) {
    using cell_type = ai::operant_echoline_outputcell<CS<3, 15>>;
    list_of<cell_type> list;
    cell_type* cell = list.emplace_back();
    cell->assoc_line.operants.emplace_back();
    // The header words alone: this holder now owns the classifier's segment.
    auto taken_over = header_words(cell->assoc_line.operants);
    list.pop_back(false, false);
    cell_type* again = list.emplace_back();
    const bool same_slot = again == cell;
    const bool fresh = header_empty(again->assoc_line.operants) && header_empty(again->assoc_line.inputs);
    const std::int32_t kept = taken_over.size();
    taken_over.clear();
    list.clear();
    EXPECT_TRUE(same_slot);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(kept, 1) << "the old classifier list is untouched";
}

}  // namespace
