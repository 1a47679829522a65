/*
 * Scores one cell by how its delay line carries its value forward, in two passes. write_trajectory
 * first runs the start value through the line, leaving the running result in the elements'
 * cell_14; a second walk then reads those results and sums a term per element with growing
 * weights. The passes cannot be swapped, since the second would read what an earlier evaluation
 * left. operant_cell_energy_term does this for a pipeline-13 element, and input_cell_energy_term
 * picks one of three readings for an input. With a trace, entry 0 describes the cell and entry k +
 * 1 delay element k.
 */
#include "passes/energy_terms.h"

#include "containers/scalar_helpers.h"
#include "passes/energy_landscape.h"

namespace ai {
namespace {

template <int P>
using delay_line = operants_echoline_outputcell_a<pipelines::CS<P, 9>>;

template <int P, class Fn>
void for_each_delay(delay_line<P>& line, Fn&& fn) {
    std::int32_t k = 0;
    for (auto* s = line.first; s != nullptr; s = s->next) {
        for (std::int32_t i = 0; i < s->count; ++i) fn(*s->slot(i), k++);
    }
}

// Pass 1 over the delay elements, from the start pair.
template <int P>
void write_trajectory(delay_line<P>& line, const cell_value& start) noexcept {
    // Each element continues from its predecessor's result, so the line has to be walked in list
    // order.
    cell_value running = start;
    for_each_delay<P>(line, [&running](delay_element<P>& d, std::int32_t) {
        running = accumulate_delay_prediction<P>(d, running);
    });
}

void grow_trace(delay_trace& trace, std::size_t n) {
    // The trace never shrinks, so entries past the present line may remain from an earlier, longer
    // one. Growing can move the storage: take references to entries afterwards.
    if (trace.size() < n) trace.resize(n);
}

// Entry k + 1 for delay element d and its unweighted term t.
template <int P>
void trace_delay(delay_trace* trace, std::int32_t k, delay_element<P>& d, float t) {
    if (trace == nullptr) return;
    const cell_value& step = d.cell_13.prediction;
    const cell_value& history = d.cell_12.prediction;
    // Relies on weighted_terms having grown the trace to k + 2 entries: for k = 0 that is size 2,
    // and entry 1 is written.
    delay_trace_record& r = (*trace)[static_cast<std::size_t>(k) + 1];
    r.cumulative = d.cell_14.prediction;
    r.step_prediction = step;
    r.step_change = {step.get_value() - history.get_value(), 1.0f};
    r.term = t;
}

float trace_cell(delay_trace* trace, const cell_value& start, float energy) {
    if (trace == nullptr) return energy;
    // A line without elements has grown nothing, so entry 0 may not exist yet.
    grow_trace(*trace, 1);
    delay_trace_record& r = (*trace)[0];
    r.cumulative = start;
    r.step_prediction = start;
    r.term = energy;
    return energy;
}

// Pass 2: E += t(k) x W with W = 1, 2, 4, ...; delay_term(d, k) gives t(k).
template <int P, class Term>
float weighted_terms(delay_line<P>& line, delay_trace* trace, Term&& delay_term) {
    float energy = 0.0f;
    float weight = 1.0f;
    for_each_delay<P>(line, [&](delay_element<P>& d, std::int32_t k) {
        if (trace != nullptr) grow_trace(*trace, static_cast<std::size_t>(k) + 2);
        // Called once per element in list order; the callers' terms carry the previous reading
        // from call to call and depend on that.
        const float t = delay_term(d);
        trace_delay<P>(trace, k, d, t);
        // With weights 1, 2, 4, the terms 0.5, 0.25 and 1.0 add up to 0.5 + 0.5 + 4.0 = 5.0.
        energy = energy + t * weight;
        weight = weight * energy_term_factor;
    });
    return energy;
}

cell_value input_start(const input_element& e) noexcept {
    return use_trial_values ? e.input_cell.trial_value : e.input_cell.value;
}

// Mode 2: the trapezoid of the landscape read along the trajectory.
template <class Read>
float input_landscape_energy(input_element& e, delay_trace* trace, Read&& energy_at) {
    const cell_value start = input_start(e);
    write_trajectory<1>(e.delay_block.delay_lines, start);
    const float c = start.get_value();
    // At t == c the share of a record is 1 - |(a - c) / (a - c)| = 0, so for finite values this
    // reads the gap, or 0.0 without records. c stays fixed while t follows the trajectory.
    float previous = energy_at(c, c);
    return weighted_terms<1>(e.delay_block.delay_lines, trace, [&](delay_element<1>& d) {
        const float here = energy_at(d.cell_14.prediction.get_value(), c);
        const float t = (previous + here) * output_value_scale;
        previous = here;
        return t;
    });
}

// Mode 1: the deviation from the base value, scaled by the value of the
// empty pair (0.0, so every deviation is 0.0).
float input_deviation_energy(input_element& e, delay_trace* trace) {
    const float gap = e.input_cell.energy_levels.gap;
    const float scale = no_value_pair.get_value();
    const cell_value base = e.base_cell.value;
    write_trajectory<1>(e.delay_block.delay_lines, input_start(e));
    // Starts at the gap, so when the deviations are 0.0 the first term is gap x output_value_scale
    // and the later ones are 0.0.
    float previous = gap;
    return weighted_terms<1>(e.delay_block.delay_lines, trace, [&](delay_element<1>& d) {
        float here = 0.0f;
        if (scale != 0.0f) {
            const float r = float_abs(value_diff(d.cell_14.prediction, base).get_value() / scale);
            // Caps the deviation at energy_term_factor times the gap; a NaN ratio fails the
            // comparison and takes the cap too.
            here = gap * (r <= energy_term_factor ? r : energy_term_factor);
        }
        const float t = (previous + here) * output_value_scale;
        previous = here;
        return t;
    });
}

// Mode 0: the landscape records nearest the trajectory, weighted 1, 2, 4, ...
// and summed term by term, read against the baseline.
float input_level_mix_energy(input_element& e, const operant_input_energy_level_struct& baseline) {
    const operant_input_energy_levels_struct& landscape = e.input_cell.energy_levels;
    write_trajectory<1>(e.delay_block.delay_lines, input_start(e));
    operant_input_energy_level_struct mixture;
    // add_scaled accumulates into the mixture, so its levels must be sized to the landscape's
    // term_count and zeroed before the walk.
    mixture.reset();
    mixture.resize_levels(landscape.term_count);
    mixture.zero_levels();
    float weight = 1.0f;
    for_each_delay<1>(e.delay_block.delay_lines, [&](delay_element<1>& d, std::int32_t) {
        const float v = d.cell_14.prediction.get_value();
        if (net_trace_enabled != 0) debug_print("v: %.7g\t", static_cast<double>(v));
        // Null without records or when v is NaN. The element then adds nothing, but the weight
        // still moves on, so later elements keep theirs.
        if (const operant_input_energy_level_struct* r = nearest_energy_level(landscape, v)) {
            mixture.add_scaled(*r, weight);
        }
        weight = weight * energy_term_factor;
    });
    // Read before clear_levels, which gives up the levels this sum needs.
    const float energy = baseline.abs_sum_with(mixture);
    mixture.clear_levels();
    return energy;
}

}  // namespace

float operant_cell_energy_term(pipeline13_element& e, delay_trace* trace) {
    const cell_value start = e.reference_cell.value;
    const cell_value target = e.base_cell.value;
    write_trajectory<13>(e.delay_block.delay_lines, start);
    cell_value previous = start;
    const float energy = weighted_terms<13>(e.delay_block.delay_lines, trace, [&](delay_element<13>& d) {
        const cell_value& here = d.cell_14.prediction;
        const cell_value midpoint = value_scale(value_add(previous, here));
        // Moved on only after the midpoint is formed; the next element measures from this one's
        // cumulative value.
        previous = here;
        return float_abs(value_diff(midpoint, target).get_value());
    });
    return trace_cell(trace, start, energy);
}

// The landscape argument matters in mode 2 alone and must have been taken after the last change to
// the cell's records or gap; it then gives the same bits as reading the records directly.
float input_cell_energy_term(input_element& e, const operant_input_energy_level_struct* baseline, delay_trace* trace,
                             std::int32_t levels_mode, const flat_landscape* landscape) {
    float energy = 0.0f;
    switch (levels_mode) {
        case 2:
            if (landscape != nullptr) {
                energy = input_landscape_energy(e, trace, [landscape](float t, float c) { return landscape->at(t, c); });
            } else {
                const operant_input_energy_levels_struct& levels = e.input_cell.energy_levels;
                energy = input_landscape_energy(
                    e, trace, [&levels](float t, float c) { return operant_energy_at(levels, t, c); });
            }
            break;
        case 1:
            energy = input_deviation_energy(e, trace);
            break;
        case 0:
            // Without a baseline, as with an unknown mode, the energy is 0.0 and no trajectory is
            // written, so the cell_14 values stay as they were.
            if (baseline != nullptr) energy = input_level_mix_energy(e, *baseline);
            break;
        default:
            break;
    }
    // Reached in all modes, so entry 0 is filled even in mode 0, which writes no entries for the
    // delay elements.
    return trace_cell(trace, e.input_cell.value, energy);
}

}  // namespace ai
