// The rings and current records of the cells' echo lines: the push of an
// activation record (4 floats for output cells, 8 for input cells) with its
// separate advance and write switches, the push of a change pair into a
// delay ring, the write of the current record into the head of the echo
// lines, the encode-and-record steps of the parameter pass, and the
// newest-first read-out of every ring record's winning lane.
//
// A ring's position names its newest record, -1 before the first push. An
// advance moves it on by one and wraps to 0 after the last record; a
// position outside -1 .. length - 1 (a damaged network file) also restarts
// at 0, and a write while the position is outside 0 .. length - 1 (-1
// included) writes nothing. Indices are reduced with a non-negative modulo
// over the ring's length, which is bounded by the list's capacities; the
// caller guarantees a consistent segment chain.
//
// Runs on the thread of the control step (callers serialise access to the
// lists); nothing here locks. Only ring_winner_lanes4/8 allocate, to grow
// the caller's vector.
#pragma once

#include <cstdint>
#include <vector>

#include "containers/cell_value.h"
#include "containers/fixed_arrays.h"
#include "net/delay_elements.h"
#include "net/echoline_block.h"
#include "passes/lane_operations.h"
#include "passes/list_bounds.h"
#include "passes/value_encoding.h"

namespace ai {

using input_activation_ring = decltype(input_echoline_block::ring);
using output_activation_ring = decltype(output_echoline_block::ring);
template <int P>
using delay_ring = decltype(operants_delay_echoline_class<pipelines::CS<P, 6>>::ring);

// i modulo length in 0 .. length - 1; requires length > 0.
inline std::int32_t ring_wrap(std::int64_t i, std::int32_t length) noexcept {
    std::int64_t r = i % length;
    if (r < 0) r += length;
    return static_cast<std::int32_t>(r);
}

// Records in the ring, bounded by its capacities.
template <class Ring>
std::int32_t ring_length(const Ring& ring) noexcept {
    return bounded_size(ring);
}

// Record i, 0 <= i < ring_length(ring), through the list's cached segment
// lookup.
template <class Ring>
auto& ring_record(Ring& ring, std::int32_t i) noexcept {
    const std::int32_t segment = i / Ring::capacity;
    return ring.get_segment(segment)->slot(i - segment * Ring::capacity)->value;
}

// The position after an advance on a ring of this length.
inline std::int32_t advanced_position(std::int32_t position, std::int32_t length) noexcept {
    return position >= -1 && position < length - 1 ? position + 1 : 0;
}

// With advance: the position moves on. Then with write: the record at the
// position := record.
void ring_push_record16(output_activation_ring& ring, const weights_A<4>& record, bool advance, bool write) noexcept;
void ring_push_record32(input_activation_ring& ring, const weights_A<8>& record, bool advance, bool write) noexcept;

// The position moves on, then the record at it := pair.
template <int P>
void ring_push_value_pair(delay_ring<P>& ring, const cell_value& pair) noexcept {
    const std::int32_t length = ring_length(ring);
    ring.position = advanced_position(ring.position, length);
    if (ring.position < length) ring_record(ring, ring.position) = pair;
}

// Cell 0 of the operant line and the value of cell 0 of each of the four
// operant output lines := record; a line without cells is skipped.
void write_current_records16(output_echoline_block& block, const weights_A<4>& record) noexcept;
void write_current_records32(input_echoline_block& block, const weights_A<8>& record) noexcept;

// The parameter pass on one cell: v encoded into the classifier's
// activation, which replaces the ring record at the position (no advance)
// and becomes the current record of the echo lines.
void output_cell_record_activation(const cell_value& v, input_classifier_4& classifier) noexcept;
void input_cell_encode_and_record(const cell_value& v, input_classifier_8& classifier) noexcept;

// Entry k := the lowest lane greater than 0.0 of the k-th newest record (or
// -1 when none is), for every record of the ring; the vector grows to the
// record count when shorter and keeps any entries beyond it. An empty ring
// leaves it alone.
void ring_winner_lanes4(output_activation_ring& ring, std::vector<std::int32_t>& winners);
void ring_winner_lanes8(input_activation_ring& ring, std::vector<std::int32_t>& winners);

}  // namespace ai
