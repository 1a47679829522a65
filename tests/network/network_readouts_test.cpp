// The network's read-outs: what they copy, and how their destinations grow
// and never shrink. Their wait for a step that holds the network lock is in
// network_lock_test.cpp.
#include <cmath>
#include <cstdint>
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
using container_tests::same_pair;
using pc = ai::pipelines_collection;

// Sets up the elements that the read-outs copy from and returns the same network. A read-out test
// then writes its values straight into the elements through `pc`.
network& sized(network& net, std::int32_t inputs, std::int32_t outputs) {
    net.resize_pipeline1_level2(inputs);
    net.resize_pipeline3_level2(outputs);
    net.resize_pipeline13_level2_locked();
    return net;
}

// The four ints of a chart record in a form that can be compared, so that one EXPECT_EQ covers the
// whole view.
struct chart_ints {
    std::int32_t chart_kind, cell_list, size_a, size_b;
    bool operator==(const chart_ints&) const = default;
};

std::vector<chart_ints> ints_of(const ai::CHART_DATA_STRUCT_A& view) {
    std::vector<chart_ints> out;
    for (const auto& r : view.charts) out.push_back({r.chart_kind, r.cell_list, r.size_a, r.size_b});
    return out;
}

TEST(NetworkReadouts, DisplayRecordsTakeTheirIntsFromTheInputsThenTheOutputs) {
    // What a record looks like when the read-out grew the vector but had no cell for it: the view
    // gets 3 records even with a single input.
    const chart_ints unwritten{0, 0, 0, 0};
    // Marks the records that were in the vector before the call.
    const chart_ints earlier{7, 7, 7, 7};
    struct row {
        const char* name;
        std::int32_t inputs, outputs;
        std::size_t records_before;
        std::vector<chart_ints> expected;
    };
    // cell_list is 1 where an output has the record's index and 0 where only an input has it, so 3
    // inputs and 2 outputs give 1, 1, 0. Cells past the third write nothing.
    const row rows[] = {
        {"3 inputs and 2 outputs", 3, 2, 0, {{3, 1, 16, 4}, {3, 1, 16, 4}, {3, 0, 16, 4}}},
        {"1 input, no outputs", 1, 0, 0, {{3, 0, 16, 4}, unwritten, unwritten}},
        {"a longer vector keeps its records past 3",
         3,
         2,
         5,
         {{3, 1, 16, 4}, {3, 1, 16, 4}, {3, 0, 16, 4}, earlier, earlier}},
        {"more than 3 cells write 3 records", 5, 4, 0, {{3, 1, 16, 4}, {3, 1, 16, 4}, {3, 1, 16, 4}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        network net;
        sized(net, r.inputs, r.outputs);
        ai::CHART_DATA_STRUCT_A view;
        for (std::size_t i = 0; i < r.records_before; ++i) {
            view.charts.push_back({});
            view.charts.back().chart_kind = view.charts.back().cell_list = 7;
            view.charts.back().size_a = view.charts.back().size_b = 7;
        }
        // The caller sets the sizes before the read-out, and each record written must carry them
        // as 16 and 4.
        view.size_a = 16;
        view.size_b = 4;
        net.collect_display_records(view);
        EXPECT_EQ(ints_of(view), r.expected);
        // The read-out deals with the ints only, so the lines and the title stay empty.
        for (const auto& record : view.charts) {
            EXPECT_TRUE(record.lines.empty());
            EXPECT_TRUE(record.title.empty());
        }
    }
}

TEST(NetworkReadouts, InputValuesFillUpToTheLimitAndKeepLaterRecords) {
    network net;
    sized(net, 5, 2);
    // The inputs get the values 0.1 to 0.5 and the same previous value 0.5, so each record has its
    // own value and its own change.
    for (std::int32_t i = 0; i < 5; ++i) {
        pc::input_element_at(i)->input_cell.value = {0.1f * static_cast<float>(i + 1), 1.0f};
        pc::input_element_at(i)->input_cell.previous_value = {0.5f, 1.0f};
    }
    // No input holds 9.0, so a record that still shows it was not written.
    const ai::input_view_record stale{{9.0f, 1.0f}, {9.0f, 1.0f}};
    std::vector<ai::input_view_record> records(5, stale);
    net.collect_pipeline1_values(records, 3);
    ASSERT_EQ(records.size(), 5u);
    for (std::size_t i = 0; i < 3; ++i) {
        const ai::cell_value value = pc::input_element_at(static_cast<std::int32_t>(i))->input_cell.value;
        EXPECT_TRUE(same_pair(records[i].value, value)) << i;
        EXPECT_TRUE(same_pair(records[i].change, ai::value_diff(value, {0.5f, 1.0f}))) << i;
    }
    // The limit of 3 leaves records 3 and 4 alone although inputs with these indexes exist.
    for (std::size_t i = 3; i < 5; ++i) EXPECT_TRUE(same_pair(records[i].value, stale.value)) << i;

    std::vector<ai::input_view_record> fresh;
    net.collect_pipeline1_values(fresh, 3);
    EXPECT_EQ(fresh.size(), 3u);
    std::vector<ai::input_view_record> few;
    // With 2 inputs and a limit of 3 the number of inputs decides, and the vector grows no further
    // than that.
    net.resize_pipeline1_level2(2);
    net.collect_pipeline1_values(few, 3);
    EXPECT_EQ(few.size(), 2u) << "no more records than inputs";
}

// Unlike the read-outs into vectors, this one replaces the content of its list: 7 pairs before and
// 2 outputs give a list of 2.
TEST(NetworkReadouts, OperantValuesReplaceTheListsPairsInItsFirstSegment) {
    struct row {
        const char* name;
        std::int32_t pairs_before;
        std::int32_t max_count;
        std::int32_t copied;
    };
    // A count of -1 sets no limit, so both outputs are copied; 1 copies the first output only, and
    // 0 leaves the list without pairs.
    const row rows[] = {
        {"a list of 7 pairs", 7, -1, 2},
        {"a list of two segments", 600, -1, 2},
        {"an empty list", 0, -1, 2},
        {"at most one", 7, 1, 1},
        {"none", 7, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        network net;
        sized(net, 3, 2);
        net.set_operant_value(0, 0.25f);
        // Written directly with weight 2.0, whereas set_operant_value gives output 0 the weight
        // 1.0. The copy has to carry the weight along with the value.
        pc::output_element_at(1)->converging_cell.value = {0.6f, 2.0f};
        ai::value_list values;
        for (std::int32_t i = 0; i < r.pairs_before; ++i) values.push_back({9.0f, 1.0f});
        // Kept to show that the list goes on using its first segment. The null check further down
        // passes over a list that had no segment yet.
        auto* const first_segment = values.first;

        net.copy_operant_values_to_list(values, r.max_count);

        EXPECT_EQ(values.size(), r.copied);
        if (first_segment != nullptr) {
            // Holds for the list of 600 pairs too: of its two segments one remains.
            EXPECT_EQ(values.segment_count, 1);
            EXPECT_EQ(values.first, first_segment);
        }
        const ai::cell_value expected[] = {{0.25f, 1.0f}, {0.6f, 2.0f}};
        for (std::int32_t i = 0; i < r.copied; ++i) {
            EXPECT_TRUE(same_pair(*values.at(i), expected[i])) << i << ": " << describe(*values.at(i));
        }
        values.clear();
    }
}

TEST(NetworkReadouts, OperantDiscrepanciesPoolThePredictionWithTheTrialValue) {
    network net;
    sized(net, 3, 2);
    ai::output_element& e = *pc::output_element_at(1);
    // The first number of a pair is its value times its weight, so {0.6, 2.0} stands for 0.3. The
    // prediction {0.2, 1.0} and the trial value {0.0, 1.0} pool by adding to {0.2, 2.0}, which
    // stands for 0.1, and the error is 0.3 - 0.1 = 0.2.
    e.predicted_cell.value = {0.6f, 2.0f};
    e.predicted_cell.prediction = {0.2f, 1.0f};
    e.converging_cell.trial_value = {0.0f, 1.0f};
    // Output 0 has a prediction and a trial value but no value of its own. Its pool is {0.2 + 0.4,
    // 1.0 + 1.0} = {0.6, 2.0}.
    pc::output_element_at(0)->predicted_cell.prediction = {0.2f, 1.0f};
    pc::output_element_at(0)->converging_cell.trial_value = {0.4f, 1.0f};
    const ai::operant_view_record stale{{9.0f, 1.0f}, {9.0f, 1.0f}, {9.0f, 1.0f}, {9.0f, 1.0f}};
    // One record more than there are outputs, to show that the third is left as it was.
    std::vector<ai::operant_view_record> records(3, stale);

    net.collect_operant_discrepancies(records);

    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(same_pair(records[1].current, {0.6f, 2.0f}));
    EXPECT_TRUE(same_pair(records[1].value, {0.6f, 2.0f}));
    EXPECT_TRUE(same_pair(records[1].pooled_prediction, {0.2f, 2.0f}));
    // value_diff({0.6, 2.0}, {0.2, 2.0}) = {0.4, 2.0}, re-weighted with 2.0.
    EXPECT_TRUE(same_pair(records[1].error, ai::value_reweight({(0.3f - 0.1f) * 2.0f, 2.0f}, 2.0f)))
        << describe(records[1].error);
    EXPECT_NEAR(records[1].error.get_value(), 0.2f, 1e-6f);
    // Without a value the pool is current, and the error takes the value's
    // weight: none.
    EXPECT_TRUE(same_pair(records[0].current, {0.6f, 2.0f}));
    EXPECT_TRUE(same_pair(records[0].value, empty));
    EXPECT_FALSE(records[0].error.has_value()) << describe(records[0].error);
    EXPECT_TRUE(same_pair(records[2].current, stale.current));
}

TEST(NetworkReadouts, DiscrepancyTermsOfThePipelineThirteenElementsThenTheInputGaps) {
    network net;
    sized(net, 3, 2);
    // This pair stands for -0.5 / 2.0 = -0.25. The term is its size without the sign, 0.25.
    pc::pipeline13_element_at(0)->difference_cell.value = {-0.5f, 2.0f};
    for (std::int32_t i = 0; i < 3; ++i) {
        // The gaps 0.125, 0.25 and 0.375 are exact in binary, so the terms can be compared for
        // equality.
        pc::input_element_at(i)->input_cell.energy_levels.gap = 0.125f * static_cast<float>(i + 1);
    }
    ai::operant_input_energy_level_struct level;
    // A term already in the list before the call; it must stay in front of the new ones.
    level.levels.emplace_back()->value = 7.0f;
    net.record_pipeline13_discrepancies(level);
    std::vector<float> terms;
    ai::for_each_element(level.levels, [&terms](const auto& t) { terms.push_back(t.value); });
    // The earlier term comes first, then the one for pipeline 13, then the three gaps in input
    // order.
    EXPECT_EQ(terms, (std::vector<float>{7.0f, 0.25f, 0.125f, 0.25f, 0.375f})) << "nothing is cleared first";
    level.clear_levels();
}

TEST(NetworkReadouts, HistoriesReadEveryRingNewestFirstAndKeepEntriesPastTheCells) {
    network net;
    sized(net, 3, 2);
    auto& output_ring = pc::output_element_at(1)->classifier.echolines.ring;
    // The read-out starts at the ring position and goes back: record 2 has its weight in lane 3,
    // record 1 in lane 1, and record 0 has none and gives -1. Hence the expected 3, 1, -1.
    output_ring.position = 2;
    output_ring.at(2)->value[3] = 0.5f;
    output_ring.at(1)->value[1] = 0.5f;
    auto& input_ring = pc::input_element_at(0)->input_cell.classifier.echolines.ring;
    // Only the record at the position has a weight, in lane 6, so the entries after the first are
    // -1.
    input_ring.position = 0;
    input_ring.at(0)->value[6] = 1.0f;
    const ai::winner_lanes stale{9};
    struct row {
        const char* name;
        // A member pointer lets both history read-outs run through the same checks.
        void (network::*collect)(std::vector<ai::winner_lanes>&) const;
        std::size_t cells;
        std::size_t which;
        std::vector<std::int32_t> newest;  // expected first entries of history `which`
    };
    const row rows[] = {
        {"outputs", &network::collect_pipeline3_histories, 2, 1, {3, 1, -1}},
        {"inputs", &network::collect_pipeline1_histories, 3, 0, {6, -1, -1}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Five entries are more than the 2 outputs or the 3 inputs, so each row has some that must
        // stay as they are.
        std::vector<ai::winner_lanes> histories(5, stale);
        (net.*r.collect)(histories);
        ASSERT_EQ(histories.size(), 5u);
        for (std::size_t i = 0; i < r.cells; ++i) EXPECT_EQ(histories[i].size(), 33u) << "one entry per ring record";
        const ai::winner_lanes& h = histories[r.which];
        EXPECT_EQ(std::vector<std::int32_t>(h.begin(), h.begin() + 3), r.newest);
        for (std::size_t i = r.cells; i < 5; ++i) EXPECT_EQ(histories[i], stale) << i;

        // An empty vector grows to one history for each cell and no further.
        std::vector<ai::winner_lanes> fresh;
        (net.*r.collect)(fresh);
        EXPECT_EQ(fresh.size(), r.cells);
    }
}

TEST(NetworkReadouts, PipelineThirteenDisplayPairsLeaveTheCaseTracesAndLaterRecords) {
    network net;
    sized(net, 3, 2);
    ai::pipeline13_element& e = *pc::pipeline13_element_at(0);
    e.base_cell.value = {0.1f, 1.0f};
    e.reference_cell.value = {0.4f, 2.0f};
    // The reference stands for 0.4 / 2.0 = 0.2 and was 0.1 before, so the expected
    // reference_change describes a rise of 0.1.
    e.reference_cell.previous_value = {0.1f, 1.0f};
    e.difference_cell.value = {0.3f, 1.0f};
    // The delay pairs are expected from cell_11 of the first delay line, the only delay cell given
    // values here.
    ai::delay_element<13>& d = *e.delay_block.delay_lines.at(0);
    d.cell_11.value = {0.5f, 2.0f};
    d.cell_11.prediction = {0.1f, 1.0f};
    ai::calibration_trace trace;
    // Two records for the one pipeline 13 element. The first gets new display pairs but keeps its
    // case index and its traces, and the second must not change.
    trace.cell_records.resize(2);
    trace.cell_records[0].case_index = 3;
    trace.cell_records[0].case_traces.resize(4);
    trace.cell_records[1].display_pairs.value = {9.0f, 1.0f};

    net.collect_pipeline13_discrepancies(trace);

    ASSERT_EQ(trace.cell_records.size(), 2u);
    const ai::pipeline13_display_pairs& p = trace.cell_records[0].display_pairs;
    EXPECT_TRUE(same_pair(p.value, {0.1f, 1.0f}));
    EXPECT_TRUE(same_pair(p.reference, {0.4f, 2.0f}));
    EXPECT_TRUE(same_pair(p.difference, {0.3f, 1.0f}));
    EXPECT_TRUE(same_pair(p.reference_change, ai::value_diff({0.4f, 2.0f}, {0.1f, 1.0f})));
    EXPECT_TRUE(same_pair(p.delay_prediction, {0.1f, 1.0f}));
    // e = value_diff({0.5, 2.0}, {0.1, 1.0}): value 0.15, re-weighted with 2.0.
    const ai::cell_value e11 = ai::value_diff({0.5f, 2.0f}, {0.1f, 1.0f});
    // The difference 0.25 - 0.1 = 0.15 is stored with the weight 2.0 of the cell's value, which
    // makes the pair {0.3, 2.0}.
    EXPECT_TRUE(same_pair(p.delay_error, {e11.get_value() * 2.0f, 2.0f})) << describe(p.delay_error);
    EXPECT_EQ(trace.cell_records[0].case_index, 3);
    EXPECT_EQ(trace.cell_records[0].case_traces.size(), 4u);
    EXPECT_TRUE(same_pair(trace.cell_records[1].display_pairs.value, {9.0f, 1.0f}));

    ai::calibration_trace fresh;
    net.collect_pipeline13_discrepancies(fresh);
    EXPECT_EQ(fresh.cell_records.size(), 1u);
}

TEST(NetworkReadouts, EnergyLevelsOfTheOutputsThenTheInputsSortedByValue) {
    network net;
    sized(net, 3, 2);
    // Appends one level record to an element and fills it in; the tests below give them out of
    // order, so that the sorting shows.
    const auto add = [](ai::operant_input_energy_levels_struct& levels, float value, float energy) {
        ai::operant_input_energy_level_struct* r = levels.records.emplace_back();
        r->value = value;
        r->energy = energy;
    };
    add(pc::output_element_at(0)->energy_levels, 0.2f, 1.0f);
    add(pc::output_element_at(0)->energy_levels, 0.9f, 2.0f);
    add(pc::output_element_at(0)->energy_levels, -0.1f, 3.0f);
    add(pc::input_element_at(1)->input_cell.energy_levels, 0.5f, 4.0f);
    // Four pairs that are not in order, so it can be told whether an entry was written, only
    // sorted or left alone.
    const ai::level_pairs stale{{7.0f, 7.0f}, {-7.0f, 7.0f}, {8.0f, 8.0f}, {-8.0f, 8.0f}};
    // Ten entries for 2 outputs and 3 inputs: the first five belong to the cells, outputs first,
    // and the other five to none.
    std::vector<ai::level_pairs> levels(10, stale);

    net.collect_energy_levels(levels);

    ASSERT_EQ(levels.size(), 10u);
    // The three records replace the pairs of 7, -7 and 8, and only the pair of -8 remains. Sorting
    // by falling value then puts 0.9 first and -8 last.
    EXPECT_EQ(levels[0], (ai::level_pairs{{0.9f, 2.0f}, {0.2f, 1.0f}, {-0.1f, 3.0f}, {-8.0f, 8.0f}}))
        << "the records overwrite the first pairs; the rest is sorted with them";
    EXPECT_EQ(levels[1], (ai::level_pairs{{8.0f, 8.0f}, {7.0f, 7.0f}, {-7.0f, 7.0f}, {-8.0f, 8.0f}}))
        << "an output without levels: only sorted";
    // Output 0, output 1 and input 0 come before it, so input 1 has index 3. Its single record
    // replaces the pair of 7, and 0.5 sorts in between 8 and -7.
    EXPECT_EQ(levels[3], (ai::level_pairs{{8.0f, 8.0f}, {0.5f, 4.0f}, {-7.0f, 7.0f}, {-8.0f, 8.0f}}))
        << "input 1 follows the 2 outputs";
    // Past the five cells the pairs are not even sorted and keep the order in which they were
    // given.
    for (std::size_t i = 5; i < 10; ++i) EXPECT_EQ(levels[i], stale) << i;

    std::vector<ai::level_pairs> fresh;
    net.collect_energy_levels(fresh);
    ASSERT_EQ(fresh.size(), 5u);
    // A new entry holds just the element's own records, sorted, with no filling up to four pairs.
    EXPECT_EQ(fresh[0], (ai::level_pairs{{0.9f, 2.0f}, {0.2f, 1.0f}, {-0.1f, 3.0f}}));
    EXPECT_TRUE(fresh[4].empty());
}

}  // namespace
