// Operations on one element: an input's value with a sample, the reference
// and first-delay readings of a pipeline-13 element, an output's learning
// sample and prediction error.
#include <cfloat>
#include <cstdint>

#include <gtest/gtest.h>

#include "net/element_operations.h"
#include "tests/support/float_bits.h"
#include "tests/support/net_test_support.h"

namespace {

using container_tests::describe;
using container_tests::empty;
using container_tests::same_pair;
using net_tests::list_of;

// The value is overwritten whatever the sample holds, while the sample joins previous_value only
// when its weight is above zero. In the first row 0.25 + 0.5 gives 0.75 and the weight stays 1.0;
// the two weights are not summed to 2.0.
TEST(ElementOperations, SetInputValueAddsOnlyASampleWithWeight) {
    struct row {
        const char* name;
        ai::cell_value sample;
        ai::cell_value previous;  // expected
    };
    const row rows[] = {
        {"weight 1.0 is added", {0.5f, 1.0f}, {0.75f, 1.0f}},
        {"weight 0.0 leaves it", {0.5f, 0.0f}, {0.25f, 1.0f}},
        {"a negative weight leaves it", {0.5f, -1.0f}, {0.25f, 1.0f}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh list for each row keeps a previous_value changed by one row out of the next.
        list_of<ai::input_element> list;
        ai::input_element& e = *list.emplace_back();
        e.input_cell.previous_value = {0.25f, 1.0f};
        ai::set_input_value_with_sample(e, {0.125f, 0.5f}, r.sample);
        EXPECT_TRUE(same_pair(e.input_cell.value, {0.125f, 0.5f}));
        EXPECT_TRUE(same_pair(e.input_cell.previous_value, r.previous)) << describe(e.input_cell.previous_value);
        list.clear();
    }
}

// The index is stored as given, with no range check: -3 comes back as -3.
TEST(ElementOperations, SetIndexWritesTheGivenIndex) {
    list_of<ai::output_element> outputs;
    list_of<ai::pipeline13_element> pipeline13;
    ai::output_element& o = *outputs.emplace_back();
    ai::pipeline13_element& p = *pipeline13.emplace_back();
    ai::set_index(o, 7);
    ai::set_index(p, -3);
    EXPECT_EQ(o.index, 7);
    EXPECT_EQ(p.index, -3);
    outputs.clear();
    pipeline13.clear();
}

TEST(ElementOperations, ReferenceAndFirstDelayReadings) {
    list_of<ai::pipeline13_element> list;
    ai::pipeline13_element& e = *list.emplace_back();
    e.reference_cell.value = {0.75f, 1.0f};
    e.reference_cell.previous_value = {0.25f, 1.0f};
    // Both first-delay readings come from cell_11 of delay element 0, so the rows below change
    // that cell alone.
    auto& first = *e.delay_block.delay_lines.at(0);
    // 9.0 appears in no expected pair, so a reading taken from element 1 fails in every row.
    e.delay_block.delay_lines.at(1)->cell_11.prediction = {9.0f, 1.0f};  // not the first delay element

    EXPECT_TRUE(same_pair(ai::get_reference_pair(e), {0.75f, 1.0f}));
    // The change is the value minus the previous value, 0.75 - 0.25 = 0.5, with both weights at
    // 1.0.
    EXPECT_TRUE(same_pair(ai::get_reference_change(e), {0.5f, 1.0f}));

    struct row {
        const char* name;
        ai::cell_value value;
        ai::cell_value prediction;
        ai::cell_value error;
    };
    // The error is the value minus the prediction, carrying the value's weight. In the first row
    // the value is 3 and the prediction 0.25 / 0.25 = 1, so the error is 2 at weight 1.0. With an
    // empty prediction the value comes back unchanged, and with both empty the weight is FLT_MIN.
    const row rows[] = {
        // The difference {0.5, 0.25} (value 2) re-weighted with the value's weight 1.0.
        {"both weighted", {3.0f, 1.0f}, {0.25f, 0.25f}, {2.0f, 1.0f}},
        {"neither weighted", empty, empty, {-0.0f, FLT_MIN}},
        {"no prediction", {1.5f, 0.5f}, empty, {1.5f, 0.5f}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        first.cell_11.value = r.value;
        first.cell_11.prediction = r.prediction;
        EXPECT_TRUE(same_pair(ai::get_first_delay_prediction(e), r.prediction));
        const ai::cell_value error = ai::get_first_delay_error(e);
        EXPECT_TRUE(same_pair(error, r.error)) << describe(error);
    }
    list.clear();

    // A slot that no append built has no delay elements: both read empty.
    list_of<ai::pipeline13_element> spare;
    // This adds storage without constructing an element, so slot(3) is reached with no delay
    // element 0 behind it. Both readings have to cope with that instead of following at(0).
    spare.segment_push_back();
    const ai::pipeline13_element& unbuilt = *spare.first->slot(3);
    EXPECT_TRUE(same_pair(ai::get_first_delay_prediction(unbuilt), empty));
    EXPECT_TRUE(same_pair(ai::get_first_delay_error(unbuilt), empty));
    spare.clear();
}

// The learning sample is the output's value when that has weight, otherwise the prediction plus
// the trial value. The error is the value minus that same sum: 3 - 1.5 = 1.5 at weight 1.0 in the
// first row, and 0 - 1.5 = -1.5 scaled by FLT_MIN in the second.
TEST(ElementOperations, LearnSampleAndPredictionErrorOfAnOutput) {
    struct row {
        const char* name;
        ai::cell_value value;
        ai::cell_value sample;
        ai::cell_value error;
    };
    // prediction {0.25, 0.25} + trial {0.5, 0.25} = {0.75, 0.5}, value 1.5.
    const row rows[] = {
        {"value weighted", {3.0f, 1.0f}, {3.0f, 1.0f}, {1.5f, 1.0f}},
        // An empty value: the difference {-0.75, 0.5} re-weighted with FLT_MIN.
        {"value empty: prediction plus trial", empty, {0.75f, 0.5f}, {-1.5f * FLT_MIN, FLT_MIN}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        list_of<ai::output_element> list;
        ai::output_element& e = *list.emplace_back();
        e.predicted_cell.value = r.value;
        e.predicted_cell.prediction = {0.25f, 0.25f};
        // The converging cell's own value is not set here, so the trial value is its one
        // contribution to the sum.
        e.converging_cell.trial_value = {0.5f, 0.25f};
        const ai::cell_value sample = ai::get_learn_sample(e);
        const ai::cell_value error = ai::get_prediction_error(e);
        EXPECT_TRUE(same_pair(sample, r.sample)) << describe(sample);
        EXPECT_TRUE(same_pair(error, r.error)) << describe(error);
        list.clear();
    }
}

}  // namespace
