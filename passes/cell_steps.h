// The per-cell work of the net step: an input cell encodes its value, steps
// its echo lines and records its change; an output cell's activation ring
// moves on and its echo lines follow; a pipeline-13 element records the
// change of its reference. A recorded change enters the element's delay
// ring, and delay element k of its delay line then holds the sum of the last
// 2^k changes (delay_line_differences).
//
// Sums are kept clean: a pair whose weight is below 0.0004 in magnitude
// becomes the empty pair, else a weighted sum below 0.0004 in magnitude
// becomes 0.0. Delay offsets are reduced modulo the ring's length without
// overflow, for any number of delay elements.
//
// Runs on the thread of the control step; callers serialise access to the
// lists. Nothing here locks or allocates.
#pragma once

#include <cfloat>
#include <cstdint>

#include "containers/cell_value.h"
#include "containers/fixed_arrays.h"
#include "containers/scalar_helpers.h"
#include "net/delay_elements.h"
#include "net/echoline_block.h"
#include "net/input_element.h"
#include "net/pipeline13_element.h"
#include "passes/list_bounds.h"
#include "passes/ring_records.h"

namespace ai {

// The clean rule of the running sums.
inline cell_value clean_pair(const cell_value& p) noexcept {
    constexpr float tolerance = 0.0004f;
    if (float_abs(p.weight) < tolerance) return cell_value{};
    if (float_abs(p.weighted_sum) < tolerance) return {0.0f, p.weight};
    return p;
}

// cell_11's value of delay element k := the component-wise sum of the last
// 2^k pairs of the ring, kept as a running sum: the newest pair is added,
// the pair 2^k places older removed, each result cleaned. Nothing happens
// for an empty line or ring.
template <int P>
void delay_line_differences(operants_echoline_outputcell_a<pipelines::CS<P, 9>>& line, delay_ring<P>& ring) noexcept {
    const std::int32_t length = ring_length(ring);
    if (length == 0 || bounded_size(line) == 0) return;
    const std::int32_t newest_at = ring_wrap(ring.position, length);
    const cell_value newest = ring_record(ring, newest_at);
    std::int64_t back = 1 % length;  // 2^k modulo the length
    for_each_bounded(line, [&](delay_element<P>& d) {
        const cell_value& sum = d.cell_11.value;
        const cell_value s = clean_pair({newest.weighted_sum + sum.weighted_sum, newest.weight + sum.weight});
        const cell_value& oldest = ring_record(ring, ring_wrap(newest_at - back, length));
        d.cell_11.value = clean_pair({s.weighted_sum - oldest.weighted_sum, s.weight - oldest.weight});
        back = back * 2 % length;
    });
}

// The change of the input since the last step enters the delay ring.
void input_cell_step(input_element& e);
// The ring moves on without a write; then the echo lines follow the ring.
void output_cell_step(output_echoline_block& block, const weights_A<4>& activation);
// The change of the reference since the last step enters the delay ring.
void pipeline13_cell_step(pipeline13_element& e) noexcept;

}  // namespace ai
