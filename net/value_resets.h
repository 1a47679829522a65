// The value resets of the elements: every value, previous value, trial value
// and prediction of an element back to the empty pair, its energy levels
// fresh, its flags cleared. The learning states start empty except the
// second one of each additive cell, which keeps what it learnt; rings keep
// their position and cell count; classifiers, echo lines and indices are not
// touched. Only the network's reset operations use them; nothing else in the
// program resets values this way.
//
// Each reset replaces the element's energy-level records (an allocation);
// the lists must not change size meanwhile.
#pragma once

#include "net/delay_elements.h"
#include "net/input_element.h"
#include "net/output_element.h"
#include "net/pipeline13_element.h"

namespace ai {

// The flag cleared; each cell's value and prediction empty; the first
// learning state empty under the zero-slot rule.
template <int P>
void reset_values(delay_element<P>& d) noexcept {
    d.flag = false;
    const auto reset_cell = [](auto& cell) {
        cell.value = cell_value{};
        cell.prediction = cell_value{};
        cell.l_prediction_0.scalar_a = 0.0f;
        cell.l_prediction_0.value = cell_value{};
        zero_slot_store(cell.l_prediction_0.scalar_b);
    };
    reset_cell(d.cell_11);
    reset_cell(d.cell_12);
    reset_cell(d.cell_13);
    reset_cell(d.cell_14);
}

// Every ring pair empty, every delay element reset.
template <int P>
void reset_values(operants_delay_echoline_class<pipelines::CS<P, 6>>& block) noexcept {
    zero_elements(block.ring);
    for_each_element(block.delay_lines, [](delay_element<P>& d) { reset_values(d); });
}

void reset_values(input_element& e);
void reset_values(output_element& e);
void reset_values(pipeline13_element& e) noexcept;

}  // namespace ai
