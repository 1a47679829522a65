/*
 * Carries an input element through its slot's life: built on append, closed at each step's end,
 * released on removal. The cell's copies go through copy_energy_levels, so two cells never share
 * level records.
 */
#include "net/input_element.h"

#include <new>

namespace ai {

simulated_annealable_input<pipelines::CS<2, 2>>::simulated_annealable_input(const simulated_annealable_input& other)
    : value(other.value),
      previous_value(other.previous_value),
      classifier(other.classifier),
      trial_value(other.trial_value) {
    // The set starts empty and is filled here, because it cannot be copied in the initializer
    // list.
    copy_energy_levels(energy_levels, other.energy_levels);
}

simulated_annealable_input<pipelines::CS<2, 2>>& simulated_annealable_input<pipelines::CS<2, 2>>::operator=(
    const simulated_annealable_input& other) {
    if (this != &other) {
        value = other.value;
        previous_value = other.previous_value;
        classifier = other.classifier;
        trial_value = other.trial_value;
        copy_energy_levels(energy_levels, other.energy_levels);
    }
    return *this;
}

void emplace_input_element(input_element& e) {
    e.base_cell.value = cell_value{};
    auto& cell = e.input_cell;
    cell.value = cell_value{};
    cell.previous_value = cell_value{};
    point_set_ctor(cell.classifier, eight_node_step);
    echoline_block_ctor(cell.classifier.echolines);
    cell.trial_value = cell_value{};
    // Constructed over whatever the slot held: a removed element's records
    // are not released here.
    ::new (static_cast<void*>(&cell.energy_levels)) operant_input_energy_levels_struct();
    e.diff_cell.value = cell_value{};
    e.diff_cell.previous_value = cell_value{};
    delay_block_ctor(e.delay_block);
}

// Counterpart of emplace_input_element; it must run before a slot is built again, since building
// constructs the echo-line lists without releasing what they held.
void release_input_element(input_element& e) noexcept {
    e.input_cell.energy_levels.clear_records();
    echoline_block_dtor(e.input_cell.classifier.echolines);
    delay_block_dtor(e.delay_block);
}

void end_of_step(input_element& e) noexcept {
    e.base_cell.value = cell_value{};
    // The value moves to previous_value before it is emptied; the reverse order would lose it. The
    // trial value, energy levels and echo records stay, as only the echo-line state is reset.
    e.input_cell.previous_value = e.input_cell.value;
    e.input_cell.value = cell_value{};
    reset_block_state(e.input_cell.classifier.echolines);
    e.diff_cell.previous_value = e.diff_cell.value;
    e.diff_cell.value = cell_value{};
    end_of_step(e.delay_block);
}

}  // namespace ai
