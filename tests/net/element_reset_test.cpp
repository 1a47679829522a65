// The resets of the cells: the echo-line clear, the ring reset, the delay
// values' clear and the end-of-step rules of every element kind.
#include <cfloat>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "net/cells.h"
#include "tests/support/float_bits.h"
#include "tests/support/net_test_support.h"

namespace {

using namespace net_tests;
using container_tests::describe;
using container_tests::empty;
using container_tests::same_pair;
using pipelines::CS;

// N is deduced from the record, so records of different lengths within a block share this helper.
template <std::size_t N>
void fill_record(ai::weights_A<N>& w, float v) {
    for (std::size_t i = 0; i < N; ++i) w[i] = v;
}

// Every record of the block set to 1.0, the ring advanced, the state set
// and one classifier per operant output line cell in pipeline 3.
template <class Block>
void stir(Block& block) {
    // 5 differs from the rewound position -1, so a clear that leaves the ring alone is noticed.
    block.ring.position = 5;
    ai::for_each_element(block.ring, [](auto& cell) { fill_record(cell.value, 1.0f); });
    auto& cells = block.outputcells;
    // The state is set to something other than none so that the test can tell a kept state from a
    // reset one.
    cells.state = ai::echoline_source::operant_line;
    auto set = [](auto& cell) {
        fill_record(cell.value, 1.0f);
        // The check is made at compile time for each cell type, so cells without an operants list
        // compile to the fill alone. This lets one lambda serve all three groups of lines.
        if constexpr (requires { cell.assoc_line.operants.first; }) cell.assoc_line.operants.emplace_back();
    };
    for (std::size_t k = 0; k < 4; ++k) ai::for_each_element(cells.output_lines[k], set);
    ai::for_each_element(cells.operant_line, set);
    for (std::size_t k = 0; k < 4; ++k) ai::for_each_element(cells.operant_output_lines[k], set);
}

// A copy of what the test needs from a block, holding no pointers into it, so it stays valid after
// the element is released.
struct cleared_block {
    std::int32_t ring_cells = 0;
    std::int32_t position = 0;
    bool all_zero = true;
    ai::echoline_source state = ai::echoline_source::none;
    std::vector<std::int32_t> numbers;
    std::int32_t classifiers = 0;
};

// The numbers are gathered line by line and, within a line, cell by cell, so their order also
// shows where each line begins.
template <class Block>
cleared_block look_at(Block& block) {
    cleared_block out;
    out.ring_cells = block.ring.size();
    out.position = block.ring.position;
    // The result is sticky: one record that is not zero leaves all_zero false whatever follows.
    auto zero = [&out](const auto& cell) { out.all_zero = out.all_zero && all_zero(cell.value); };
    ai::for_each_element(block.ring, zero);
    for (std::size_t k = 0; k < 4; ++k) ai::for_each_element(block.outputcells.output_lines[k], zero);
    ai::for_each_element(block.outputcells.operant_line, zero);
    for (std::size_t k = 0; k < 4; ++k) {
        ai::for_each_element(block.outputcells.operant_output_lines[k], [&](const auto& cell) {
            zero(cell);
            out.numbers.push_back(cell.index);
            // The same compile-time condition as in stir, so the count covers just the cells that
            // could have received a classifier there.
            if constexpr (requires { cell.assoc_line.operants.first; }) {
                out.classifiers += cell.assoc_line.operants.size();
            }
        });
    }
    out.state = block.outputcells.state;
    return out;
}

// get_block has to return a reference, which is why the callers' lambdas spell out auto&. With
// plain return type deduction they would return a copy, and the reference below could not bind to
// it. The summary is taken before list.clear() because the block lives inside the element.
template <class Element, class GetBlock>
cleared_block clear_and_look(GetBlock get_block) {
    list_of<Element> list;
    auto& block = get_block(*list.emplace_back());
    stir(block);
    ai::clear_echoline_values(block);
    const cleared_block out = look_at(block);
    list.clear();
    return out;
}

// The clear overwrites cells in place and removes none: the ring still has 33 cells, the operant
// output lines keep their numbering, and attached classifiers stay attached.
TEST(EchoLineClear, ZeroesEveryRecordAndRewindsTheRingButKeepsStateNumberingAndClassifiers) {
    struct row {
        const char* name;
        cleared_block got;
        std::int32_t classifiers;
    };
    // The expected 16 is four operant output lines of four cells with the one classifier that stir
    // appends to each. The input element's cells have no operants list, so its count is 0.
    const row rows[] = {
        {"input element's block",
         clear_and_look<ai::input_element>(
             [](ai::input_element& e) -> auto& { return e.input_cell.classifier.echolines; }),
         0},
        {"output element's block",
         clear_and_look<ai::output_element>([](ai::output_element& e) -> auto& { return e.classifier.echolines; }), 16},
    };
    // Numbering restarts on each of the four lines, hence 0 to 3 four times and not 0 to 15.
    const std::vector<std::int32_t> numbered = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.got.ring_cells, 33);
        EXPECT_EQ(r.got.position, -1);
        EXPECT_TRUE(r.got.all_zero);
        // Here the state must survive; it is the end of a step that sets it back to none.
        EXPECT_EQ(r.got.state, ai::echoline_source::operant_line);
        EXPECT_EQ(r.got.numbers, numbered);
        EXPECT_EQ(r.got.classifiers, r.classifiers);
    }
}

TEST(RingReset, EmptiesEveryPairAndRewinds) {
    list_of<ai::pipeline13_element> list;
    auto& ring = list.emplace_back()->delay_block.ring;
    ai::for_each_element(ring, [](auto& cell) { cell.value = {0.5f, 1.0f}; });
    // 32 is the last index of a 33-cell ring. The reset must give -1, not the 0 that a wrap-around
    // would give.
    ring.position = 32;
    ai::reset_ring(ring);
    std::int32_t empty_cells = 0;
    // Counting the empty cells checks two things at once: a total of 33 means that no cell was
    // dropped and none was left filled.
    ai::for_each_element(ring, [&](const auto& cell) { empty_cells += is_empty_pair(cell.value) ? 1 : 0; });
    // The ring is part of the element, so its position is copied out before the list is cleared.
    const std::int32_t position = ring.position;
    list.clear();
    EXPECT_EQ(empty_cells, 33);
    EXPECT_EQ(position, -1);
}

// Every learning state and prediction of an additive cell made busy.
template <class Cell>
void busy(Cell& c, ai::cell_value value, ai::cell_value prediction) {
    // The learning fields get distinct numbers from 2 to 7, so a failed comparison shows which
    // field the wrong number came from.
    c.value = value;
    c.prediction = prediction;
    c.l_prediction_0.scalar_a = 2.0f;
    c.l_prediction_0.value = {3.0f, 1.0f};
    c.l_prediction_0.scalar_b = 4.0f;
    c.l_prediction_1.scalar_a = 5.0f;
    c.l_prediction_1.value = {6.0f, 1.0f};
    c.l_prediction_1.scalar_b = 7.0f;
}

// Works only on a cell that went through busy, because it expects the 7.0 written there to be
// still present. The two learning states are treated differently: scalar_b of the first is zeroed,
// scalar_b of the second is kept.
template <class Cell>
void expect_settled(const Cell& c, ai::cell_value value) {
    EXPECT_TRUE(same_pair(c.value, value)) << describe(c.value);
    EXPECT_TRUE(same_pair(c.prediction, empty));
    EXPECT_EQ(c.l_prediction_0.scalar_a, 0.0f);
    EXPECT_TRUE(same_pair(c.l_prediction_0.value, empty));
    EXPECT_EQ(c.l_prediction_0.scalar_b, 0.0f) << "zeroed under the zero-slot rule";
    EXPECT_EQ(c.l_prediction_1.scalar_a, 0.0f);
    EXPECT_TRUE(same_pair(c.l_prediction_1.value, empty));
    EXPECT_EQ(c.l_prediction_1.scalar_b, 7.0f) << "no reset writes it";
}

// The prediction has to move into the value before it is emptied; in the opposite order the second
// row would settle to an empty pair instead of {0.25, 1.0}.
TEST(DelayElementEndOfStep, AValueWithoutWeightTakesThePredictionAndThePredictionsStartEmpty) {
    struct row {
        const char* name;
        ai::cell_value value;
        ai::cell_value prediction;
        ai::cell_value settled;
    };
    // The last two rows pin the threshold from both sides. A weight equal to FLT_MIN loses to the
    // prediction, so {0.5, FLT_MIN} becomes {0.25, 2.0}, while twice FLT_MIN is enough to keep the
    // 0.5.
    const row rows[] = {
        {"a value with weight stays", {0.75f, 1.5f}, {0.25f, 1.0f}, {0.75f, 1.5f}},
        {"an empty value takes the prediction", empty, {0.25f, 1.0f}, {0.25f, 1.0f}},
        {"a weight of exactly FLT_MIN counts as none", {0.5f, FLT_MIN}, {0.25f, 2.0f}, {0.25f, 2.0f}},
        {"a weight just above FLT_MIN stays", {0.5f, 2 * FLT_MIN}, {0.25f, 2.0f}, {0.5f, 2 * FLT_MIN}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        list_of<ai::delay_element<13>> list;
        ai::delay_element<13>& d = *list.emplace_back();
        d.flag = true;
        // All four cells get the same input because the same rule must hold for each of them.
        busy(d.cell_11, r.value, r.prediction);
        busy(d.cell_12, r.value, r.prediction);
        busy(d.cell_13, r.value, r.prediction);
        busy(d.cell_14, r.value, r.prediction);
        ai::end_of_step(d);
        EXPECT_FALSE(d.flag);
        expect_settled(d.cell_11, r.settled);
        expect_settled(d.cell_12, r.settled);
        expect_settled(d.cell_13, r.settled);
        expect_settled(d.cell_14, r.settled);
        list.clear();
    }
}

// This clear is narrower than the end of a step: it empties the values without letting predictions
// replace them, and leaves predictions and learning states as they were.
TEST(DelayElementValues, ClearingEmptiesTheFourValuesAndKeepsThePredictions) {
    list_of<ai::delay_element<1>> list;
    ai::delay_element<1>& d = *list.emplace_back();
    busy(d.cell_11, {1.0f, 1.0f}, {0.25f, 1.0f});
    busy(d.cell_14, {1.0f, 1.0f}, {0.25f, 1.0f});
    d.cell_12.value = {1.0f, 1.0f};
    d.cell_13.value = {1.0f, 1.0f};
    ai::clear_delay_values(d);
    EXPECT_TRUE(same_pair(d.cell_11.value, empty));
    EXPECT_TRUE(same_pair(d.cell_12.value, empty));
    EXPECT_TRUE(same_pair(d.cell_13.value, empty));
    EXPECT_TRUE(same_pair(d.cell_14.value, empty));
    EXPECT_TRUE(same_pair(d.cell_11.prediction, {0.25f, 1.0f}));
    EXPECT_EQ(d.cell_14.l_prediction_0.scalar_a, 2.0f);
    list.clear();
}

// Each of the two cells has its own fallback. The predicted cell hands on its value, or its
// prediction when the value has no weight; the converging cell hands on its value, or its trial
// value. Both choices must be made before the fields are emptied.
TEST(OutputElementEndOfStep, TheStepsValuesBecomeThePreviousOnes) {
    struct row {
        const char* name;
        ai::cell_value value, prediction, converging, trial;
        ai::cell_value previous, converging_previous;
    };
    // In the second row the value is empty, so {0.6, 2.0} comes from the prediction and {0.5, 1.0}
    // from the trial value. In the third the converging value {0.9, 3.0} takes precedence over the
    // trial value.
    const row rows[] = {
        // set_operant_value(0.5) writes the value, the trial value and operant_value.
        {"a commanded value", {0.5f, 1.0f}, empty, empty, {0.5f, 1.0f}, {0.5f, 1.0f}, {0.5f, 1.0f}},
        {"no value: the prediction", empty, {0.6f, 2.0f}, empty, {0.5f, 1.0f}, {0.6f, 2.0f}, {0.5f, 1.0f}},
        {"a predicted value wins over the trial value", {0.5f, 1.0f}, empty, {0.9f, 3.0f}, {0.5f, 1.0f},
         {0.5f, 1.0f}, {0.9f, 3.0f}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        list_of<ai::output_element> list;
        ai::output_element& e = *list.emplace_back();
        busy(e.predicted_cell, r.value, r.prediction);
        e.predicted_cell.flag = true;
        e.converging_cell.value = r.converging;
        e.converging_cell.trial_value = r.trial;
        e.converging_cell.flag = true;
        e.operant_value = {0.5f, 1.0f};
        e.classifier.echolines.outputcells.state = ai::echoline_source::output_lines;
        ai::end_of_step(e);
        EXPECT_TRUE(same_pair(e.predicted_cell.previous_value, r.previous))
            << describe(e.predicted_cell.previous_value);
        EXPECT_TRUE(same_pair(e.predicted_cell.value, empty));
        EXPECT_FALSE(e.predicted_cell.flag);
        // The expected value is empty even in the row with a prediction: here the prediction goes
        // into previous_value, whereas a delay element takes it into the value itself.
        expect_settled(e.predicted_cell, empty);
        EXPECT_TRUE(same_pair(e.converging_cell.previous_value, r.converging_previous))
            << describe(e.converging_cell.previous_value);
        EXPECT_TRUE(same_pair(e.converging_cell.value, empty));
        EXPECT_TRUE(same_pair(e.converging_cell.trial_value, empty));
        EXPECT_FALSE(e.converging_cell.flag);
        EXPECT_TRUE(same_pair(e.operant_value, {0.5f, 1.0f})) << "the commanded value survives";
        EXPECT_EQ(e.classifier.echolines.outputcells.state, ai::echoline_source::none);
        list.clear();
    }
}

// The old previous value is replaced, not added to: 0.9 gives way to 0.3. The input's trial value
// stays, unlike an output's, which the step empties.
TEST(InputElementEndOfStep, TheStepsValuesBecomeThePreviousOnesAndTheDelayElementsSettle) {
    list_of<ai::input_element> list;
    ai::input_element& e = *list.emplace_back();
    e.base_cell.value = {0.1f, 1.0f};
    e.input_cell.value = {0.3f, 1.0f};
    e.input_cell.previous_value = {0.9f, 1.0f};
    e.input_cell.trial_value = {0.7f, 1.0f};
    e.diff_cell.value = {0.2f, 1.0f};
    e.input_cell.classifier.echolines.outputcells.state = ai::echoline_source::operant_line;
    // Element 3 is used so that a step settling just the first delay element would fail.
    ai::delay_element<1>& d = *e.delay_block.delay_lines.at(3);
    d.flag = true;
    // With an empty value the cell must take {0.25, 1.0} from its prediction, which shows that the
    // delay element's own end-of-step rule ran.
    busy(d.cell_12, empty, {0.25f, 1.0f});
    ai::end_of_step(e);
    EXPECT_TRUE(same_pair(e.base_cell.value, empty));
    EXPECT_TRUE(same_pair(e.input_cell.previous_value, {0.3f, 1.0f}));
    EXPECT_TRUE(same_pair(e.input_cell.value, empty));
    EXPECT_TRUE(same_pair(e.diff_cell.previous_value, {0.2f, 1.0f}));
    EXPECT_TRUE(same_pair(e.diff_cell.value, empty));
    EXPECT_TRUE(same_pair(e.input_cell.trial_value, {0.7f, 1.0f})) << "the trial value survives";
    EXPECT_EQ(e.input_cell.classifier.echolines.outputcells.state, ai::echoline_source::none);
    EXPECT_FALSE(d.flag);
    expect_settled(d.cell_12, {0.25f, 1.0f});
    list.clear();
}

// Reference and difference follow the input's rule, so 0.8 is replaced by 0.4. The base cell is
// simply emptied, and the delay elements settle as part of the same call.
TEST(Pipeline13ElementEndOfStep, ReferenceAndDifferenceBecomeThePreviousOnes) {
    list_of<ai::pipeline13_element> list;
    ai::pipeline13_element& e = *list.emplace_back();
    e.base_cell.value = {0.1f, 1.0f};
    e.reference_cell.value = {0.4f, 1.0f};
    e.reference_cell.previous_value = {0.8f, 1.0f};
    e.difference_cell.value = {0.3f, 1.0f};
    ai::delay_element<13>& d = *e.delay_block.delay_lines.at(0);
    d.flag = true;
    busy(d.cell_11, empty, {0.25f, 1.0f});
    ai::end_of_step(e);
    EXPECT_TRUE(same_pair(e.base_cell.value, empty));
    EXPECT_TRUE(same_pair(e.reference_cell.previous_value, {0.4f, 1.0f}));
    EXPECT_TRUE(same_pair(e.reference_cell.value, empty));
    EXPECT_TRUE(same_pair(e.difference_cell.previous_value, {0.3f, 1.0f}));
    EXPECT_TRUE(same_pair(e.difference_cell.value, empty));
    EXPECT_FALSE(d.flag);
    expect_settled(d.cell_11, {0.25f, 1.0f});
    list.clear();
}

}  // namespace
