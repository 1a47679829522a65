/*
 * Stores activation records in a block's ring and in the first cells of its operant lines, and
 * reads winning lanes back from the ring. The two cell functions encode a value into the
 * classifier's activation, then write that activation to the ring's current place and to the
 * current cells. They never move the ring on, so its position must be advanced before a new step's
 * record is written, or the previous record is overwritten.
 */
#include "passes/ring_records.h"

#include <cstddef>

namespace ai {
namespace {

template <class Ring, std::size_t N>
void push_record(Ring& ring, const weights_A<N>& record, bool advance, bool write) noexcept {
    const std::int32_t length = ring_length(ring);
    if (advance) ring.position = advanced_position(ring.position, length);
    // An empty ring has length 0, so no position passes this test and nothing is written.
    if (write && ring.position >= 0 && ring.position < length) copy_record(ring_record(ring, ring.position), record);
}

template <class Block, std::size_t N>
void write_current(Block& block, const weights_A<N>& record) noexcept {
    if (auto* cell = first_element(block.outputcells.operant_line)) copy_record(cell->value, record);
    for (std::size_t k = 0; k < 4; ++k) {
        if (auto* cell = first_element(block.outputcells.operant_output_lines[k])) copy_record(cell->value, record);
    }
}

// Gives the lowest lane above zero, not the largest: {0, 0.2, 0.8, 0} yields 1. Without a positive
// lane the result is -1.
template <std::size_t N>
std::int32_t first_positive_lane(const weights_A<N>& record) noexcept {
    for (std::size_t i = 0; i < N; ++i) {
        if (record[i] > 0.0f) return static_cast<std::int32_t>(i);
    }
    return -1;
}

// Walks the segment links backwards from the newest record instead of
// looking every record up.
template <class Ring>
void winner_lanes(Ring& ring, std::vector<std::int32_t>& winners) {
    const std::int32_t count = ring_length(ring);
    if (count == 0) return;
    // The vector grows but never shrinks: entries past the ring's length keep older values, so
    // readers must go by the ring's length, not the vector's size.
    if (winners.size() < static_cast<std::size_t>(count)) winners.resize(static_cast<std::size_t>(count), 0);
    constexpr std::int32_t capacity = Ring::capacity;
    std::int32_t p = ring_wrap(ring.position, count);
    auto* segment = ring.get_segment(p / capacity);
    std::int32_t slot = p % capacity;
    for (std::int32_t k = 0; k < count; ++k) {
        winners[static_cast<std::size_t>(k)] = first_positive_lane(segment->slot(slot)->value);
        // Before place 0 comes the last place in use. With capacity 4, 6 records and position 1,
        // the places visited are 1, 0, 5, 4, 3, 2: the wrap looks up segment 1, slot 1, and the
        // step from 4 to 3 follows the prev link to slot 3.
        if (p == 0) {
            p = count - 1;
            segment = ring.get_segment(p / capacity);
            slot = p % capacity;
        } else if (slot == 0) {
            --p;
            segment = segment->prev;
            slot = capacity - 1;
        } else {
            --p;
            --slot;
        }
    }
}

}  // namespace

void ring_push_record16(output_activation_ring& ring, const weights_A<4>& record, bool advance, bool write) noexcept {
    push_record(ring, record, advance, write);
}

void ring_push_record32(input_activation_ring& ring, const weights_A<8>& record, bool advance, bool write) noexcept {
    push_record(ring, record, advance, write);
}

void write_current_records16(output_echoline_block& block, const weights_A<4>& record) noexcept {
    write_current(block, record);
}

void write_current_records32(input_echoline_block& block, const weights_A<8>& record) noexcept {
    write_current(block, record);
}

void output_cell_record_activation(const cell_value& v, input_classifier_4& classifier) noexcept {
    encode_output_value(classifier, v);
    ring_push_record16(classifier.echolines.ring, classifier.activation, false, true);
    write_current_records16(classifier.echolines, classifier.activation);
}

void input_cell_encode_and_record(const cell_value& v, input_classifier_8& classifier) noexcept {
    encode_input_value(classifier, v);
    ring_push_record32(classifier.echolines.ring, classifier.activation, false, true);
    write_current_records32(classifier.echolines, classifier.activation);
}

void ring_winner_lanes4(output_activation_ring& ring, std::vector<std::int32_t>& winners) {
    winner_lanes(ring, winners);
}

void ring_winner_lanes8(input_activation_ring& ring, std::vector<std::int32_t>& winners) {
    winner_lanes(ring, winners);
}

}  // namespace ai
