/*
 * Computes the network's energy for the values being evaluated, in three stages: encode the input
 * and output elements into activations and current records, add the classifiers' predictions onto
 * freshly seeded ones, and sum one energy term per pipeline-13 and input element.
 * evaluate_net_energy runs them all; the smaller functions let a caller redo single cells and add
 * up stored energies in the same way. The stages pass their results on through the network's
 * elements, so predictions need finished records and energies need finished predictions.
 */
#include "passes/energy_evaluation.h"

#include <cstddef>

#include "containers/scalar_helpers.h"
#include "net/element_operations.h"
#include "net/pipelines_collection.h"
#include "passes/classifier_bucket_passes.h"
#include "passes/energy_terms.h"
#include "passes/evaluation_cell_updates.h"
#include "passes/operant_line_predictions.h"
#include "passes/pass_mode.h"
#include "passes/ring_records.h"
#include "passes/value_encoding.h"

namespace ai {
namespace {

using pc = pipelines_collection;

// The trace list of the cell at the trace's counter, for its case; the
// counter moves on to the next cell.
delay_trace* next_cell_trace(calibration_trace* trace) {
    if (trace == nullptr) return nullptr;
    const auto cell = static_cast<std::size_t>(trace->cell_counter);
    // Both lists grow on demand: cell 5 in case 2 needs six cell records and three case traces. A
    // later call may grow them again, so the returned pointer is for use before that.
    if (trace->cell_records.size() < cell + 1) trace->cell_records.resize(cell + 1);
    cell_trace_record& record = trace->cell_records[cell];
    record.case_index = trace->case_index;
    const auto case_slot = static_cast<std::size_t>(trace->case_index);
    if (record.case_traces.size() < case_slot + 1) record.case_traces.resize(case_slot + 1);
    ++trace->cell_counter;
    return &record.case_traces[case_slot];
}

// Besides adding, this prints the energy when tracing is on and appends it to the level record
// when there is one, so the order of calls is the order of the recorded levels.
float add_cell_energy(const energy_evaluation& evaluation, float sum, float e) {
    if (net_trace_enabled != 0) debug_print("e: %.7g\t\t", static_cast<double>(e));
    if (evaluation.level_record != nullptr) evaluation.level_record->append_level(e);
    return sum + e;
}

// cell_energies, when given, is advanced past the energies it receives.
float sum_pipeline13_energies(const energy_evaluation& evaluation, float*& cell_energies) {
    float sum = 0.0f;
    pc::for_each_pipeline13_element([&](pipeline13_element& e) {
        delay_trace* trace = next_cell_trace(evaluation.calibration);
        // Only a calibration run supplies a trace, and it selects the term function that takes
        // one.
        const float energy = trace != nullptr ? operant_cell_energy_term(e, trace) : operant_cell_energy_term_alt(e);
        if (cell_energies != nullptr) *cell_energies++ = energy;
        sum = add_cell_energy(evaluation, sum, energy);
    });
    return sum;
}

float sum_input_energies(const energy_evaluation& evaluation, float*& cell_energies) {
    float sum = 0.0f;
    pc::for_each_input_element([&](input_element& e) {
        delay_trace* trace = next_cell_trace(evaluation.calibration);
        const float energy =
            trace != nullptr ? input_cell_energy_term(e, evaluation.baseline, trace, evaluation.levels_mode)
                             : input_cell_energy_term_alt(e, evaluation.baseline, evaluation.levels_mode);
        if (cell_energies != nullptr) *cell_energies++ = energy;
        sum = add_cell_energy(evaluation, sum, energy);
    });
    return sum;
}

// The record write takes the activation that the encoder has just left in the classifier, so the
// two calls cannot be swapped.
void input_cell_evaluate_encode(input_element& e) noexcept {
    input_classifier_8& classifier = e.input_cell.classifier;
    encode_input_value(classifier, evaluation_pair(e));
    write_current_records32(classifier.echolines, classifier.activation);
}

void output_cell_evaluate_encode(output_element& e) noexcept {
    const cell_value v = evaluation_pair(e);
    input_classifier_4& classifier = e.classifier;
    encode_output_value(classifier, v);
    write_current_records16(classifier.echolines, classifier.activation);
}

// Cell 0 of each operant output line holds the activation just written.
void output_cell_evaluate_lines(output_element& e) noexcept {
    for (std::size_t k = 0; k < 4; ++k) {
        operant_outputcell_line_step(e.classifier.echolines.outputcells.operant_output_lines[k], pass_mode_current,
                                     bucket_pass_single_output_record != 0);
    }
}

// Covers both populations that classifiers predict. Predictions are added on top of what the cells
// hold, so without seeding the terms of the preceding evaluation would stay in.
void seed_evaluation_cells() noexcept {
    pc::for_each_pipeline13_element([](pipeline13_element& e) { seed_evaluation_predictions<13>(e); });
    pc::for_each_input_element([](input_element& e) { seed_evaluation_predictions<1>(e); });
}

}  // namespace

void output_cell_evaluate_step(const energy_evaluation&, output_element& e) noexcept {
    output_cell_evaluate_encode(e);
    output_cell_evaluate_lines(e);
}

void encode_evaluation_cells() noexcept {
    pc::for_each_input_element([](input_element& e) { input_cell_evaluate_encode(e); });
    pc::for_each_output_element([](output_element& e) { output_cell_evaluate_encode(e); });
}

void encode_evaluation_input(input_element& e) noexcept { input_cell_evaluate_encode(e); }
void encode_evaluation_output(output_element& e) noexcept { output_cell_evaluate_encode(e); }

// The first half of encode_evaluation_input: the records keep the earlier activation until
// write_evaluation_input_records is called, and the predictions read the records.
void encode_evaluation_input_activation(input_element& e) noexcept {
    encode_input_value(e.input_cell.classifier, evaluation_pair(e));
}
void write_evaluation_input_records(input_element& e) noexcept {
    write_current_records32(e.input_cell.classifier.echolines, e.input_cell.classifier.activation);
}
void write_evaluation_output_records(output_element& e) noexcept {
    write_current_records16(e.classifier.echolines, e.classifier.activation);
}

// Uses the untraced term, so that recomputing one cell moves no trace counter and appends no
// level.
float evaluation_cell_energy(const energy_evaluation&, pipeline13_element& e) {
    return operant_cell_energy_term_alt(e);
}

float evaluation_cell_energy(const energy_evaluation& evaluation, input_element& e, const flat_landscape* landscape) {
    return input_cell_energy_term_alt(e, evaluation.baseline, evaluation.levels_mode, landscape);
}

// The sums of sum_pipeline13_energies and sum_input_energies, term for term.
float add_evaluation_energies(const energy_evaluation& evaluation, const float* cell_energies,
                              std::int32_t pipeline13_cells, std::int32_t input_cells) {
    // Float sums depend on grouping, so the two partial sums are kept apart and joined as in
    // sum_evaluation_energies; one running sum could differ in the last bits.
    float pipeline13 = 0.0f;
    for (std::int32_t c = 0; c < pipeline13_cells; ++c) {
        pipeline13 = add_cell_energy(evaluation, pipeline13, *cell_energies++);
    }
    float inputs = 0.0f;
    for (std::int32_t c = 0; c < input_cells; ++c) inputs = add_cell_energy(evaluation, inputs, *cell_energies++);
    return inputs + pipeline13;
}

// The outputs' line steps (the plan's first groups) read only their own
// lines' cell 0 and add only into cell_13 predictions, so running them
// after every encoding adds the same terms in the same order as the
// interleaved form.
void predict_evaluation_cells(const energy_evaluation& evaluation, current_prediction_plan& plan) noexcept {
    seed_evaluation_cells();
    plan.run(evaluation.use_current);
}

float sum_evaluation_energies(const energy_evaluation& evaluation, float* cell_energies) {
    // Cell numbers restart at 0 for each evaluation, so a given cell meets the same trace record
    // every time while the element lists stay the same.
    if (evaluation.calibration != nullptr) evaluation.calibration->cell_counter = 0;
    // Pipeline 13 goes first: it moves cell_energies on, so the input energies land behind its
    // own, and the trace's cell numbers run on likewise. A given array needs one float per element
    // of both lists.
    const float pipeline13 = sum_pipeline13_energies(evaluation, cell_energies);
    const float inputs = sum_input_energies(evaluation, cell_energies);
    return inputs + pipeline13;
}

float evaluate_net_energy(const energy_evaluation& evaluation, current_prediction_plan& plan) {
    encode_evaluation_cells();
    predict_evaluation_cells(evaluation, plan);
    return sum_evaluation_energies(evaluation, nullptr);
}

// The form without a plan: each output's line steps run right after its own encoding, while the
// bucket pass waits until all records are written, since a bucket combines an output's record with
// an input's.
float evaluate_net_energy(const energy_evaluation& evaluation) {
    seed_evaluation_cells();
    pc::for_each_input_element([](input_element& e) { input_cell_evaluate_encode(e); });
    pc::for_each_output_element([&evaluation](output_element& e) { output_cell_evaluate_step(evaluation, e); });
    classifier_bucket_pass(pass_mode_current, evaluation.use_current);
    return sum_evaluation_energies(evaluation, nullptr);
}

}  // namespace ai
