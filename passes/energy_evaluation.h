// The energy evaluation: the energy of the network's trial configuration
// (the inputs' trial values and the outputs' operant values that the energy
// search set), lower being better. Every input is encoded from its trial
// value and every output stepped with its operant value; the classifiers
// predict from these encodings into the delay elements' cell_13 predictions
// (starting again from the history predictions in cell_12), and the
// pipeline-13 and input cells' energy terms (energy_terms.h) are summed:
// pipeline-13 cells first, then the inputs.
//
// Three forms: recording (a baseline and a level record: each cell's energy
// is appended to the level record's terms), baseline, and plain (no baseline:
// the mode-0 input term is 0.0). A calibration trace, when given, receives
// the cells' traces of its case_index. Nothing is restored afterwards: the
// encodings, the echo-line blocks' current records and the delay elements'
// predictions stay as the evaluation left them, the activation rings are
// never touched.
//
// Runs on the control step's thread inside the search; no lock. Only the
// level record's segments and the trace's growth allocate.
#pragma once

#include <cstdint>

#include "containers/energy_records.h"
#include "containers/settings.h"
#include "net/element_operations.h"
#include "net/input_element.h"
#include "net/output_element.h"
#include "net/pipeline13_element.h"
#include "passes/calibration_trace.h"
#include "passes/current_prediction_plan.h"
#include "passes/energy_landscape.h"

namespace ai {

// The inputs of one evaluation, handed unchanged to every step.
struct energy_evaluation {
    const operant_input_energy_level_struct* baseline = nullptr;  // null: plain form
    operant_input_energy_level_struct* level_record = nullptr;    // recording form only
    bool use_current = false;  // the latest-input form of the current bucket pass
    calibration_trace* calibration = nullptr;
    std::int32_t levels_mode = energy_levels_mode;
};

float evaluate_net_energy(const energy_evaluation& evaluation);
// The same result from the stages below, the classifiers' walk through a
// plan built for the network as it is (current_prediction_plan.h).
float evaluate_net_energy(const energy_evaluation& evaluation, current_prediction_plan& plan);

inline float evaluate_net_energy_with_record(const operant_input_energy_level_struct* baseline,
                                             operant_input_energy_level_struct* level_record, bool use_current,
                                             calibration_trace* calibration) {
    return evaluate_net_energy({baseline, level_record, use_current, calibration});
}
inline float evaluate_net_energy_with_baseline(const operant_input_energy_level_struct* baseline, bool use_current,
                                               calibration_trace* calibration) {
    return evaluate_net_energy({baseline, nullptr, use_current, calibration});
}
inline float evaluate_net_energy_plain(bool use_current, calibration_trace* calibration) {
    return evaluate_net_energy({nullptr, nullptr, use_current, calibration});
}

// One output's share: its operant value (with trial values in use) encoded
// into its activation, which becomes the current record of its echo lines
// (the ring is not written), then cell 0 of each of its four operant output
// lines predicts through its classifiers in the current mode.
void output_cell_evaluate_step(const energy_evaluation& evaluation, output_element& e) noexcept;

// The stages of one evaluation, for a caller that reuses what an earlier
// evaluation of the same configuration found (energy_evaluation_memo.h).
// Run in this order they give the evaluation's result, bit for bit:
// the encodings of every input and output (their current records written),
// then the predictions (cell_13 of every delay element: the history
// predictions plus what the classifiers add for these encodings, through
// a plan of the bucket pass built for the network as it is,
// current_prediction_plan.h), then the energies of the cells
// (cell_energies, when not null, gets one per cell, pipeline-13 cells
// first).
void encode_evaluation_cells() noexcept;
void predict_evaluation_cells(const energy_evaluation& evaluation, current_prediction_plan& plan) noexcept;
float sum_evaluation_energies(const energy_evaluation& evaluation, float* cell_energies);

// One cell's share of those stages, for a caller that finds the rest of
// the cells as an earlier evaluation left them: its encoding (activation
// and current records), its energy without a trace (its cell_14
// trajectory written), and the sum of the cells' energies, pipeline-13
// cells first, each appended to the level record, as
// sum_evaluation_energies forms it.
// The pair an encoding reads is the cell's evaluation pair; the encoding
// is a function of that pair and the classifier's nodes.
inline cell_value evaluation_pair(const input_element& e) noexcept {
    return use_trial_values ? e.input_cell.trial_value : e.input_cell.value;
}
inline cell_value evaluation_pair(const output_element& e) noexcept {
    return use_trial_values ? e.operant_value : get_learn_sample(e);
}
void encode_evaluation_input(input_element& e) noexcept;
void encode_evaluation_output(output_element& e) noexcept;
// The two halves of those: the activation alone (an output's is
// encode_output_value_from with its node values, value_encoding.h), then
// its current records.
void encode_evaluation_input_activation(input_element& e) noexcept;
void write_evaluation_input_records(input_element& e) noexcept;
void write_evaluation_output_records(output_element& e) noexcept;
float evaluation_cell_energy(const energy_evaluation& evaluation, pipeline13_element& e);
// landscape: the input's landscape taken for reading, or null.
float evaluation_cell_energy(const energy_evaluation& evaluation, input_element& e, const flat_landscape* landscape);
float add_evaluation_energies(const energy_evaluation& evaluation, const float* cell_energies,
                              std::int32_t pipeline13_cells, std::int32_t input_cells);

}  // namespace ai
