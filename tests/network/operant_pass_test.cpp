// The step's operant pass: the history predictions of the bucket table, then
// one energy search over the network, whose landscapes the step collects.
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "containers/random15.h"
#include "network/operant_energy_search.h"
#include "passes/classifier_bucket_passes.h"
#include "tests/support/trained_network.h"

namespace {

using network = ai::operant_kelvar1_with_echolines_ct;
using pc = ai::pipelines_collection;

// The value filter the controller hands in: here the identity, logging the
// output index of every call.
struct filter_log {
    std::vector<std::int32_t> indices;
    ai::energy_value_filter filter() {
        return [this](float v, std::int32_t o) {
            indices.push_back(o);
            return v;
        };
    }
};

// The step of a working step up to its operant pass, in the controller's
// order; the trained network's own steps stop before the search.
void step_to_operant_pass(network& net) {
    net.set_pipeline13_value({0.3f, 1.0f});
    net.set_pipeline13_reference({0.8f, 1.0f}, {0.0f, 0.0f});
    const float inputs[8] = {1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    net.set_inputs_n<8>(inputs);
    net.net_step_cells();
    net.learn_pass();
    net.step_pipelines();
}

// What a search leaves for the controller, in bits: the collected
// landscapes, the decision in the outputs, the calibration traces.
std::vector<std::uint32_t> search_result(network& net, const ai::calibration_trace& trace) {
    std::vector<std::uint32_t> bits;
    const auto add = [&bits](float x) { bits.push_back(std::bit_cast<std::uint32_t>(x)); };
    std::vector<ai::level_pairs> levels;
    net.collect_energy_levels(levels);
    for (const ai::level_pairs& cell : levels) {
        bits.push_back(static_cast<std::uint32_t>(cell.size()));
        for (const auto& [value, energy] : cell) {
            add(value);
            add(energy);
        }
    }
    pc::for_each_output_element([&add](const ai::output_element& e) {
        add(e.operant_value.weighted_sum);
        add(e.operant_value.weight);
        add(e.converging_cell.trial_value.weighted_sum);
    });
    for (const ai::cell_trace_record& r : trace.cell_records) {
        for (const auto& case_trace : r.case_traces) {
            for (const ai::delay_trace_record& d : case_trace) add(d.term);
        }
    }
    return bits;
}

enum class operant_pass { net_mode_pass, predictions_then_search, search_alone };

// A network trained from the same seed each time, one step on, its operant
// pass run in the given form from the same generator state.
std::vector<std::uint32_t> run_operant_pass(operant_pass form, filter_log& log) {
    test_support::trained_network trained{120};
    network& net = trained.net;
    step_to_operant_pass(net);
    ai::calibration_trace trace;
    ai::random15_seed(7);
    switch (form) {
        case operant_pass::net_mode_pass:
            net.net_mode_pass(&trace, log.filter());
            break;
        case operant_pass::predictions_then_search:
            ai::classifier_bucket_pass(0, false);
            ai::operant_energy_search(&net).run(&trace, log.filter());
            break;
        case operant_pass::search_alone:
            ai::operant_energy_search(&net).run(&trace, log.filter());
            break;
    }
    return search_result(net, trace);
}

TEST(OperantPass, IsTheHistoryPredictionsThenOneSearchBitForBit) {
    filter_log pass_calls;
    filter_log composed_calls;
    filter_log search_calls;
    const std::vector<std::uint32_t> pass = run_operant_pass(operant_pass::net_mode_pass, pass_calls);
    const std::vector<std::uint32_t> composed =
        run_operant_pass(operant_pass::predictions_then_search, composed_calls);
    const std::vector<std::uint32_t> search_alone = run_operant_pass(operant_pass::search_alone, search_calls);

    EXPECT_EQ(pass, composed);
    EXPECT_EQ(pass_calls.indices, composed_calls.indices);
    EXPECT_NE(pass, search_alone) << "the search sees the history predictions";
}

TEST(OperantPass, FillsEveryCellsLandscapeAndCallsTheFilterPerOutput) {
    test_support::trained_network trained{120};
    network& net = trained.net;
    step_to_operant_pass(net);
    ai::calibration_trace trace;
    filter_log log;
    net.net_mode_pass(&trace, log.filter());

    std::vector<ai::level_pairs> levels(7, ai::level_pairs{{9.0f, 9.0f}});
    net.collect_energy_levels(levels);
    ASSERT_EQ(levels.size(), 7u);
    for (std::size_t j = 0; j < 5; ++j) {
        SCOPED_TRACE(j);
        EXPECT_FALSE(levels[j].empty()) << "two outputs, then three inputs";
    }
    EXPECT_EQ(levels[5], (ai::level_pairs{{9.0f, 9.0f}})) << "records past the cells stay";

    ASSERT_FALSE(log.indices.empty());
    for (const std::int32_t o : log.indices) {
        EXPECT_TRUE(o == 0 || o == 1) << o;
    }
    EXPECT_EQ(trace.case_index, 0) << "the closing evaluation ran last";
    EXPECT_EQ(trace.cell_records.size(), 4u) << "the pipeline-13 cell, then three inputs";
}

TEST(OperantPass, WithoutATraceOrCellsItStillReturns) {
    {
        test_support::trained_network trained{40};
        step_to_operant_pass(trained.net);
        filter_log log;
        trained.net.net_mode_pass(nullptr, log.filter());
        EXPECT_GT(pc::output_element_at(0)->energy_levels.records.size(), 0);
    }
    network empty;
    filter_log log;
    empty.net_mode_pass(nullptr, log.filter());
    EXPECT_TRUE(log.indices.empty());
}

}  // namespace
