// The evaluation memo that a search run opens must not change one bit of
// what the search finds: the same trained network searched from the same
// seed, once through the memo and once with every evaluation in full, leaves
// the same landscapes, gaps, decisions, calibration traces and cells.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "containers/random15.h"
#include "network/operant_energy_search.h"
#include "tests/support/decision_states.h"
#include "tests/support/trained_network.h"

namespace {

using pc = ai::pipelines_collection;

using bit_log = test_support::outcome_detail::bit_list;

// What a search leaves behind, in bits.
void log_search(bit_log& log, const ai::calibration_trace& trace) {
    pc::for_each_input_element([&log](ai::input_element& e) {
        log.add(e.input_cell.energy_levels);
        log.add(e.input_cell.trial_value);
        for (std::size_t j = 0; j < 8; ++j) log.add(e.input_cell.classifier.activation[j]);
        log.add_delays(e.delay_block.delay_lines);
    });
    pc::for_each_output_element([&log](ai::output_element& e) {
        log.add(e.energy_levels);
        log.add(e.operant_value);
        log.add(e.converging_cell.trial_value);
        for (std::size_t j = 0; j < 4; ++j) log.add(e.classifier.activation[j]);
    });
    pc::for_each_pipeline13_element([&log](ai::pipeline13_element& e) { log.add_delays(e.delay_block.delay_lines); });
    log.add(trace.cell_counter);
    for (const ai::cell_trace_record& r : trace.cell_records) {
        log.add(r.case_index);
        for (const auto& entries : r.case_traces) {
            for (const ai::delay_trace_record& d : entries) {
                log.add(d.cumulative);
                log.add(d.step_prediction);
                log.add(d.step_change);
                log.add(d.term);
            }
        }
    }
}

struct searched {
    bit_log log;
    ai::energy_evaluation_memo::counts counts;
};

// Two decisions in a row on a network trained for the given steps; shorter
// loops than the controller's keep the plain runs quick.
searched search_twice(bool plain, int steps) {
    ai::energy_search_settings settings;
    settings.candidates = 12;
    settings.steps = 2;
    test_support::trained_network trained(steps);
    trained.net.plain_energy_evaluation = plain;
    searched out;
    for (std::uint32_t run = 0; run < 2; ++run) {
        trained.decision_ready();
        ai::random15_seed(11 + run);
        ai::calibration_trace trace;
        ai::operant_energy_search search(&trained.net, settings);
        search.run(&trace, &test_support::controller_threshold);
        log_search(out.log, trace);
        const auto& c = trained.net.evaluation_memo().statistics();
        out.counts.energy_hits += c.energy_hits;
        out.counts.prediction_hits += c.prediction_hits;
        out.counts.full += c.full;
    }
    return out;
}

std::size_t first_difference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

TEST(EnergySearchFastPath, TheMemoChangesNoBitOfTheSearch) {
    for (const int steps : {40, 150}) {
        SCOPED_TRACE(steps);
        const searched fast = search_twice(false, steps);
        const searched plain = search_twice(true, steps);
        ASSERT_EQ(fast.log.words.size(), plain.log.words.size());
        EXPECT_EQ(first_difference(fast.log.words, plain.log.words), fast.log.words.size())
            << "the first differing word";
        // The memo did answer most evaluations, and the plain run none.
        EXPECT_GT(fast.counts.energy_hits + fast.counts.prediction_hits, fast.counts.full);
        EXPECT_EQ(plain.counts.energy_hits + plain.counts.prediction_hits, 0);
    }
}

}  // namespace
