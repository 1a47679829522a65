// The decisions that the decision benchmark (bench/energy_search_bench.cpp)
// times and that the evaluation memo's tests check: a network of the running
// shape trained by the scripted run (trained_network.h) is saved once in
// memory; decision d loads it, seeds the generator with d + 1 and runs the
// next step up to its energy search. Every path of the search so starts
// from the same state, whichever ran before it.
//
// search_outcome lists, as bits, what a search leaves behind: the cells'
// landscapes, trial and operant values, activations, the delay elements'
// cell_13 and cell_14 predictions and the calibration trace.
//
// Only one network exists at a time (the class-wide lists).
#pragma once

#include <bit>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "passes/calibration_trace.h"
#include "tests/support/trained_network.h"

namespace test_support {

class saved_decisions {
public:
    explicit saved_decisions(int steps) : trained_(steps) {
        std::ostringstream out;
        trained_.net.save_to_stream(out);
        saved_ = out.str();
    }

    // The network as it is at decision d's search; false when the saved
    // network does not load.
    bool prepare(int d) {
        std::istringstream in(saved_);
        if (!trained_.net.load_from_stream(in)) return false;
        ai::random15_seed(static_cast<std::uint32_t>(d + 1));
        trained_.decision_ready();
        return true;
    }

    trained_network::network& net() noexcept { return trained_.net; }

private:
    trained_network trained_;
    std::string saved_;
};

namespace outcome_detail {

struct bit_list {
    std::vector<std::uint32_t> words;
    void add(float x) { words.push_back(std::bit_cast<std::uint32_t>(x)); }
    void add(std::int32_t x) { words.push_back(static_cast<std::uint32_t>(x)); }
    void add(const ai::cell_value& v) {
        add(v.weighted_sum);
        add(v.weight);
    }
    void add(ai::level_set& landscape) {
        add(landscape.term_count);
        add(landscape.best_energy);
        add(landscape.best_value);
        add(landscape.gap);
        add(landscape.records.size());
        for (std::int32_t r = 0; r < landscape.records.size(); ++r) {
            ai::level_record& record = *landscape.records.at(r);
            add(record.value);
            add(record.energy);
            add(record.levels.size());
            for (std::int32_t t = 0; t < record.levels.size(); ++t) add(record.levels.at(t)->value);
        }
    }
    template <std::size_t N>
    void add(const ai::weights_A<N>& lanes) {
        for (std::size_t j = 0; j < N; ++j) add(lanes[j]);
    }
    void add_delays(auto& line) {
        for (auto* s = line.first; s != nullptr; s = s->next) {
            for (std::int32_t i = 0; i < s->count; ++i) {
                add(s->slot(i)->cell_13.prediction);
                add(s->slot(i)->cell_14.prediction);
            }
        }
    }
};

}  // namespace outcome_detail

inline std::vector<std::uint32_t> search_outcome(const ai::calibration_trace* trace) {
    using pc = ai::pipelines_collection;
    outcome_detail::bit_list out;
    pc::for_each_input_element([&out](ai::input_element& e) {
        out.add(e.input_cell.energy_levels);
        out.add(e.input_cell.trial_value);
        out.add(e.input_cell.classifier.activation);
        out.add_delays(e.delay_block.delay_lines);
    });
    pc::for_each_output_element([&out](ai::output_element& e) {
        out.add(e.energy_levels);
        out.add(e.operant_value);
        out.add(e.converging_cell.trial_value);
        out.add(e.classifier.activation);
    });
    pc::for_each_pipeline13_element([&out](ai::pipeline13_element& e) { out.add_delays(e.delay_block.delay_lines); });
    if (trace != nullptr) {
        out.add(trace->cell_counter);
        for (const ai::cell_trace_record& r : trace->cell_records) {
            out.add(r.case_index);
            for (const auto& entries : r.case_traces) {
                for (const ai::delay_trace_record& d : entries) {
                    out.add(d.cumulative);
                    out.add(d.step_prediction);
                    out.add(d.step_change);
                    out.add(d.term);
                }
            }
        }
    }
    return out.words;
}

}  // namespace test_support
