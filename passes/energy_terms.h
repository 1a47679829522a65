// The per-cell energy terms of an energy evaluation: each pipeline-13
// element and each input element is scored over its predicted trajectory,
// the start value plus the running sum of its delay elements'
// cell_13.prediction (written into their cell_14.prediction), with delay
// weights 1, 2, 4, 8. A pipeline-13 element is penalised by the distance of
// the trajectory's midpoints from its base value; an input element is read
// on its own energy landscape (levels mode 2), by its deviation (mode 1) or
// as a mixture of the baseline and the landscape's terms (mode 0, only with
// a baseline record).
//
// With a trace the term also writes the cell's trace entries (entry 0 for
// the cell, entry k + 1 for delay element k, the list grown as needed);
// without one it writes none. Both compute the same energy. The terms run on
// the evaluation's thread, take no lock and allocate only for the trace and
// for the mode-0 mixture.
#pragma once

#include <cstdint>
#include <vector>

#include "containers/cell_value.h"
#include "containers/energy_records.h"
#include "containers/settings.h"
#include "net/input_element.h"
#include "net/pipeline13_element.h"
#include "passes/calibration_trace.h"
#include "passes/energy_landscape.h"

namespace ai {

using delay_trace = std::vector<delay_trace_record>;

// One step of the running prediction: {v(q) + v(running), w(q) + w(running)}
// with q = d's cell_13.prediction, stored into d's cell_14.prediction and
// returned.
template <int P>
cell_value accumulate_delay_prediction(delay_element<P>& d, const cell_value& running) noexcept {
    const cell_value& q = d.cell_13.prediction;
    const float w = running.weight + q.weight;
    const cell_value next{(q.get_value() + running.get_value()) * w, w};
    d.cell_14.prediction = next;
    return next;
}

// The pipeline-13 element's term; trace may be null.
float operant_cell_energy_term(pipeline13_element& e, delay_trace* trace);
inline float operant_cell_energy_term_alt(pipeline13_element& e) { return operant_cell_energy_term(e, nullptr); }

// The input element's term by levels mode (0, 1, 2; any other mode gives
// 0.0). baseline is the evaluation's baseline record, null in the plain
// form, where mode 0 gives 0.0 and leaves the cell alone. trace may be null.
// landscape, when given, is the element's landscape as taken for reading
// (energy_landscape.h), which mode 2 then reads instead.
float input_cell_energy_term(input_element& e, const operant_input_energy_level_struct* baseline, delay_trace* trace,
                             std::int32_t levels_mode = energy_levels_mode, const flat_landscape* landscape = nullptr);
inline float input_cell_energy_term_alt(input_element& e, const operant_input_energy_level_struct* baseline,
                                        std::int32_t levels_mode = energy_levels_mode,
                                        const flat_landscape* landscape = nullptr) {
    return input_cell_energy_term(e, baseline, nullptr, levels_mode, landscape);
}

}  // namespace ai
