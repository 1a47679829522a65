// Copies and assignments of the elements: what belongs to the slot (index,
// target) stays with it, and a copy owns lists of its own.
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "net/cells.h"
#include "tests/support/float_bits.h"
#include "tests/support/net_test_support.h"

namespace {

using namespace net_tests;
using container_tests::same_pair;
using pipelines::CS;

// A pair that marks the element it was written to.
ai::cell_value& marker(ai::input_element& e) { return e.input_cell.value; }
ai::cell_value& marker(ai::pipeline13_element& e) { return e.reference_cell.value; }
ai::cell_value& marker(ai::output_element& e) { return e.operant_value; }
// Chosen by overload on the element's type, so an element kind passed to copy_within_list needs a
// marker overload of its own; this one serves both delay places, 1 and 13.
template <int P>
ai::cell_value& marker(ai::delay_element<P>& d) {
    return d.cell_11.value;
}

// Plain values rather than elements, and no template: the lists can be cleared before anything is
// judged, and results of different element kinds fit in one table.
struct index_outcome {
    std::int32_t assigned_index;  // slot 0 after slot 2 was assigned to it
    bool assigned_marker;
    std::int32_t stored_index;  // slot 1 after the list stored slot 2 into it
    bool stored_marker;
    std::int32_t copied_index;  // a copy constructed from slot 2
    bool copied_marker;
    // The list's indices at the end, after slot 1 was put back to 1. Where an assignment keeps the
    // slot's index they read 0, 1, 2; for the output element, whose assignment brings the index
    // along, they would read 2, 1, 2.
    std::vector<std::int32_t> numbering;
};

// Takes slot 2, with index 2 and the marked pair, through three ways of copying: operator= into
// slot 0, the list's own set into slot 1, and the copy constructor. The marker shows that the
// contents arrived, the index shows whose number the result bears.
template <class T>
index_outcome copy_within_list() {
    index_outcome out;
    list_of<T> list;
    linked_list::resize_numbered(list, 3);
    // Marked after the numbering and in slot 2 alone, so a marker found in another slot can only
    // have come from a copy.
    marker(*list.at(2)) = {0.75f, 1.0f};
    *list.at(0) = *list.at(2);
    out.assigned_index = list.at(0)->index;
    out.assigned_marker = same_pair(marker(*list.at(0)), {0.75f, 1.0f});
    list.set(1, *list.at(2));
    out.stored_index = list.at(1)->index;
    out.stored_marker = same_pair(marker(*list.at(1)), {0.75f, 1.0f});
    T copy(*list.at(2));
    out.copied_index = copy.index;
    out.copied_marker = same_pair(marker(copy), {0.75f, 1.0f});
    list_of<T> holder;  // releases the copy's lists with it
    holder.push_back(std::move(copy));
    holder.clear();
    // The list's set left 2 here. With the slot's own number restored, the numbering shows what
    // the assignment to slot 0 did and nothing else.
    list.at(1)->index = 1;
    out.numbering = indices(list);
    list.clear();
    return out;
}

TEST(ElementCopy, AnAssignmentKeepsTheIndexOfItsSlotWhileCopiesCarryTheirs) {
    struct row {
        const char* name;
        index_outcome got;
        std::int32_t assigned_index;
    };
    // The copies run while this table is built, before the loop sets its trace; the loop only
    // compares the results.
    const row rows[] = {
        {"input element", copy_within_list<ai::input_element>(), 0},
        {"pipeline-13 element", copy_within_list<ai::pipeline13_element>(), 0},
        {"input delay element", copy_within_list<ai::delay_element<1>>(), 0},
        {"pipeline-13 delay element", copy_within_list<ai::delay_element<13>>(), 0},
        // Its index is part of what it persists, and is assigned with it.
        {"output element", copy_within_list<ai::output_element>(), 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.got.assigned_index, r.assigned_index);
        EXPECT_TRUE(r.got.assigned_marker);
        EXPECT_EQ(r.got.stored_index, 2) << "the list's store makes the whole element equal the source";
        EXPECT_TRUE(r.got.stored_marker);
        EXPECT_EQ(r.got.copied_index, 2);
        EXPECT_TRUE(r.got.copied_marker);
    }
    // Judged for the input element's row alone; the output element's numbering differs, since its
    // assignment writes 2 into slot 0.
    EXPECT_EQ(rows[0].got.numbering, (std::vector<std::int32_t>{0, 1, 2})) << "the list's numbering stays";
}

// Every pair of an input cell goes with a copy and an assignment.
TEST(ElementCopy, AnInputCellsPairsGoWithItsCopies) {
    using cell = decltype(ai::input_element::input_cell);
    struct field {
        const char* name;
        ai::cell_value cell::*pair;
    };
    const field fields[] = {
        {"value", &cell::value}, {"previous value", &cell::previous_value}, {"trial value", &cell::trial_value}};
    // A new list for each pair, so that a mark left by an earlier round cannot pass for a copied
    // one.
    for (const field& f : fields) {
        SCOPED_TRACE(f.name);
        list_of<ai::input_element> list;
        linked_list::resize_numbered(list, 2);
        list.at(1)->input_cell.*f.pair = {0.75f, 1.0f};
        *list.at(0) = *list.at(1);
        EXPECT_TRUE(same_pair(list.at(0)->input_cell.*f.pair, {0.75f, 1.0f})) << "assigned";
        ai::input_element copy(*list.at(1));
        EXPECT_TRUE(same_pair(copy.input_cell.*f.pair, {0.75f, 1.0f})) << "copied";
        list_of<ai::input_element> holder;  // releases the copy's lists with it
        holder.push_back(std::move(copy));
        holder.clear();
        list.clear();
    }
}

// P is the first number of the classifier's place. The rule differs by route: an assignment keeps
// the destination's target, a copy constructor takes the source's, and an append leaves the new
// slot's null.
template <int P>
void classifier_target_rule() {
    using classifier = ai::output_classifier<CS<P, 3>>;
    // Two distinct addresses to tell the targets apart by; nothing is read from or written to them
    // here.
    typename classifier::target_type first_target, second_target;
    list_of<classifier> list;
    // This reference and the next are used after further appends, which relies on the list not
    // moving its elements as it grows.
    classifier& destination = *list.emplace_back();
    classifier& source = *list.emplace_back();
    destination.target = &first_target;
    source.target = &second_target;
    source.som_a.nodes[1] = {0.5f, 2.0f};
    source.som_b.node_count = 3;
    // The last weight, so that a copy stopping short of the array's end would show.
    source.mix_weights[classifier::N - 1] = 0.25f;

    destination = source;
    EXPECT_EQ(destination.target, &first_target) << "an assignment keeps the target";
    EXPECT_TRUE(same_pair(destination.som_a.nodes[1], {0.5f, 2.0f}));
    EXPECT_EQ(destination.som_b.node_count, 3);
    EXPECT_EQ(destination.mix_weights[classifier::N - 1], 0.25f);

    const classifier copy(source);
    EXPECT_EQ(copy.target, &second_target) << "a copy constructor copies it";

    list.push_back(source);
    EXPECT_EQ(list.at(2)->target, nullptr) << "an appended copy keeps the slot's null target";
    list.clear();
}

TEST(ElementCopy, AnAssignedClassifierKeepsItsTarget) {
    struct row {
        const char* name;
        void (*check)();
    };
    const row rows[] = {
        {"bucket classifier, operant side", classifier_target_rule<11>},
        {"bucket classifier, input side", classifier_target_rule<12>},
        {"echo-line classifier, operant side", classifier_target_rule<5>},
        {"echo-line classifier, input side", classifier_target_rule<6>},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Run inside the trace, so that a failure within the shared check names its row.
        r.check();
    }
}

// A copy of an element owns every nested list: changing or releasing it
// leaves the source as it was, and each releases its own segments.
TEST(ElementCopy, ACopyOwnsListsOfItsOwn) {
    // The starting values are failing ones, and the results are judged after the block, once the
    // lists are cleared and the live blocks counted.
    std::int64_t left = -1;
    bool source_untouched = false, copy_equal = false, distinct = false, terms_copied = false;
    {
        live_blocks blocks;
        list_of<ai::output_element> list;
        ai::output_element& source = *list.emplace_back();
        source.energy_levels.records.emplace_back()->value = 0.5f;
        source.energy_levels.records.at(0)->resize_levels(3);
        source.energy_levels.records.at(0)->levels.at(2)->value = 1.5f;
        source.energy_levels.gap = 0.25f;
        source.energy_levels.best_value = 0.75f;
        source.energy_levels.best_energy = -0.5f;
        source.energy_levels.term_count = 3;
        auto& source_cell = *source.classifier.echolines.outputcells.operant_output_lines[1].at(2);
        source_cell.assoc_line.inputs.emplace_back()->mix_weights[3] = 0.125f;

        list.push_back(source);
        ai::output_element& copy = *list.at(1);
        auto& copy_cell = *copy.classifier.echolines.outputcells.operant_output_lines[1].at(2);
        copy_equal = copy_cell.assoc_line.inputs.size() == 1 &&
                     copy_cell.assoc_line.inputs.at(0)->mix_weights[3] == 0.125f && copy.energy_levels.gap == 0.25f &&
                     copy.energy_levels.best_value == 0.75f && copy.energy_levels.best_energy == -0.5f &&
                     copy.energy_levels.term_count == 3 && copy.energy_levels.records.size() == 1 && copy.energy_levels.records.at(0)->value == 0.5f;
        terms_copied = copy.energy_levels.records.at(0)->levels.size() == 3 &&
                       copy.energy_levels.records.at(0)->levels.at(2)->value == 1.5f;
        // Equal contents alone would also hold for shared lists; different first segments at three
        // places in the element show that the copy has storage of its own.
        distinct = copy_cell.assoc_line.inputs.first != source_cell.assoc_line.inputs.first &&
                   copy.classifier.echolines.ring.first != source.classifier.echolines.ring.first &&
                   copy.energy_levels.records.first != source.energy_levels.records.first;

        // Changed only after copy_equal and terms_copied were taken. Were a list shared, the
        // source would now read 9 instead of 0.125 or 1.5.
        copy_cell.assoc_line.inputs.at(0)->mix_weights[3] = 9.0f;
        copy.energy_levels.records.at(0)->levels.at(2)->value = 9.0f;
        list.pop_back(true, true);  // the copy goes first
        source_untouched = source_cell.assoc_line.inputs.at(0)->mix_weights[3] == 0.125f &&
                           source.energy_levels.records.at(0)->levels.at(2)->value == 1.5f;
        list.clear();
        // Read after the clear but while `blocks` still lives; a segment that neither the copy nor
        // the source released would be counted here.
        left = live_blocks::count();
    }
    EXPECT_TRUE(copy_equal);
    EXPECT_TRUE(terms_copied);
    EXPECT_TRUE(distinct);
    EXPECT_TRUE(source_untouched);
    EXPECT_EQ(left, 0);
}

// The output element's store of a single pair writes its two trial pairs and
// nothing else.
TEST(ElementCopy, TheOutputsSinglePairStoreWritesItsTwoTrialPairsOnly) {
    list_of<ai::output_element> list;
    linked_list::resize_numbered(list, 1);
    ai::output_element& e = *list.at(0);
    struct field {
        const char* name;
        ai::cell_value* pair;
        bool trial;
    };
    const field fields[] = {
        {"predicted value", &e.predicted_cell.value, false},
        {"previous predicted value", &e.predicted_cell.previous_value, false},
        {"prediction", &e.predicted_cell.prediction, false},
        {"converging value", &e.converging_cell.value, false},
        {"previous converging value", &e.converging_cell.previous_value, false},
        {"converging trial value", &e.converging_cell.trial_value, true},
        {"operant value", &e.operant_value, true},
    };
    float mark = 0.125f;
    // Each pair gets a mark of its own, from 0.25 for the first to 1.0 for the seventh, so a pair
    // copied from a neighbour would show too. Steps of 0.125 are exact in a float.
    for (const field& f : fields) *f.pair = {mark += 0.125f, 1.0f};
    e.energy_levels.gap = 0.5f;

    // The fifth pair's mark is also 0.75, but with 1.0 beside it; the 2.0 here keeps the stored
    // pair distinct from all seven marks.
    const ai::cell_value stored{0.75f, 2.0f};
    const ai::cell_value* holder = nullptr;
    ai::store_trial_pair(e, linked_list::store_pointer(&holder, &stored));
    mark = 0.125f;
    for (const field& f : fields) {
        SCOPED_TRACE(f.name);
        // Advanced for the trial pairs as well, to stay in step with the marks given above: the
        // fourth pair, for instance, is expected at 0.625 again.
        mark += 0.125f;
        EXPECT_TRUE(same_pair(*f.pair, f.trial ? stored : ai::cell_value{mark, 1.0f}));
    }
    EXPECT_EQ(e.index, 0);
    EXPECT_EQ(e.energy_levels.gap, 0.5f);
    list.clear();
}

// A move hands the segments over: the source is left empty, and segments
// that record their list record the new one.
TEST(ElementCopy, AMoveHandsTheListsOverAndKeepsTheDestinationsIndex) {
    list_of<ai::delay_element<1>> list;
    linked_list::resize_numbered(list, 2);
    ai::delay_element<1>& source = *list.at(1);
    source.cell_14.assoc_cells.emplace_back();
    // Noted before the move, because afterwards the source's header no longer leads to it.
    auto* segment = source.cell_14.assoc_cells.first;

    *list.at(0) = std::move(source);
    ai::delay_element<1>& destination = *list.at(0);
    EXPECT_EQ(destination.index, 0);
    EXPECT_EQ(destination.cell_14.assoc_cells.first, segment);
    EXPECT_EQ(segment->owner, &destination.cell_14.assoc_cells) << "the segment records its new list";
    // The source must let go of the segment, or clearing the list would release it twice, once
    // through each element.
    EXPECT_TRUE(header_empty(source.cell_14.assoc_cells));
    list.clear();
}

}  // namespace
