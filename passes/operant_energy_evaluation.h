// The operant energy evaluation of basic_operant_energy_search: the energy
// of the network for the input trial values that the search has set, after
// annealing the output cells' trial values, with the calibration cases for
// the controller's report and, when the outputs start at random, their
// landscapes and the refinement against them that leaves the decision in the
// outputs' trial values. Included by operant_energy_search.h only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "containers/settings.h"
#include "passes/annealing.h"

namespace ai {

// Anneals one output at a time: a candidate becomes output o's trial value, the whole network is
// scored, and o returns to its stored value before the next output's turn. Outputs before o thus
// hold stored values, those after it their starting values. The result is the energy of the last
// full pass, not the annealing's best.
template <energy_search_network Net>
float basic_operant_energy_search<Net>::evaluate_operant_energies(bool from_search, level_record* terms,
                                                                  level_record* record, level_record* baseline,
                                                                  bool use_current, calibration_trace* report) {
    ++operant_evaluations_;
    const std::int32_t k_count = candidate_count();
    const std::int32_t m = output_count();
    const auto size = static_cast<std::size_t>(m > 0 ? m : 0);
    // The searcher's own lists, cleared: one evaluation runs at a time.
    std::vector<float>& current = output_current_;
    std::vector<float>& trial = output_trial_;
    std::vector<float>& best = output_best_;
    current.assign(size, 0.0f);
    trial.assign(size, 0.0f);
    best.assign(size, 0.0f);
    // Landscapes are built only from random starting points.
    std::optional<landscape_list> built;
    if (!use_current) built.emplace(m);

    // Calibration uses current and best as scratch, so it has to run before the starting values
    // are drawn.
    if (report != nullptr) calibrate(terms, *report, current, best);

    for (std::int32_t o = 0; o < m; ++o) current[o] = use_current ? output_value(o) : uniform_random(lower_, upper_);
    for (std::int32_t o = 0; o < m; ++o) {
        set_output_trial(o, current[o]);
        best[o] = current[o];
    }
    print_trace_before();
    const float start_energy = evaluate_energy_pass(terms, baseline, use_current, nullptr);
    print_trace_after(start_energy);

    const bool saved_trace = trace_;
    trace_ = false;
    // Random starts do not stop early, because each output's landscape has to be filled; a stopped
    // evaluation leaves best at the stored values.
    const bool stopped = use_current && start_energy <= stop_threshold();
    level_set unused;
    for (std::int32_t o = 0; o < m && !stopped; ++o) {
        level_set& landscape = built ? (*built)[o] : unused;
        float best_energy = largest_search_energy;
        float accepted_energy = largest_search_energy;
        for (std::int32_t k = 0; k < k_count; ++k) {
            if (!use_current) landscape.records.resize(k + 1);
            const float candidate = k == 0 ? current[o] : annealing_candidate(current[o], lower_, upper_);
            trial[o] = candidate;
            set_output_trial(o, candidate);
            const float energy = evaluate_energy_pass(terms, nullptr, use_current, nullptr);
            if (!use_current) {
                level_record& r = *landscape.records.at(k);
                r.value = candidate;
                r.energy = energy;
            }
            // Strictly lower, so on a tie the earlier candidate stays: energies 0.5, 0.3, 0.3 keep
            // the second.
            if (best_energy > energy) {
                best[o] = trial[o];
                best_energy = energy;
            }
            const float u = uniform_random(0.0f, 1.0f);
            if (metropolis_acceptance(accepted_energy, energy, candidate_temperature(k, k_count)) > u) {
                current[o] = trial[o];
                accepted_energy = energy;
            }
        }
        landscape.best_energy = best_energy;
        landscape.best_value = best[o];
        set_output_trial(o, output_value(o));
    }
    trace_ = saved_trace;

    float result = 0.0f;
    // With refinement from random starts and nothing to record, this pass is skipped: the
    // refinement sets the outputs anew and the pass after it gives the result.
    if (record != nullptr || report != nullptr || !settings_.refine || use_current) {
        for (std::int32_t o = 0; o < m; ++o) set_output_trial(o, best[o]);
        result = evaluate_energy_pass(terms, record, use_current, report);
    }
    if (settings_.refine) {
        if (!use_current) refine_outputs_against_landscapes(*built, record != nullptr || report != nullptr);
        result = evaluate_energy_pass(terms, nullptr, use_current, nullptr);
    }
    // A search step re-encodes the cells itself after its last evaluation, so only a call from
    // outside does it here.
    if (!from_search) re_encode();
    return result;
}

// Scores eight fixed cases, two levels of input 0 times four levels shared by all outputs. The
// outputs are left at the last level, since the caller sets their trial values again; input 0 goes
// back to its stored value.
template <energy_search_network Net>
void basic_operant_energy_search<Net>::calibrate(level_record* terms, calibration_trace& report,
                                                 std::vector<float>& current, std::vector<float>& best) {
    // Without an input cell the cases run with the inputs as they are.
    const bool has_input = input_count() > 0;
    const float input_levels_of_case[2] = {calibration_input_low, calibration_input_high};
    const float output_levels_of_case[4] = {-calibration_level, 0.0f, calibration_level, 1.2f};
    const std::int32_t m = output_count();
    for (std::int32_t ia = 0; ia < 2; ++ia) {
        if (has_input) set_input_trial(0, input_levels_of_case[ia], false);
        for (std::int32_t ib = 0; ib < 4; ++ib) {
            for (std::int32_t o = 0; o < m; ++o) current[o] = output_levels_of_case[ib];
            for (std::int32_t o = 0; o < m; ++o) {
                set_output_trial(o, current[o]);
                best[o] = current[o];
            }
            // Cases run from 1 to 8 with the output level changing fastest: ia = 1 and ib = 2 give
            // 2 + 4 + 1 = 7.
            report.case_index = ib + 4 * ia + 1;
            print_trace_before();
            const float energy = evaluate_energy_pass(terms, nullptr, true, &report);
            print_trace_after(energy);
        }
    }
    if (has_input) set_input_trial(0, input_value(0), false);
    report.case_index = 0;
}

// Judges the outputs one by one on the landscapes just built, without evaluating the network, and
// then lets them compete: those with the lowest refined energy keep their value, the others get
// 0.0.
template <energy_search_network Net>
void basic_operant_energy_search<Net>::refine_outputs_against_landscapes(landscape_list& landscapes,
                                                                         bool record_given) {
    const std::int32_t k_count = candidate_count();
    const std::int32_t m = output_count();
    const auto size = static_cast<std::size_t>(m);
    std::vector<float> refine_current(size, 0.0f);
    std::vector<float> refine_trial(size, 0.0f);
    std::vector<float> refine_best(size, 0.0f);
    std::vector<float> refine_best_energy(size, 0.0f);
    float smallest = largest_search_energy;

    if (record_given) {
        for (std::int32_t o = 0; o < m; ++o) set_output_trial(o, output_value(o));
    }
    for (std::int32_t o = 0; o < m; ++o) {
        const float v = output_value(o);
        level_set* landscape = &landscapes[o];
        const level_record* nearest = nearest_energy_level(*landscape, v);
        // The gap is how far the level nearest the stored value lies above the best energy, taken
        // before the landscape is normalised or moved: 0.9 against 0.4 gives 0.5.
        landscape->gap = nearest != nullptr ? nearest->energy - landscape->best_energy : 0.0f;
        if (settings_.levels_mode == 2) landscape->normalise_to_best();
        if (level_set* cell = output_levels(o)) {
            *cell = std::move(*landscape);
            // The landscape now belongs to the cell, so reading goes on there; without a cell it
            // stays in the list, which releases it.
            landscape = cell;
        }
        if (landscape->gap < energy_gap_threshold) {
            // The output's energy stays at its initial 0.0 and does not enter smallest; its trial
            // value ends at 0.0 whichever way the last loop decides.
            refine_best[o] = 0.0f;
            continue;
        }
        float best_energy = largest_search_energy;
        float accepted_energy = largest_search_energy;
        for (std::int32_t k = 0; k < k_count; ++k) {
            float candidate;
            if (k == 0) {
                candidate = uniform_random(lower_, upper_);
                refine_current[o] = candidate;
                refine_best[o] = candidate;
            } else {
                candidate = annealing_candidate(refine_current[o], lower_, upper_);
            }
            refine_trial[o] = candidate;
            // The filter changes only the value that is scored; the unfiltered candidate is what
            // refine_best keeps.
            const float energy = operant_energy_at(*landscape, filtered_value(candidate, o), v);
            if (best_energy > energy) {
                refine_best[o] = candidate;
                best_energy = energy;
            } else if (energy == best_energy && refine_best[o] > candidate) {
                // Equal energies go to the smaller candidate: 0.4 and then 0.1 at the same energy
                // leave 0.1.
                refine_best[o] = candidate;
            }
            const float u = uniform_random(0.0f, 1.0f);
            if (metropolis_acceptance(accepted_energy, energy, candidate_temperature(k, k_count)) > u) {
                refine_current[o] = refine_trial[o];
                accepted_energy = energy;
            }
        }
        set_output_trial(o, output_value(o));
        refine_best_energy[o] = best_energy;
        smallest = float_min(best_energy, smallest);
    }
    for (std::int32_t o = 0; o < m; ++o) {
        // Ties at the minimum all keep their value: refined energies 0.3, 0.1 and 0.1 set the
        // first output to 0.0 and the other two to their best.
        set_output_trial(o, refine_best_energy[o] > smallest ? 0.0f : refine_best[o]);
    }
}

}  // namespace ai
