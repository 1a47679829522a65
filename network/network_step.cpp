// The network's per-step operations on its values: the pipeline-13 value and
// reference, the outputs' commands and predictions, the inputs' pairs, the
// end-of-step reset and the value resets.
#include <cfloat>

#include "net/element_operations.h"
#include "net/value_resets.h"
#include "network/network.h"
#include "passes/classifier_learn_passes.h"
#include "passes/operant_lines.h"
#include "passes/ring_records.h"

namespace ai {
namespace {

using pc = pipelines_collection;

float value_of(const cell_value& v) noexcept { return v.get_value(); }

// Keeps difference_cell in step with the two pairs it is taken from, reference first and base
// second. The pipeline-13 setters call it after their write, since the difference would otherwise
// still describe the old pair.
void update_difference(pipeline13_element& e) noexcept {
    e.difference_cell.value = value_diff(e.reference_cell.value, e.base_cell.value);
}

// A lookup outside the lists' storage reads the empty pair.
template <class Element, class Read>
cell_value read_pair(const Element* e, Read read) noexcept {
    return e != nullptr ? read(*e) : cell_value{};
}

// Shared by end_step_reset and fpu_setup_and_reset_io, so that both close the step for the inputs
// in the same way.
void end_step_inputs() {
    pc::for_each_input_element([](input_element& e) { end_of_step(e); });
}

void end_step_outputs() {
    pc::for_each_output_element([](output_element& e) { end_of_step(e); });
}

}  // namespace

// An index without an element is dropped silently, so the caller gets no sign that nothing was
// written. Only the base pair changes here; the difference is then taken against whatever
// reference the element already holds.
void operant_kelvar1_with_echolines_ct::set_pipeline13_value(const cell_value& v, std::int32_t i) {
    pipeline13_element* e = pipeline13_element_at(i);
    if (e == nullptr) return;
    e->base_cell.value = v;
    update_difference(*e);
}

void operant_kelvar1_with_echolines_ct::set_pipeline13_value(float v, std::int32_t i) {
    set_pipeline13_value(make_input(v), i);
}

// The reference is replaced, but the sample is added into the reference cell's previous_value.
// Several calls before that pair is next rewritten therefore accumulate their samples, while only
// the last reference stays.
void operant_kelvar1_with_echolines_ct::set_pipeline13_reference(const cell_value& reference,
                                                                 const cell_value& sample, std::int32_t i) {
    pipeline13_element* e = pipeline13_element_at(i);
    if (e == nullptr) return;
    // A sample of zero, negative or NaN weight fails this test and leaves previous_value as it
    // was, so the empty pair is the way to set a reference without a sample.
    if (sample.weight > 0.0f) e->reference_cell.previous_value = value_add(e->reference_cell.previous_value, sample);
    e->reference_cell.value = reference;
    update_difference(*e);
}

// A float sample gets weight 1.0 from make_input and so passes the weight test: even a sample of
// 0.0 is added. Use the pair overload with an empty sample to leave previous_value alone.
void operant_kelvar1_with_echolines_ct::set_pipeline13_reference(float reference, float sample, std::int32_t i) {
    set_pipeline13_reference(make_input(reference), make_input(sample), i);
}

// The difference is worked out twice. After the first call it sets the new reference against the
// old base; after the second call both are new, and that result stays.
void operant_kelvar1_with_echolines_ct::set_pipeline13_reference_and_value(const cell_value& reference,
                                                                           const cell_value& sample,
                                                                           const cell_value& value, std::int32_t i) {
    set_pipeline13_reference(reference, sample, i);
    set_pipeline13_value(value, i);
}

float operant_kelvar1_with_echolines_ct::get_operant_prediction(std::int32_t i) const {
    return value_of(get_operant_prediction_pair(i));
}

cell_value operant_kelvar1_with_echolines_ct::get_operant_prediction_pair(std::int32_t i) const {
    return read_pair(output_element_at(i), [](const output_element& e) { return get_predicted_pair(e); });
}

// Takes the prediction sum against predicted_cell.previous_value, not against
// predicted_cell.value, which set_operant_pair overwrites. Setting a new command therefore does
// not change the pair used as the second operand.
cell_value operant_kelvar1_with_echolines_ct::get_operant_discrepancy(std::int32_t i) const {
    return read_pair(output_element_at(i), [](const output_element& e) {
        return value_diff(get_prediction_sum(e), e.predicted_cell.previous_value);
    });
}

void operant_kelvar1_with_echolines_ct::set_operant_value(std::int32_t i, float v) {
    set_operant_pair(i, make_input(v));
}

// A command is stored in three places that have to agree. set_operant_values_from_list makes the
// same three writes directly, so a change to this set of fields must be made there too.
void operant_kelvar1_with_echolines_ct::set_operant_pair(std::int32_t i, const cell_value& v) {
    output_element* e = output_element_at(i);
    if (e == nullptr) return;
    e->predicted_cell.value = v;
    e->converging_cell.trial_value = v;
    e->operant_value = v;
}

// Reads converging_cell.previous_value, whereas set_operant_pair writes trial_value, so setting a
// command does not by itself change what this returns.
cell_value operant_kelvar1_with_echolines_ct::get_operant_value_pair(std::int32_t i) const {
    return read_pair(output_element_at(i), [](const output_element& e) { return e.converging_cell.previous_value; });
}

cell_value operant_kelvar1_with_echolines_ct::get_operant_prediction_sum(std::int32_t i) const {
    return read_pair(output_element_at(i), [](const output_element& e) { return get_prediction_sum(e); });
}

// The second value is the input cell's previous_value; get_input_pair reads the current one.
float operant_kelvar1_with_echolines_ct::get_input_second_value(std::int32_t i) const {
    return value_of(read_pair(input_element_at(i), [](const input_element& e) { return e.input_cell.previous_value; }));
}

cell_value operant_kelvar1_with_echolines_ct::get_input_pair(std::int32_t i) const {
    return read_pair(input_element_at(i), [](const input_element& e) { return e.input_cell.value; });
}

// Leaves previous_value alone, because input_cell_step records the change of the input as the
// difference between the two.
void operant_kelvar1_with_echolines_ct::set_input_pair(std::int32_t i, const cell_value& v) {
    if (input_element* e = input_element_at(i)) e->input_cell.value = v;
}

void operant_kelvar1_with_echolines_ct::set_input_value(std::int32_t i, float v) { set_input_pair(i, make_input(v)); }

cell_value operant_kelvar1_with_echolines_ct::get_pipeline13_base_pair(std::int32_t i) const {
    return read_pair(pipeline13_element_at(i), [](const pipeline13_element& e) { return e.base_cell.value; });
}

float operant_kelvar1_with_echolines_ct::get_pipeline13_base_value(std::int32_t i) const {
    return value_of(get_pipeline13_base_pair(i));
}

cell_value operant_kelvar1_with_echolines_ct::get_pipeline13_reference_pair(std::int32_t i) const {
    return read_pair(pipeline13_element_at(i), [](const pipeline13_element& e) { return e.reference_cell.value; });
}

float operant_kelvar1_with_echolines_ct::get_pipeline13_reference_value(std::int32_t i) const {
    return value_of(get_pipeline13_reference_pair(i));
}

// This is the pair into which set_pipeline13_reference adds its samples, so it can change within a
// step without a new reference value.
cell_value operant_kelvar1_with_echolines_ct::get_pipeline13_reference_previous_pair(std::int32_t i) const {
    return read_pair(pipeline13_element_at(i),
                     [](const pipeline13_element& e) { return e.reference_cell.previous_value; });
}

float operant_kelvar1_with_echolines_ct::get_pipeline13_reference_previous_value(std::int32_t i) const {
    return value_of(get_pipeline13_reference_previous_pair(i));
}

// The order is fixed: the walk and the cell update come first, then the echo lines of the inputs,
// then those of the outputs. Bucket learning comes last and so works on the state these updates
// leave behind.
void operant_kelvar1_with_echolines_ct::learn_pass() {
    pre_update_walk();
    update_echoline_cells();
    for_each_input_element([](input_element& e) { input_echolines_update(e); });
    for_each_output_element([](output_element& e) { output_echolines_update(e); });
    classifier_bucket_learn_pass();
}

void operant_kelvar1_with_echolines_ct::step_pipelines() {
    for_each_input_element([](input_element& e) { input_echolines_advance(e); });
    for_each_output_element([](output_element& e) { output_echolines_advance(e); });
}

// Encodes from the current pairs, input_cell.value and predicted_cell.value, so these must be set
// beforehand. The memo is cleared here, ahead of both walks, and not inside re_encode_outputs.
void operant_kelvar1_with_echolines_ct::re_encode_cells() {
    // The encodings' records change under a running search's memo.
    memo_.forget_all();
    re_encode_outputs();
    for_each_input_element(
        [](input_element& e) { input_cell_encode_and_record(e.input_cell.value, e.input_cell.classifier); });
}

void operant_kelvar1_with_echolines_ct::re_encode_outputs() {
    for_each_output_element(
        [](output_element& e) { output_cell_record_activation(e.predicted_cell.value, e.classifier); });
}

// The bucket table has nothing to settle at the end of a step.
void operant_kelvar1_with_echolines_ct::end_step_reset() {
    // Closes the step for all three kinds of element; fpu_setup_and_reset_io runs only these first
    // two calls and leaves pipeline 13 untouched.
    end_step_inputs();
    end_step_outputs();
    for_each_pipeline13_element([](pipeline13_element& e) { end_of_step(e); });
}

void operant_kelvar1_with_echolines_ct::reset_pipeline1_values() {
    for_each_input_element([](input_element& e) { reset_values(e); });
}

void operant_kelvar1_with_echolines_ct::reset_pipeline3_values() {
    for_each_output_element([](output_element& e) { reset_values(e); });
}

// Resets the inputs as well as the pipeline-13 elements, so a caller that has to keep its input
// values cannot use it.
void operant_kelvar1_with_echolines_ct::reset_pipeline13_values() {
    for_each_pipeline13_element([](pipeline13_element& e) { reset_values(e); });
    reset_pipeline1_values();
}

// The inputs are reset twice, once directly and again inside reset_pipeline13_values; the direct
// call puts them ahead of the outputs.
void operant_kelvar1_with_echolines_ct::reset_all_values() {
    reset_pipeline1_values();
    reset_pipeline3_values();
    reset_pipeline13_values();
}

// Leaves the pipeline-13 values and references as they are, unlike reset_all_values.
void operant_kelvar1_with_echolines_ct::reset_io_values() {
    reset_pipeline1_values();
    reset_pipeline3_values();
}

// Despite the name, this runs the end-of-step work on inputs and outputs, not the reset_values
// that reset_io_values applies.
void operant_kelvar1_with_echolines_ct::fpu_setup_and_reset_io() {
    fpu_setup();
    end_step_inputs();
    end_step_outputs();
}

// After the setup this runs the first two steps of learn_pass, without the echo-line updates of
// the elements and without bucket learning.
void operant_kelvar1_with_echolines_ct::fpu_setup_and_echo_update() {
    fpu_setup();
    pre_update_walk();
    update_echoline_cells();
}

namespace {

// Replaces the old contents of out, then appends one float per element in walk order. The walk is
// not cut short at the limit; the remaining elements are merely passed over.
template <class Walk, class Read>
void copy_values(float_list& out, std::int32_t max_count, Walk walk, Read read) {
    out.clear();
    std::int32_t copied = 0;
    walk([&](auto& e) {
        // This is a test for equality: 0 copies nothing, 3 copies the first three elements, and a
        // negative count such as -1 is never matched, so every element is copied.
        if (copied == max_count) return;
        out.emplace_back()->value = read(e).get_value();
        ++copied;
    });
}

}  // namespace

void operant_kelvar1_with_echolines_ct::copy_operant_predictions_to_list(float_list& out,
                                                                         std::int32_t max_count) const {
    copy_values(
        out, max_count, [](auto&& fn) { for_each_output_element(fn); },
        [](const output_element& e) { return get_predicted_pair(e); });
}

// Copies the current input values, not the previous ones that get_input_second_value returns.
void operant_kelvar1_with_echolines_ct::copy_input_values_to_list(float_list& out, std::int32_t max_count) const {
    copy_values(
        out, max_count, [](auto&& fn) { for_each_input_element(fn); },
        [](const input_element& e) { return e.input_cell.value; });
}

namespace {

// Walks the float list beside the elements: element k gets {values[k], 1.0}
// until either ends.
template <class Walk, class Write>
void set_values_from(const float_list& values, Walk walk, Write write) {
    const float_list::segment_type* segment = values.first;
    // The position is held outside the lambda and captured by reference, so each element goes on
    // where the one before it stopped.
    std::int32_t slot = 0;
    walk([&](auto& e) {
        // A loop rather than a single test, so that empty segments are stepped over. With segment
        // counts 2, 0 and 3, element 2 finds slot 2 past the end, moves to the empty segment,
        // moves on again and reads slot 0 of the third.
        while (segment != nullptr && slot >= segment->count) {
            segment = segment->next;
            slot = 0;
        }
        // Once the values run out, the remaining elements keep what they had, so an empty list
        // changes nothing. Values beyond the last element are ignored.
        if (segment == nullptr) return;
        write(e, make_input(segment->slot(slot++)->value));
    });
}

}  // namespace

void operant_kelvar1_with_echolines_ct::set_input_values_from_list(const float_list& values) {
    set_values_from(
        values, [](auto&& fn) { for_each_input_element(fn); },
        [](input_element& e, const cell_value& v) { e.input_cell.value = v; });
}

void operant_kelvar1_with_echolines_ct::set_operant_values_from_list(const float_list& values) {
    set_values_from(
        values, [](auto&& fn) { for_each_output_element(fn); },
        [](output_element& e, const cell_value& v) {
            // The same three fields as in set_operant_pair, written straight to the element
            // because the walk already holds it.
            e.predicted_cell.value = v;
            e.converging_cell.trial_value = v;
            e.operant_value = v;
        });
}

}  // namespace ai
