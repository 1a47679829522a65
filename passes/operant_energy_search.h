// The operant energy search: a simulated annealing over candidate values of
// the network's input cells, each candidate scored by an operant energy
// evaluation that anneals the output cells in turn (operant_energy_evaluation.h).
// It leaves an energy landscape in every input cell (and, from its closing
// evaluation, in every output cell) and the decision in the output cells'
// trial values.
//
// The search reaches the network only through the operations that
// energy_search_network names, so tests run it over a network of their own.
// A searcher serves one run: construct it, run it once, drop it. It keeps
// nothing between runs and takes no lock; the caller holds whatever
// serialises the network (the control step's "execSemaphore"), and only one
// search may run at a time. Draws come from the 15-bit generator, in a draw
// session for the length of a run.
#pragma once

#include <concepts>
#include <cstdint>
#include <utility>
#include <vector>

#include <boost/function.hpp>

#include "containers/energy_records.h"
#include "containers/random15.h"
#include "containers/scalar_helpers.h"
#include "containers/settings.h"
#include "passes/annealing.h"
#include "passes/calibration_trace.h"
#include "passes/energy_landscape.h"

namespace ai {

// What the search needs of a network. The index operations give null (or do
// nothing) outside the lists; the evaluations return the energy of the trial
// values set in the cells (lower is better). The levels mode that the
// commits and the evaluations receive is the searcher's: it decides whether
// a commit changes the input and which input energy term is scored.
template <class Net>
concept energy_search_network = requires(Net& net, std::int32_t i, float v, bool commit, level_record* record,
                                         level_record& terms, calibration_trace* trace, std::int32_t mode) {
    { net.pipeline1_level2_count() } -> std::convertible_to<std::int32_t>;
    { net.pipeline3_level2_count() } -> std::convertible_to<std::int32_t>;
    { net.pipeline13_level2_count() } -> std::convertible_to<std::int32_t>;
    { net.get_input_value(i) } -> std::convertible_to<float>;
    { net.get_operant_value(i) } -> std::convertible_to<float>;
    net.set_input_trial_value(i, v, commit, mode);
    net.set_input_trial_value_weighted(i, v, commit, v, mode);
    net.set_operant_trial_value(i, v);
    { net.input_energy_levels(i) } -> std::same_as<level_set*>;
    { net.operant_energy_levels(i) } -> std::same_as<level_set*>;
    { net.run_energy_evaluator(record, record, commit, trace, mode) } -> std::convertible_to<float>;
    { net.run_energy_evaluator_plain(commit, trace, mode) } -> std::convertible_to<float>;
    { net.pipeline13_total_discrepancy() } -> std::convertible_to<float>;
    net.record_pipeline13_discrepancies(terms);
    net.re_encode_cells();
};

// A network that keeps something for the length of a search (the
// evaluation memo) is told when a run begins and ends.
template <class Net>
concept search_scoped_network = requires(Net& net) {
    net.begin_search();
    net.end_search();
};

// The built-in settings of the search, held per searcher so that tests can
// reach the branches that other values select.
struct energy_search_settings {
    std::int32_t candidates = energy_search_candidates;
    std::int32_t steps = energy_search_steps;
    bool trial_values = use_trial_values;
    // 2: landscapes normalised to their best energy; 1: best inputs committed.
    std::int32_t levels_mode = energy_levels_mode;
    bool refine = refine_outputs;
};

// The controller's value filter: (candidate value, output index) -> value.
using energy_value_filter = boost::function<float(float, std::int32_t)>;

// Landscapes being built; what no cell took over is released with the list.
class landscape_list {
public:
    explicit landscape_list(std::int32_t n) : sets_(static_cast<std::size_t>(n > 0 ? n : 0)) {}
    landscape_list(const landscape_list&) = delete;
    landscape_list& operator=(const landscape_list&) = delete;
    ~landscape_list() {
        for (level_set& s : sets_) s.clear_records();
    }
    level_set& operator[](std::int32_t i) noexcept { return sets_[static_cast<std::size_t>(i)]; }

private:
    std::vector<level_set> sets_;
};

template <energy_search_network Net>
class basic_operant_energy_search {
public:
    explicit basic_operant_energy_search(Net* net, const energy_search_settings& settings = {})
        : net_(net), settings_(settings) {}

    // The search steps over the input cells; with no input cell, or without
    // trial values, the one evaluation without search instead. The report
    // goes only to the calibration and closing evaluations. The filter must
    // have a target whenever an output is refined.
    void run(calibration_trace* report, energy_value_filter filter);
    // One step over all input cells; more is false on the last step.
    void search_step(calibration_trace* report, bool more);
    // The network's energy for the input trial values as set, after
    // annealing the outputs (operant_energy_evaluation.h).
    float evaluate_operant_energies(bool from_search, level_record* terms, level_record* record,
                                    level_record* baseline, bool use_current, calibration_trace* report);
    // The closing evaluation alone, with random output starting points.
    float evaluate_without_search(calibration_trace* report) {
        return evaluate_operant_energies(false, nullptr, nullptr, nullptr, false, report);
    }

    // Forwards to the network and the settings.
    std::int32_t candidate_count() const noexcept { return settings_.candidates; }
    float stop_threshold() const noexcept { return energy_stop_threshold; }
    float lower_bound() const noexcept { return lower_; }
    float upper_bound() const noexcept { return upper_; }
    std::int32_t input_count() { return net_->pipeline1_level2_count(); }
    std::int32_t output_count() { return net_->pipeline3_level2_count(); }
    std::int32_t pipeline13_count() { return net_->pipeline13_level2_count(); }
    std::int32_t cell_count() { return output_count() + input_count(); }
    float input_value(std::int32_t i) { return net_->get_input_value(i); }
    float output_value(std::int32_t i) { return net_->get_operant_value(i); }
    level_set* input_levels(std::int32_t i) { return net_->input_energy_levels(i); }
    level_set* output_levels(std::int32_t i) { return net_->operant_energy_levels(i); }
    void set_input_trial(std::int32_t i, float v, bool commit) {
        net_->set_input_trial_value(i, v, commit, settings_.levels_mode);
    }
    void set_input_trial_weighted(std::int32_t i, float v, bool commit, float w) {
        net_->set_input_trial_value_weighted(i, v, commit, w, settings_.levels_mode);
    }
    void set_output_trial(std::int32_t i, float v) { net_->set_operant_trial_value(i, v); }
    // which -1: outputs first, then the inputs (not committed); 1: an
    // output; 2: an input; anything else does nothing.
    void set_trial_value(std::int32_t index, float v, std::int32_t which);
    float total_discrepancy() { return net_->pipeline13_total_discrepancy(); }
    void record_discrepancies(level_record& record) { net_->record_pipeline13_discrepancies(record); }
    void re_encode() { net_->re_encode_cells(); }
    float filtered_value(float v, std::int32_t o) { return filter_(v, o); }
    // Operant energy evaluations run by this searcher so far.
    std::int32_t operant_evaluation_count() const noexcept { return operant_evaluations_; }
    // One network evaluation of the trial values as set: with a terms record
    // the evaluator that takes one (recording when record is given), else
    // the plain one.
    float evaluate_energy_pass(level_record* terms, level_record* record, bool use_current, calibration_trace* report);

private:
    // The annealing over input i's candidates, scored into its landscape.
    void search_input(std::int32_t i, level_set& landscape, level_record& terms, std::vector<float>& current,
                      std::vector<float>& best);
    void calibrate(level_record* terms, calibration_trace& report, std::vector<float>& current,
                   std::vector<float>& best);
    // Gaps, landscapes moved into the cells, the refinement through the
    // filter and the decision in the outputs' trial values.
    void refine_outputs_against_landscapes(landscape_list& landscapes, bool record_given);
    void print_trace_before() const;
    void print_trace_after(float energy) const;

    Net* net_;
    energy_value_filter filter_;
    energy_search_settings settings_;
    float lower_ = trial_value_bounds[0];
    float upper_ = trial_value_bounds[1];
    // The trace switch of the search's own evaluations.
    bool trace_ = net_trace_enabled != 0;
    std::int32_t operant_evaluations_ = 0;
    // The outputs' current, trial and best values of the operant evaluation.
    std::vector<float> output_current_;
    std::vector<float> output_trial_;
    std::vector<float> output_best_;
};

template <energy_search_network Net>
void basic_operant_energy_search<Net>::run(calibration_trace* report, energy_value_filter filter) {
    filter_ = std::move(filter);
    struct scope {
        Net* net;
        explicit scope(Net* n) : net(n) {
            if constexpr (search_scoped_network<Net>) net->begin_search();
        }
        ~scope() {
            if constexpr (search_scoped_network<Net>) net->end_search();
        }
    } const search_scope(net_);
    // Some 32,000 draws a decision, each else an atomic update.
    const random15_block_session draws;
    for (std::int32_t step = 0; step < settings_.steps; ++step) {
        if (!settings_.trial_values || input_count() == 0) {
            evaluate_without_search(report);
            return;
        }
        search_step(report, step < settings_.steps - 1);
    }
}

template <energy_search_network Net>
void basic_operant_energy_search<Net>::search_step(calibration_trace* report, bool more) {
    const std::int32_t n = input_count();
    const std::int32_t term_count = n + pipeline13_count();

    owned_level_record discrepancies;
    discrepancies.record.reset();
    record_discrepancies(discrepancies.record);
    const float total = total_discrepancy();

    landscape_list landscapes(n);
    std::vector<float> current(static_cast<std::size_t>(n), 0.0f);
    std::vector<float> best(static_cast<std::size_t>(n), 0.0f);
    for (std::int32_t i = 0; i < n; ++i) current[i] = input_value(i);
    for (std::int32_t i = 0; i < n; ++i) {
        set_input_trial(i, current[i], false);
        best[i] = current[i];
    }

    evaluate_operant_energies(true, &discrepancies.record, nullptr, nullptr, true, nullptr);

    for (std::int32_t i = 0; i < n; ++i) {
        landscapes[i].term_count = term_count;
        search_input(i, landscapes[i], discrepancies.record, current, best);
    }

    // Gaps, then the landscapes move into the cells.
    float gap_sum = 0.0f;
    for (std::int32_t i = 0; i < n; ++i) {
        level_set& landscape = landscapes[i];
        const level_record* nearest = nearest_energy_level(landscape, input_value(i));
        if (nearest != nullptr) {
            landscape.gap = nearest->energy - landscape.best_energy;
            gap_sum += landscape.gap;
        } else {
            landscape.gap = 0.0f;
        }
        if (settings_.levels_mode == 2) landscape.normalise_to_best();
        if (level_set* cell = input_levels(i)) *cell = std::move(landscape);
    }
    if (gap_sum > 0.0f) {
        const float f = total / gap_sum;
        for (std::int32_t i = 0; i < n; ++i) {
            if (level_set* cell = input_levels(i)) cell->scale(f);
        }
    }
    if (settings_.levels_mode == 1) {
        for (std::int32_t i = 0; i < n; ++i) set_input_trial(i, best[i], true);
    }
    discrepancies.record.clear_levels();

    if (!more) {
        owned_level_record closing;
        closing.record.reset();
        record_discrepancies(closing.record);
        evaluate_operant_energies(true, &closing.record, nullptr, nullptr, false, report);
    }
    trace_ = false;
    if (!more) re_encode();
}

template <energy_search_network Net>
void basic_operant_energy_search<Net>::search_input(std::int32_t i, level_set& landscape, level_record& terms,
                                                    std::vector<float>& current, std::vector<float>& best) {
    const std::int32_t k_count = candidate_count();
    owned_level_record baseline;
    baseline.record.reset();
    landscape.records.resize(k_count);

    float best_energy = largest_search_energy;
    float accepted_energy = largest_search_energy;
    for (std::int32_t k = 0; k < k_count; ++k) {
        const float trial = k == 0 ? current[i] : annealing_candidate(current[i], lower_, upper_);
        set_input_trial(i, trial, false);
        level_record& r = *landscape.records.at(k);
        r.value = trial;
        evaluate_operant_energies(true, &terms, &r, k == 0 ? &baseline.record : nullptr, true, nullptr);
        const float energy = r.levels_sum();
        r.energy = energy;
        r.subtract_levels(baseline.record);
        if (best_energy > energy) {
            best[i] = trial;
            best_energy = energy;
        }
        const float u = uniform_random(0.0f, 1.0f);
        if (metropolis_acceptance(accepted_energy, energy, candidate_temperature(k, k_count)) > u) {
            current[i] = trial;
            accepted_energy = energy;
        }
    }
    landscape.best_energy = best_energy;
    landscape.best_value = best[i];
    baseline.record.clear_levels();
    set_input_trial(i, input_value(i), false);
}

template <energy_search_network Net>
void basic_operant_energy_search<Net>::set_trial_value(std::int32_t index, float v, std::int32_t which) {
    switch (which) {
        case -1:
            if (index < output_count()) {
                set_output_trial(index, v);
            } else {
                set_input_trial(index - output_count(), v, false);
            }
            break;
        case 1:
            set_output_trial(index, v);
            break;
        case 2:
            set_input_trial(index, v, false);
            break;
        default:
            break;
    }
}

template <energy_search_network Net>
float basic_operant_energy_search<Net>::evaluate_energy_pass(level_record* terms, level_record* record,
                                                             bool use_current, calibration_trace* report) {
    if (terms != nullptr) return net_->run_energy_evaluator(terms, record, use_current, report, settings_.levels_mode);
    return net_->run_energy_evaluator_plain(use_current, report, settings_.levels_mode);
}

template <energy_search_network Net>
void basic_operant_energy_search<Net>::print_trace_before() const {
    if (trace_) debug_print("energies: ");
}

template <energy_search_network Net>
void basic_operant_energy_search<Net>::print_trace_after(float energy) const {
    if (!trace_) return;
    debug_print("s: %.7g", static_cast<double>(energy));
    debug_print("\n");
}

}  // namespace ai

#include "passes/operant_energy_evaluation.h"
