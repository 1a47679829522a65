// A network for the energy search tests: the operations the search needs,
// over plain arrays, with an energy that is a quadratic in the trial values
// and a log of every evaluation.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "passes/operant_energy_search.h"

namespace passes_tests {

// One network evaluation as the search asked for it.
struct evaluation_call {
    // True for calls through run_energy_evaluator, false for the plain evaluator; the choice of
    // entry point sets it, not a look at the pointer.
    bool with_terms = false;     // a terms record was handed over
    bool recording = false;      // ... and a level record
    bool use_current = false;
    std::int32_t case_index = -1;  // -1: no report
    std::int32_t levels_mode = -1;
    // Copied when the call is logged, so later trial changes leave earlier entries as they were.
    // Tests rely on this to replay the whole search from the log.
    std::vector<float> inputs;     // trial values at the call
    std::vector<float> outputs;
};

// Stands in for the network type the search is templated on. The search writes trial values, the
// evaluators log the call and turn the trials into an energy, and tests then read the log, the
// trials and the landscapes. The only randomness comes from an energy_override that draws, so a
// seeded search can be repeated.
class fake_search_network {
public:
    // Trials start at 0.0, not at the cells' values, and targets at 0.5. A test that assigns one
    // of these vectors must keep its length: the counts come from input_values and output_values,
    // while the other vectors keep the size given here.
    fake_search_network(std::int32_t inputs, std::int32_t outputs, std::int32_t pipeline13 = 1)
        : input_values(inputs, 0.0f),
          output_values(outputs, 0.0f),
          input_trials(inputs, 0.0f),
          output_trials(outputs, 0.0f),
          input_targets(inputs, 0.5f),
          output_targets(outputs, 0.5f),
          input_landscapes(inputs),
          output_landscapes(outputs),
          pipeline13(pipeline13) {}
    // The records are cleared while the level sets still exist; the vectors destroy the sets only
    // after this body.
    ~fake_search_network() {
        for (ai::level_set& s : input_landscapes) s.clear_records();
        for (ai::level_set& s : output_landscapes) s.clear_records();
    }
    fake_search_network(const fake_search_network&) = delete;
    fake_search_network& operator=(const fake_search_network&) = delete;

    std::int32_t pipeline1_level2_count() const { return static_cast<std::int32_t>(input_values.size()); }
    std::int32_t pipeline3_level2_count() const { return static_cast<std::int32_t>(output_values.size()); }
    std::int32_t pipeline13_level2_count() const { return pipeline13; }
    // The checked access throws for an index out of range, so a test with no inputs also proves
    // that the search never touches input 0.
    float get_input_value(std::int32_t i) const { return input_values.at(i); }
    float get_operant_value(std::int32_t i) const { return output_values.at(i); }
    // A commit is only written down: neither the trial nor the input's value changes, so it can't
    // influence a later evaluation. committed and commit_modes grow together, and entry n of one
    // belongs to entry n of the other.
    void set_input_trial_value(std::int32_t i, float v, bool commit, std::int32_t levels_mode) {
        if (commit) {
            committed.push_back({i, v});
            commit_modes.push_back(levels_mode);
        } else {
            input_trials.at(i) = v;
        }
    }
    // The unnamed weight is ignored, so weighted and plain settings look the same in the trials
    // and in the commit log.
    void set_input_trial_value_weighted(std::int32_t i, float v, bool commit, float, std::int32_t levels_mode) {
        set_input_trial_value(i, v, commit, levels_mode);
    }
    void set_operant_trial_value(std::int32_t i, float v) { output_trials.at(i) = v; }
    // Points into the vector, so the landscape vectors must not be resized while a search holds
    // the pointer.
    ai::level_set* input_energy_levels(std::int32_t i) { return &input_landscapes.at(i); }
    ai::level_set* operant_energy_levels(std::int32_t i) { return &output_landscapes.at(i); }

    // Terms: one per pipeline-13 cell (base / count), then one per input:
    // in_weight x (trial - target)^2; outputs add out_weight x (trial -
    // target)^2 to the first term. The energy is their sum in that order.
    std::vector<float> terms() const {
        // A new network with two inputs, one output and one pipeline-13 cell has all trials 0.5
        // away from their targets: the terms are {1.0 + 0.25, 0.25, 0.25} and the energy is 1.75.
        std::vector<float> t;
        float output_part = 0.0f;
        for (std::size_t o = 0; o < output_trials.size(); ++o) {
            const float d = output_trials[o] - output_targets[o];
            output_part += out_weight * d * d;
        }
        for (std::int32_t p = 0; p < pipeline13; ++p) t.push_back(base / static_cast<float>(pipeline13));
        // With no pipeline-13 cell there is no first term to add to, and the outputs then leave
        // the energy unchanged.
        if (!t.empty()) t[0] += output_part;
        for (std::size_t i = 0; i < input_trials.size(); ++i) {
            const float d = input_trials[i] - input_targets[i];
            t.push_back(in_weight * d * d);
        }
        return t;
    }
    float energy() const {
        float e = 0.0f;
        for (float t : terms()) e += t;
        // The override replaces only the returned energy. Level records still receive the
        // quadratic terms, so under an override their sum need not match the energy.
        return energy_override ? energy_override(*this) : e;
    }

    float run_energy_evaluator(ai::level_record*, ai::level_record* record, bool use_current,
                               ai::calibration_trace* trace, std::int32_t levels_mode) {
        // Logged before the energy is taken, so an override that reads calls finds its own
        // evaluation as the last entry.
        log(true, record != nullptr, use_current, trace, levels_mode);
        if (record != nullptr) {
            for (float t : terms()) record->append_level(t);
        }
        return energy();
    }
    float run_energy_evaluator_plain(bool use_current, ai::calibration_trace* trace, std::int32_t levels_mode) {
        log(false, false, use_current, trace, levels_mode);
        return energy();
    }
    float pipeline13_total_discrepancy() const { return discrepancy; }
    void record_pipeline13_discrepancies(ai::level_record& record) {
        // Equal shares, so the cells' levels add up to the discrepancy; the inputs' gaps follow as
        // they stand at this moment.
        for (std::int32_t p = 0; p < pipeline13; ++p) record.append_level(discrepancy / static_cast<float>(pipeline13));
        for (ai::level_set& s : input_landscapes) record.append_level(s.gap);
        ++discrepancy_records;
    }
    void re_encode_cells() { ++re_encodes; }

    std::vector<float> input_values;
    std::vector<float> output_values;
    std::vector<float> input_trials;
    std::vector<float> output_trials;
    std::vector<float> input_targets;
    std::vector<float> output_targets;
    std::vector<ai::level_set> input_landscapes;
    std::vector<ai::level_set> output_landscapes;
    std::int32_t pipeline13;
    float base = 1.0f;
    float in_weight = 1.0f;
    float out_weight = 1.0f;
    // A constant that does not depend on the trials, which lets a test predict what scaled gaps
    // must sum to.
    float discrepancy = 2.0f;
    // Replaces the quadratic when set.
    std::function<float(const fake_search_network&)> energy_override;

    std::vector<evaluation_call> calls;
    std::vector<std::pair<std::int32_t, float>> committed;
    std::vector<std::int32_t> commit_modes;
    std::int32_t discrepancy_records = 0;
    std::int32_t re_encodes = 0;

private:
    void log(bool with_terms, bool recording, bool use_current, const ai::calibration_trace* trace,
             std::int32_t levels_mode) {
        // The case index is read now because the search goes on changing the same report; a null
        // trace is logged as -1.
        calls.push_back({with_terms, recording, use_current, trace != nullptr ? trace->case_index : -1, levels_mode,
                         input_trials, output_trials});
    }
};

// A missing or mistyped operation fails here, at the fake itself, rather than deep inside the
// search template.
static_assert(ai::energy_search_network<fake_search_network>);

using fake_search = ai::basic_operant_energy_search<fake_search_network>;

// The controller's filter: the value for outputs 0 and 1 above 0.25, else 0.0.
inline float threshold_filter(float v, std::int32_t o) { return (o == 0 || o == 1) && v > 0.25f ? v : 0.0f; }

}  // namespace passes_tests
