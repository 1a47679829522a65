/*
 * Gives the reference-signal element its working shape, releases it and closes a step, leaving the
 * ring and delay elements to the delay block's own functions.
 */
#include "net/pipeline13_element.h"

namespace ai {

void emplace_pipeline13_element(pipeline13_element& e) {
    e.base_cell.value = cell_value{};
    e.reference_cell.value = cell_value{};
    e.reference_cell.previous_value = cell_value{};
    e.difference_cell.value = cell_value{};
    e.difference_cell.previous_value = cell_value{};
    delay_block_ctor(e.delay_block);
}

void release_pipeline13_element(pipeline13_element& e) noexcept { delay_block_dtor(e.delay_block); }

void end_of_step(pipeline13_element& e) noexcept {
    e.base_cell.value = cell_value{};
    // Saved before the next line empties it; the difference cell below needs the same order.
    e.reference_cell.previous_value = e.reference_cell.value;
    e.reference_cell.value = cell_value{};
    e.difference_cell.previous_value = e.difference_cell.value;
    e.difference_cell.value = cell_value{};
    // This is the delay block's overload, not a recursive call.
    end_of_step(e.delay_block);
}

}  // namespace ai
