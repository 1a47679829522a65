// The network's operations for the energy search: counts, current values,
// trial setters, landscape addresses, the evaluators and the total
// discrepancy. Each reaches its element through the bounded segment lookup
// and allocates nothing.
#include <cmath>

#include "network/network.h"
#include "passes/energy_evaluation.h"
#include "passes/evaluation_cell_updates.h"

namespace ai {

float operant_kelvar1_with_echolines_ct::get_input_value(std::int32_t i) const noexcept {
    const input_element* e = input_element_at(i);
    return e != nullptr ? e->input_cell.value.get_value() : 0.0f;
}

float operant_kelvar1_with_echolines_ct::get_operant_value(std::int32_t i) const noexcept {
    const output_element* e = output_element_at(i);
    // Unlike an input, an output is read from its previous value, where end_step_reset leaves the
    // value of the last step.
    return e != nullptr ? e->converging_cell.previous_value.get_value() : 0.0f;
}

output_element* operant_kelvar1_with_echolines_ct::set_operant_trial_value(std::int32_t i, float v) noexcept {
    output_element* e = output_element_at(i);
    if (e == nullptr) return nullptr;
    // Both fields take the same {v, 1.0}, so they agree during a trial; the converging cell's
    // current and previous values are not written.
    e->converging_cell.trial_value = make_input(v);
    e->operant_value = make_input(v);
    return e;
}

void operant_kelvar1_with_echolines_ct::set_input_trial_value(std::int32_t i, float v, bool commit,
                                                             std::int32_t levels_mode) noexcept {
    input_element* e = input_element_at(i);
    if (e == nullptr) return;
    if (commit) {
        // A commit changes the input only in mode 1, and energies remembered from before it would
        // then be stale, so they are dropped first. In other modes the memo keeps them.
        if (levels_mode == 1) memo_.forget_energies();
        commit_input_sample(*e, make_input(v), levels_mode);
    } else {
        e->input_cell.trial_value = make_input(v);
    }
}

void operant_kelvar1_with_echolines_ct::set_input_trial_value_weighted(std::int32_t i, float v, bool commit, float w,
                                                                      std::int32_t levels_mode) noexcept {
    input_element* e = input_element_at(i);
    if (e == nullptr) return;
    if (commit) {
        if (levels_mode == 1) memo_.forget_energies();
        // The sample carries its weighted sum and its weight: v 0.5 with w 4.0 gives {2.0, 4.0},
        // while w 1.0 gives the same pair as the unweighted setter.
        commit_input_sample(*e, cell_value{v * w, w}, levels_mode);
    } else {
        // A trial ignores w: its weight is 1.0 whatever the caller passes.
        e->input_cell.trial_value = make_input(v);
    }
}

operant_input_energy_levels_struct* operant_kelvar1_with_echolines_ct::operant_energy_levels(std::int32_t i) noexcept {
    output_element* e = output_element_at(i);
    return e != nullptr ? &e->energy_levels : nullptr;
}

operant_input_energy_levels_struct* operant_kelvar1_with_echolines_ct::input_energy_levels(std::int32_t i) noexcept {
    input_element* e = input_element_at(i);
    if (e == nullptr) return nullptr;
    // The caller may change the landscape that the input energies read.
    memo_.forget_energies();
    // The memo is told only at the time of this call. A caller that keeps the address across an
    // evaluation must ask for it again before writing through it, or energies remembered since
    // then may not match the landscape.
    return &e->input_cell.energy_levels;
}

float operant_kelvar1_with_echolines_ct::run_energy_evaluator(operant_input_energy_level_struct* baseline_record,
                                                              operant_input_energy_level_struct* level_record,
                                                              bool use_current, calibration_trace* calibration,
                                                              std::int32_t levels_mode) {
    // The recording form when a level record is given, else the baseline form.
    return memo_.evaluate({baseline_record, level_record, use_current, calibration, levels_mode});
}

float operant_kelvar1_with_echolines_ct::run_energy_evaluator_plain(bool use_current, calibration_trace* calibration,
                                                                    std::int32_t levels_mode) {
    // Without a level record this is the baseline form, and no baseline record is handed on
    // either; the request still passes through the memo.
    return memo_.evaluate({nullptr, nullptr, use_current, calibration, levels_mode});
}

void operant_kelvar1_with_echolines_ct::begin_search() {
    if (plain_energy_evaluation) {
        // This branch never opens the memo, so the statistics are reset here; otherwise
        // evaluation_memo() could still show those of an earlier search.
        memo_.close();
        memo_.reset_statistics();
    } else {
        memo_.open();
    }
}

float operant_kelvar1_with_echolines_ct::pipeline13_total_discrepancy() const noexcept {
    float sum = 0.0f;
    // Magnitudes are added, so opposite differences do not cancel: 0.5 and -0.25 give 0.75. An
    // empty list gives 0.0.
    for_each_pipeline13_element(
        [&sum](const pipeline13_element& e) { sum = sum + std::fabs(e.difference_cell.value.get_value()); });
    return sum;
}

}  // namespace ai
