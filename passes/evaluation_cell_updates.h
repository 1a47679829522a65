// The two cell updates that serve the energy evaluation: the starting
// predictions of an evaluation (seed_evaluation_predictions) and the commit
// of a chosen sample into an input element (commit_input_sample).
//
// Both run inside the energy search on the control step's thread, take no
// lock and allocate nothing.
#pragma once

#include <cstdint>

#include "containers/cell_value.h"
#include "containers/settings.h"
#include "net/input_element.h"
#include "net/pipeline13_element.h"

namespace ai {

// Every delay element of the element: cell_13.prediction := cell_12.prediction,
// so that an evaluation starts from the history pass's predictions whatever
// earlier evaluations added. For an input or a pipeline-13 element.
template <int P>
void seed_evaluation_predictions(pipelines::elem_with_index_pct<pipelines::CS<P, 2>>& e) noexcept {
    for (auto* s = e.delay_block.delay_lines.first; s != nullptr; s = s->next) {
        for (std::int32_t i = 0; i < s->count; ++i) {
            delay_element<P>& d = *s->slot(i);
            d.cell_13.prediction = static_cast<const cell_value&>(d.cell_12.prediction);
        }
    }
}

// With levels mode 1: base_cell.value := sample and diff_cell.value :=
// value_diff(input_cell.value, sample); with any other mode nothing.
inline void commit_input_sample(input_element& e, const cell_value& sample,
                                std::int32_t levels_mode = energy_levels_mode) noexcept {
    if (levels_mode != 1) return;
    e.base_cell.value = sample;
    e.diff_cell.value = value_diff(e.input_cell.value, e.base_cell.value);
}

}  // namespace ai
