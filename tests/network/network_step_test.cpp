// The network's per-step operations: the pipeline-13 value and reference,
// the outputs' commands and predictions with their fallbacks, indices beyond
// the lists, the end-of-step reset and the value resets.
#include <cfloat>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "network/network.h"
#include "tests/network/network_test_support.h"
#include "tests/support/float_bits.h"
#include "tests/support/net_test_support.h"

namespace {

using namespace net_tests;
using container_tests::describe;
using container_tests::empty;
using container_tests::same_float;
using container_tests::same_pair;
using pc = ai::pipelines_collection;

struct NetworkStep : RunningNetwork {
    static ai::delay_element<13>& p13_delay(std::int32_t k) { return *p13().delay_block.delay_lines.at(k); }
};

TEST_F(NetworkStep, PredictionFallsBackToTheTrialValueThenToZero) {
    struct row {
        const char* name;
        ai::cell_value predicted;
        ai::cell_value trial;
        ai::cell_value pair;  // expected
        float value;          // expected
    };
    const row rows[] = {
        {"a predicted value with weight", {0.6f, 2.0f}, {0.5f, 1.0f}, {0.6f, 2.0f}, 0.3f},
        {"the smallest weight above FLT_MIN counts", {0.0f, 2 * FLT_MIN}, {0.5f, 1.0f}, {0.0f, 2 * FLT_MIN}, 0.0f},
        {"weight FLT_MIN falls back to the trial value", {1.0f, FLT_MIN}, {0.5f, 1.0f}, {0.5f, 1.0f}, 0.5f},
        {"an empty predicted value falls back too", empty, {-0.25f, 0.5f}, {-0.25f, 0.5f}, -0.5f},
        {"both empty read 0.0", empty, empty, empty, 0.0f},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        output(1).converging_cell.value = r.predicted;
        output(1).converging_cell.trial_value = r.trial;
        EXPECT_TRUE(same_pair(net.get_operant_prediction_pair(1), r.pair))
            << describe(net.get_operant_prediction_pair(1));
        EXPECT_TRUE(same_float(net.get_operant_prediction(1), r.value)) << describe(net.get_operant_prediction(1));
    }
}

// The prediction pooled with the trial value, less the value of the step
// before: (0.2 + 0.3) / 2 - 0.1.
TEST_F(NetworkStep, TheOperantDiscrepancyIsThePooledPredictionLessThePreviousValue) {
    output(1).predicted_cell.prediction = {0.2f, 1.0f};
    output(1).converging_cell.trial_value = {0.3f, 1.0f};
    output(1).predicted_cell.previous_value = {0.1f, 1.0f};
    const ai::cell_value discrepancy = net.get_operant_discrepancy(1);
    EXPECT_NEAR(discrepancy.get_value(), 0.15f, 1e-6f) << describe(discrepancy);
    EXPECT_EQ(discrepancy.weight, 1.0f) << describe(discrepancy);
}

TEST_F(NetworkStep, SetOperantValueWritesTheThreePairsAndTheResetMovesThem) {
    net.set_operant_value(1, 0.5f);
    const ai::cell_value half{0.5f, 1.0f};
    EXPECT_TRUE(same_pair(output(1).predicted_cell.value, half));
    EXPECT_TRUE(same_pair(output(1).converging_cell.trial_value, half));
    EXPECT_TRUE(same_pair(output(1).operant_value, half));
    EXPECT_TRUE(same_float(net.get_operant_prediction(1), 0.5f));

    net.end_step_reset();
    EXPECT_TRUE(same_pair(output(1).predicted_cell.previous_value, half));
    EXPECT_TRUE(same_pair(output(1).converging_cell.previous_value, half)) << "no prediction: the trial value";
    EXPECT_TRUE(same_pair(output(1).operant_value, half));
    EXPECT_TRUE(same_pair(output(1).predicted_cell.value, empty));
    EXPECT_TRUE(same_pair(output(1).converging_cell.trial_value, empty));
    EXPECT_TRUE(same_pair(net.get_operant_value_pair(1), half));
    EXPECT_TRUE(same_float(net.get_operant_prediction(1), 0.0f)) << "the step's values are gone";
}

TEST_F(NetworkStep, AnUncountedOutputSlotKeepsItsValueThroughTheReset) {
    net.set_operant_value(4, 0.3f);
    net.end_step_reset();
    EXPECT_TRUE(same_float(net.get_operant_prediction(4), 0.3f));
    EXPECT_EQ(pc::pipeline3_level2_count(), 2);
    EXPECT_TRUE(same_float(net.get_operant_prediction(3), 0.0f)) << "as the segment built it";
}

TEST_F(NetworkStep, IndicesOutsideTheStorageReadEmptyAndWriteNothing) {
    for (const std::int32_t i : {-1, 9, 20, std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(i);
        net.set_operant_value(i, 0.7f);
        net.set_operant_pair(i, {0.7f, 1.0f});
        net.set_input_value(i, 0.7f);
        EXPECT_TRUE(same_float(net.get_operant_prediction(i), 0.0f));
        EXPECT_TRUE(same_pair(net.get_operant_prediction_pair(i), empty));
        EXPECT_TRUE(same_pair(net.get_operant_discrepancy(i), empty));
        EXPECT_TRUE(same_pair(net.get_operant_value_pair(i), empty));
        EXPECT_TRUE(same_pair(net.get_operant_prediction_sum(i), empty));
        EXPECT_TRUE(same_float(net.get_input_second_value(i), 0.0f));
        EXPECT_TRUE(same_pair(net.get_input_pair(i), empty));
        EXPECT_TRUE(same_pair(net.get_pipeline13_reference_pair(i), empty));
    }
    EXPECT_EQ(pc::pipeline3_level2->segment_count, 1);
    for (std::int32_t i = 0; i < 9; ++i) {
        EXPECT_TRUE(same_float(net.get_operant_prediction(i), 0.0f)) << "slot " << i;
    }
}

TEST(NetworkStepOnEmptyLists, DoesNothing) {
    network net;
    net.set_pipeline13_value(0.5f);
    net.set_pipeline13_reference({0.5f, 1.0f}, {0.5f, 1.0f});
    net.set_operant_value(0, 0.5f);
    net.end_step_reset();
    EXPECT_TRUE(same_float(net.get_pipeline13_reference_previous_value(), 0.0f));
    EXPECT_TRUE(same_float(net.get_operant_prediction(0), 0.0f));
    EXPECT_TRUE(fresh_roots(look_at_roots()));
}

TEST_F(NetworkStep, PipelineThirteenValueAndReferenceKeepTheDifferenceCurrent) {
    struct row {
        const char* name;
        ai::cell_value sample;
        ai::cell_value previous;  // expected previous reference
    };
    const row rows[] = {
        {"a sample of weight 0.0 leaves the previous reference", {0.5f, 0.0f}, {0.25f, 1.0f}},
        {"a sample with weight is added into it", {0.5f, 1.0f}, {0.75f, 1.0f}},
        // value_add keeps the smaller weight; the flushed product leaves no value.
        {"an empty sample has weight above 0.0 and is added", empty, {0.0f, FLT_MIN}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        p13().reference_cell.previous_value = {0.25f, 1.0f};
        net.set_pipeline13_value({0.2f, 1.0f});
        EXPECT_TRUE(same_pair(p13().base_cell.value, {0.2f, 1.0f}));
        EXPECT_TRUE(same_pair(p13().difference_cell.value, {-0.2f, 1.0f})) << "no reference yet";

        net.set_pipeline13_reference({0.6f, 2.0f}, r.sample);
        EXPECT_TRUE(same_pair(p13().reference_cell.previous_value, r.previous))
            << describe(p13().reference_cell.previous_value);
        EXPECT_TRUE(same_pair(p13().reference_cell.value, {0.6f, 2.0f}));
        EXPECT_TRUE(same_pair(p13().difference_cell.value, ai::value_diff({0.6f, 2.0f}, {0.2f, 1.0f})));
        EXPECT_TRUE(same_pair(p13().base_cell.value, {0.2f, 1.0f}));
        EXPECT_TRUE(same_float(net.get_pipeline13_reference_value(), 0.3f));
        net.end_step_reset();
    }
}

TEST_F(NetworkStep, TheResetSettlesEveryCellOfEveryDelayElement) {
    struct row {
        const char* name;
        ai::cell_value value;
        ai::cell_value prediction;
        ai::cell_value settled;  // expected value
    };
    const row rows[] = {
        {"an empty value takes the prediction", empty, {0.3f, 0.6f}, {0.3f, 0.6f}},
        {"a value with weight stays", {0.1f, 1.0f}, {0.3f, 0.6f}, {0.1f, 1.0f}},
        {"weight FLT_MIN counts as none", {0.9f, FLT_MIN}, {0.3f, 0.6f}, {0.3f, 0.6f}},
        {"both empty stay empty", empty, empty, empty},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto stir = [&r](auto& d) {
            d.flag = true;
            auto set = [&r](auto& c) {
                c.value = r.value;
                c.prediction = r.prediction;
                c.l_prediction_0 = {};
                c.l_prediction_0.scalar_a = 1.0f;
                c.l_prediction_0.value = {0.5f, 1.0f};
                c.l_prediction_0.scalar_b = 2.0f;
                c.l_prediction_1.scalar_a = 3.0f;
                c.l_prediction_1.value = {0.5f, 1.0f};
                c.l_prediction_1.scalar_b = 4.0f;
            };
            set(d.cell_11);
            set(d.cell_12);
            set(d.cell_13);
            set(d.cell_14);
        };
        auto check = [&r](auto& d) {
            EXPECT_FALSE(d.flag);
            auto settled = [&r](auto& c, const char* which) {
                SCOPED_TRACE(which);
                EXPECT_TRUE(same_pair(c.value, r.settled)) << describe(c.value);
                EXPECT_TRUE(same_pair(c.prediction, empty));
                EXPECT_EQ(c.l_prediction_0.scalar_a, 0.0f);
                EXPECT_TRUE(same_pair(c.l_prediction_0.value, empty));
                EXPECT_EQ(c.l_prediction_0.scalar_b, 0.0f);
                EXPECT_EQ(c.l_prediction_1.scalar_a, 0.0f);
                EXPECT_TRUE(same_pair(c.l_prediction_1.value, empty));
                EXPECT_EQ(c.l_prediction_1.scalar_b, 4.0f) << "the second term count is kept";
            };
            settled(d.cell_11, "cell_11");
            settled(d.cell_12, "cell_12");
            settled(d.cell_13, "cell_13");
            settled(d.cell_14, "cell_14");
        };
        ai::for_each_element(p13().delay_block.delay_lines, stir);
        ai::for_each_element(input(2).delay_block.delay_lines, stir);
        net.end_step_reset();
        ai::for_each_element(p13().delay_block.delay_lines, check);
        ai::for_each_element(input(2).delay_block.delay_lines, check);
    }
}

TEST_F(NetworkStep, TheResetMovesCurrentValuesToPreviousAndClearsTheBlockState) {
    input(0).base_cell.value = {0.1f, 1.0f};
    input(0).input_cell.value = {0.2f, 1.0f};
    input(0).input_cell.trial_value = {0.3f, 1.0f};
    input(0).diff_cell.value = {0.4f, 1.0f};
    input(0).input_cell.classifier.echolines.outputcells.state = ai::echoline_source::operant_line;
    output(0).converging_cell.value = {0.6f, 1.0f};
    output(0).converging_cell.trial_value = {0.7f, 1.0f};
    output(0).predicted_cell.prediction = {0.8f, 1.0f};
    output(0).classifier.echolines.outputcells.state = ai::echoline_source::output_lines;
    p13().base_cell.value = {0.1f, 1.0f};
    p13().reference_cell.value = {0.2f, 1.0f};
    p13().difference_cell.value = {0.3f, 1.0f};

    net.end_step_reset();

    EXPECT_TRUE(same_pair(input(0).base_cell.value, empty));
    EXPECT_TRUE(same_pair(input(0).input_cell.previous_value, {0.2f, 1.0f}));
    EXPECT_TRUE(same_pair(input(0).input_cell.value, empty));
    EXPECT_TRUE(same_pair(input(0).input_cell.trial_value, {0.3f, 1.0f})) << "trial values survive";
    EXPECT_TRUE(same_pair(input(0).diff_cell.previous_value, {0.4f, 1.0f}));
    EXPECT_TRUE(same_pair(input(0).diff_cell.value, empty));
    EXPECT_EQ(input(0).input_cell.classifier.echolines.outputcells.state, ai::echoline_source::none);
    EXPECT_TRUE(same_float(net.get_input_second_value(0), 0.2f));

    EXPECT_TRUE(same_pair(output(0).predicted_cell.previous_value, {0.8f, 1.0f})) << "the prediction";
    EXPECT_TRUE(same_pair(output(0).converging_cell.previous_value, {0.6f, 1.0f}));
    EXPECT_TRUE(same_pair(output(0).converging_cell.trial_value, empty));
    EXPECT_EQ(output(0).classifier.echolines.outputcells.state, ai::echoline_source::none);

    EXPECT_TRUE(same_pair(p13().base_cell.value, empty));
    EXPECT_TRUE(same_pair(p13().reference_cell.previous_value, {0.2f, 1.0f}));
    EXPECT_TRUE(same_pair(p13().difference_cell.previous_value, {0.3f, 1.0f}));
    EXPECT_TRUE(same_float(net.get_pipeline13_reference_previous_value(), 0.2f));
}

TEST_F(NetworkStep, TheInputsAndOutputsResetLeavesThePipelineThirteenElement) {
    input(1).input_cell.value = {0.2f, 1.0f};
    output(1).converging_cell.trial_value = {0.7f, 1.0f};
    p13().reference_cell.value = {0.2f, 1.0f};
    net.fpu_setup_and_reset_io();
    EXPECT_TRUE(same_pair(input(1).input_cell.previous_value, {0.2f, 1.0f}));
    EXPECT_TRUE(same_pair(output(1).converging_cell.previous_value, {0.7f, 1.0f}));
    EXPECT_TRUE(same_pair(p13().reference_cell.value, {0.2f, 1.0f}));
    EXPECT_TRUE(same_pair(p13().reference_cell.previous_value, empty));
}

TEST_F(NetworkStep, ValueResetsEmptyValuesAndKeepTheSecondLearningStateAndTheRing) {
    auto stir = [] {
        input(0).input_cell.previous_value = {0.2f, 1.0f};
        input(0).input_cell.trial_value = {0.3f, 1.0f};
        input(0).input_cell.energy_levels.gap = 0.5f;
        input(0).delay_block.ring.position = 7;
        input(0).delay_block.ring.at(7)->value = {0.4f, 1.0f};
        input(0).delay_block.delay_lines.at(1)->cell_12.l_prediction_1.scalar_b = 4.0f;
        input(0).delay_block.delay_lines.at(1)->cell_12.prediction = {0.4f, 1.0f};
        output(0).operant_value = {0.5f, 1.0f};
        output(0).predicted_cell.l_prediction_1.value = {0.5f, 1.0f};
        output(0).energy_levels.best_value = 0.5f;
        output(0).predicted_cell.l_prediction_0.scalar_a = 2.0f;
        output(0).predicted_cell.l_prediction_0.scalar_b = 3.0f;
        p13().reference_cell.previous_value = {0.6f, 1.0f};
        p13_delay(0).cell_11.value = {0.6f, 1.0f};
    };
    auto inputs_reset = [] {
        return same_pair(input(0).input_cell.previous_value, empty) &&
               same_pair(input(0).input_cell.trial_value, empty) && input(0).input_cell.energy_levels.gap == 0.0f &&
               same_pair(input(0).delay_block.ring.at(7)->value, empty) &&
               same_pair(input(0).delay_block.delay_lines.at(1)->cell_12.prediction, empty);
    };
    auto outputs_reset = [] {
        return same_pair(output(0).operant_value, empty) && output(0).energy_levels.best_value == 0.0f &&
               output(0).predicted_cell.l_prediction_0.scalar_a == 0.0f &&
               output(0).predicted_cell.l_prediction_0.scalar_b == 0.0f;
    };
    auto p13_reset = [] {
        return same_pair(p13().reference_cell.previous_value, empty) && same_pair(p13_delay(0).cell_11.value, empty);
    };
    struct row {
        const char* name;
        void (network::*reset)();
        bool inputs, outputs, pipeline13;
    };
    const row rows[] = {
        {"inputs", &network::reset_pipeline1_values, true, false, false},
        {"outputs", &network::reset_pipeline3_values, false, true, false},
        {"pipeline 13 resets the inputs too", &network::reset_pipeline13_values, true, false, true},
        {"inputs and outputs", &network::reset_io_values, true, true, false},
        {"all", &network::reset_all_values, true, true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        stir();
        (net.*r.reset)();
        EXPECT_EQ(inputs_reset(), r.inputs);
        EXPECT_EQ(outputs_reset(), r.outputs);
        EXPECT_EQ(p13_reset(), r.pipeline13);
        EXPECT_EQ(input(0).delay_block.ring.position, 7);
        EXPECT_EQ(input(0).delay_block.delay_lines.at(1)->cell_12.l_prediction_1.scalar_b, 4.0f);
        EXPECT_TRUE(same_pair(output(0).predicted_cell.l_prediction_1.value, {0.5f, 1.0f}));
    }
}

// The four lanes of an output's activation or echo record.
std::vector<float> lanes(const ai::weights_A<4>& w) { return {w[0], w[1], w[2], w[3]}; }

TEST_F(NetworkStep, ReEncodingWritesTheCommandAtTheRingPositionAndIntoTheCurrentRecords) {
    // Nodes 0, 1/3, 2/3, 1: 0.7 is nearest 2/3, and the band from 0.25 up to
    // 0.7 also holds 1/3.
    const std::vector<float> encoded{0.0f, 1.0f, 1.0f, 0.0f};
    net.set_operant_value(1, 0.7f);
    output(1).converging_cell.value = {0.0f, 1.0f};
    auto& block = output(1).classifier.echolines;
    block.ring.position = 5;
    input(2).input_cell.value = {1.0f, 1.0f};
    auto& input_ring = input(2).input_cell.classifier.echolines.ring;
    input_ring.position = 32;

    net.re_encode_cells();

    EXPECT_EQ(lanes(output(1).classifier.activation), encoded);
    EXPECT_EQ(block.ring.position, 5) << "no advance";
    EXPECT_EQ(lanes(block.ring.at(5)->value), encoded);
    EXPECT_EQ(lanes(block.ring.at(4)->value), std::vector<float>(4, 0.0f));
    EXPECT_EQ(lanes(block.outputcells.operant_line.at(0)->value), encoded);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(lanes(block.outputcells.operant_output_lines[k].at(0)->value), encoded);
    }
    EXPECT_EQ(input_ring.position, 32);
    EXPECT_EQ(input_ring.at(32)->value[7], 1.0f) << "input 2's value 1.0 is its last lane";

    input(2).input_cell.value = {0.0f, 1.0f};
    net.re_encode_outputs();
    EXPECT_EQ(input_ring.at(32)->value[7], 1.0f) << "the inputs are left";
}

TEST_F(NetworkStep, StepPipelinesAdvancesTheEchoLinesOfEveryInputAndOutput) {
    for (std::int32_t i = 0; i < 3; ++i) {
        input(i).input_cell.classifier.echolines.outputcells.operant_line.at(1)->value[5] = 1.0f;
    }
    for (std::int32_t i = 0; i < 2; ++i) output(i).classifier.echolines.outputcells.operant_line.at(1)->value[2] = 1.0f;
    net.step_pipelines();
    const auto advanced = [](auto& block, std::size_t lane) {
        bool all = block.outputcells.state == ai::echoline_source::operant_line;
        for (std::size_t k = 0; k < 4; ++k) {
            all = all && block.outputcells.operant_output_lines[k].at(1)->value[lane] == 1.0f;
        }
        return all;
    };
    for (std::int32_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(advanced(input(i).input_cell.classifier.echolines, 5)) << "input " << i;
    }
    for (std::int32_t i = 0; i < 2; ++i) EXPECT_TRUE(advanced(output(i).classifier.echolines, 2)) << "output " << i;
}

TEST_F(NetworkStep, TheNetStepAndTheValuesByCountReachTheLists) {
    const float values[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    net.set_inputs_n<8>(values);
    net.set_operant_values_n<2>(values + 4);
    float inputs[3] = {};
    float outputs[2] = {};
    net.get_input_values_n<8>(inputs, 3);
    net.get_outputs_n<2>(outputs);
    EXPECT_EQ(std::vector<float>(inputs, inputs + 3), std::vector<float>(values, values + 3));
    EXPECT_EQ(std::vector<float>(outputs, outputs + 2), std::vector<float>(values + 4, values + 6));
    const std::int32_t position = p13().delay_block.ring.position;
    net.net_step_cells();
    EXPECT_EQ(p13().delay_block.ring.position, position + 1);
}

TEST_F(NetworkStep, EveryEntryToTheOutputsByCountStopsAtN) {
    using entry = void (network::*)(float*) const;
    struct row {
        const char* name;
        entry one;
        entry two;
    };
    const row rows[] = {
        {"get_outputs_n", &network::get_outputs_n<1>, &network::get_outputs_n<2>},
        {"get_operant_predictions_n", &network::get_operant_predictions_n<1>, &network::get_operant_predictions_n<2>},
        {"get_output_predictions_n", &network::get_output_predictions_n<1>, &network::get_output_predictions_n<2>},
    };
    net.set_operant_value(0, 0.25f);
    net.set_operant_value(1, 0.75f);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        float out[3] = {9.0f, 9.0f, 9.0f};
        (net.*r.one)(out);
        EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{0.25f, 9.0f, 9.0f}));
        (net.*r.two)(out);
        EXPECT_EQ(std::vector<float>(out, out + 3), (std::vector<float>{0.25f, 0.75f, 9.0f}));
    }
}

TEST_F(NetworkStep, ValueSettersFromAFloatListWriteTheFirstElementsInListOrder) {
    struct row {
        const char* name;
        std::vector<float> values;
    };
    const row rows[] = {
        {"no value", {}},
        {"fewer values than elements", {0.25f}},
        {"more values than elements", {0.1f, 0.2f, 0.3f, 0.4f}},
    };
    const ai::cell_value kept{9.0f, 1.0f};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ai::float_list values;
        for (float v : r.values) values.emplace_back()->value = v;
        for (std::int32_t i = 0; i < 3; ++i) input(i).input_cell.value = kept;
        for (std::int32_t i = 0; i < 2; ++i) net.set_operant_pair(i, kept);
        net.set_input_values_from_list(values);
        net.set_operant_values_from_list(values);
        const auto expected = [&](std::size_t k) {
            return k < r.values.size() ? ai::cell_value{r.values[k], 1.0f} : kept;
        };
        for (std::int32_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(same_pair(input(i).input_cell.value, expected(i))) << "input " << i;
        }
        for (std::int32_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(same_pair(output(i).predicted_cell.value, expected(i)));
            EXPECT_TRUE(same_pair(output(i).converging_cell.trial_value, expected(i)));
            EXPECT_TRUE(same_pair(output(i).operant_value, expected(i)));
        }
        values.clear();
    }
}

TEST_F(NetworkStep, PipelineThirteenSettersReachTheElementTheyNameAndNoOther) {
    pc::pipeline13_level2->emplace_back();
    ASSERT_EQ(pc::pipeline13_level2_count(), 2);
    ai::pipeline13_element& first = p13();
    ai::pipeline13_element& second = *pc::pipeline13_element_at(1);

    second.reference_cell.previous_value = {0.2f, 1.0f};
    net.set_pipeline13_reference_and_value({0.6f, 2.0f}, {0.1f, 1.0f}, {0.2f, 1.0f}, 1);
    EXPECT_TRUE(same_pair(second.reference_cell.value, {0.6f, 2.0f}));
    EXPECT_NEAR(net.get_pipeline13_reference_previous_value(1), 0.3f, 1e-6f) << "the sample is added";
    EXPECT_TRUE(same_pair(second.base_cell.value, {0.2f, 1.0f}));
    EXPECT_TRUE(same_float(second.difference_cell.value.get_value(), 0.3f - 0.2f));
    net.set_pipeline13_value(0.5f, 1);
    EXPECT_TRUE(same_pair(net.get_pipeline13_base_pair(1), {0.5f, 1.0f}));
    EXPECT_TRUE(same_float(second.difference_cell.value.get_value(), 0.3f - 0.5f));
    net.set_pipeline13_reference(0.4f, 0.2f, 1);
    EXPECT_TRUE(same_float(net.get_pipeline13_reference_value(1), 0.4f));
    EXPECT_TRUE(same_float(second.difference_cell.value.get_value(), 0.4f - 0.5f));

    // Beyond the storage nothing is written, as for the other operations.
    for (const std::int32_t i : {-1, 46, std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(i);
        net.set_pipeline13_value(0.7f, i);
        net.set_pipeline13_reference(0.7f, 0.7f, i);
        net.set_pipeline13_reference_and_value({0.7f, 1.0f}, {0.7f, 1.0f}, {0.7f, 1.0f}, i);
    }
    EXPECT_EQ(pc::pipeline13_level2->segment_count, 1);
    for (const ai::cell_value* pair : {&first.base_cell.value, &first.reference_cell.value,
                                       &first.reference_cell.previous_value, &first.difference_cell.value}) {
        EXPECT_TRUE(same_pair(*pair, empty)) << "element 0 is left alone";
    }
    EXPECT_TRUE(same_float(second.base_cell.value.get_value(), 0.5f));
}

// Working steps of the controller without the energy search: the inputs
// and the reference move, the command alternates.
void run_learning_steps(network& net, int steps) {
    for (int step = 0; step < steps; ++step) {
        const float phase = static_cast<float>(step % 4) / 3.0f;
        const float inputs[8] = {phase, 1.0f - phase, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        net.set_pipeline13_value({0.0f, 1.0f});
        net.set_pipeline13_reference({phase, 1.0f}, {0.0f, 0.0f});
        net.set_inputs_n<8>(inputs);
        net.net_step_cells();
        net.learn_pass();
        net.step_pipelines();
        net.set_operant_value(0, step % 2 == 0 ? 0.7f : 0.0f);
        net.set_operant_value(1, step % 2 == 0 ? 0.0f : 0.7f);
        net.re_encode_cells();
        net.end_step_reset();
    }
}

struct classifier_census {
    std::int32_t in_buckets = 0;
    std::int32_t in_output_lines = 0;
    std::int32_t dead_targets = 0;
};

// Counts the classifiers and those whose target is not a delay element of a
// counted input or pipeline-13 element.
classifier_census take_census() {
    std::set<const void*> live;
    pc::for_each_input_element([&live](ai::input_element& e) {
        ai::for_each_element(e.delay_block.delay_lines, [&live](auto& d) { live.insert(&d); });
    });
    pc::for_each_pipeline13_element([&live](ai::pipeline13_element& e) {
        ai::for_each_element(e.delay_block.delay_lines, [&live](auto& d) { live.insert(&d); });
    });
    classifier_census census;
    const auto check = [&](std::int32_t& count) {
        return [&](auto& c) {
            ++count;
            if (live.count(c.target) == 0) ++census.dead_targets;
        };
    };
    ai::walk_bucket_classifiers(*pc::classifier_buckets, check(census.in_buckets));
    pc::for_each_output_element([&](ai::output_element& e) {
        for (std::size_t k = 0; k < 4; ++k) {
            ai::for_each_element(e.classifier.echolines.outputcells.operant_output_lines[k], [&](auto& cell) {
                ai::for_each_element(cell.assoc_line.operants, check(census.in_output_lines));
                ai::for_each_element(cell.assoc_line.inputs, check(census.in_output_lines));
            });
        }
    });
    return census;
}

TEST_F(NetworkStep, LearningStepsGrowClassifiersThatAShrinkLeavesWithLiveTargets) {
    run_learning_steps(net, 12);
    const classifier_census learnt = take_census();
    EXPECT_GT(learnt.in_buckets, 0) << "the bucket table learns";
    EXPECT_GT(learnt.in_output_lines, 0) << "the outputs' operant lines learn";
    EXPECT_EQ(learnt.dead_targets, 0);
    for (std::int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(output(i).classifier.echolines.outputcells.state, ai::echoline_source::none) << "reset";
    }

    net.resize_pipeline1_level2(1);
    const classifier_census shrunk = take_census();
    EXPECT_EQ(shrunk.dead_targets, 0);
    EXPECT_LT(shrunk.in_buckets + shrunk.in_output_lines, learnt.in_buckets + learnt.in_output_lines);
    run_learning_steps(net, 4);
    EXPECT_EQ(take_census().dead_targets, 0);
}

TEST_F(NetworkStep, TheLearningPassLoadsTheOperantLinesFromTheOutputLines) {
    net.learn_pass();
    for (std::int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(input(i).input_cell.classifier.echolines.outputcells.state, ai::echoline_source::output_lines);
    }
    for (std::int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(output(i).classifier.echolines.outputcells.state, ai::echoline_source::output_lines);
    }
}

TEST_F(NetworkStep, CopiesPredictionsAndInputValuesToAFloatList) {
    net.set_operant_value(0, 0.25f);
    net.set_operant_value(1, 0.75f);
    net.set_input_value(2, 0.5f);
    ai::float_list out;
    out.emplace_back()->value = 9.0f;
    const auto floats = [&out] {
        std::vector<float> v;
        ai::for_each_element(out, [&v](const auto& f) { v.push_back(f.value); });
        return v;
    };
    net.copy_operant_predictions_to_list(out, -1);
    EXPECT_EQ(floats(), (std::vector<float>{0.25f, 0.75f}));
    net.copy_operant_predictions_to_list(out, 1);
    EXPECT_EQ(floats(), (std::vector<float>{0.25f}));
    net.copy_input_values_to_list(out, -1);
    EXPECT_EQ(floats(), (std::vector<float>{0.0f, 0.0f, 0.5f}));
    out.clear();
}

}  // namespace
