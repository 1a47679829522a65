// A summary of what an element of the network holds, for comparing the
// construction stages of every element kind against a table: its node sets,
// delay elements, rings, echo lines and numbering, its index, and whether
// everything else is at rest (pairs empty, records zeroed, flags false, state
// none, mixing weights 0, no target, no classifier, no energy record).
#pragma once

#include <bit>
#include <climits>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "net/cells.h"
#include "tests/support/net_test_support.h"

namespace net_tests {

// The defaulted comparison is needed by the one in shape, which compares whole vectors of these.
struct ring_shape {
    std::int32_t cells;
    std::int32_t position;
    bool operator==(const ring_shape&) const = default;
};

// Marks a shape without an index of its own, so that it cannot be mistaken for one whose index is
// 0 or -1.
inline constexpr std::int32_t no_index = INT32_MIN;

// Equality covers every field, including the order within the vectors. Node pairs are kept as bits
// because a float comparison would treat 0.0 and -0.0 as equal and a NaN as different from itself.
struct shape {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> nodes;  // bits of every node pair, node sets in order
    std::vector<std::int32_t> node_counts;
    std::vector<std::int32_t> delay_numbers;  // index of every delay element, blocks in order
    std::vector<ring_shape> rings;
    std::vector<std::int32_t> line_lengths;           // per echo line, nine per block
    std::vector<std::int32_t> operant_cell_numbers;   // index of every operant output line cell
    std::int32_t index = no_index;                    // the element's own index, if it has one
    bool at_rest = true;
    bool operator==(const shape&) const = default;
};

// Gathers one shape through its member calls. Each call appends to the vectors, so the order of
// calls fixes the order of the result, and every element needs a new reader.
class shape_reader {
public:
    shape result;

    void pair(const ai::cell_value& v) { rest(is_empty_pair(v)); }
    void flag(bool f) { rest(!f); }
    template <std::size_t N>
    void record(const ai::weights_A<N>& w) {
        rest(all_zero(w));
    }
    // Lets ring and line call record for each cell, whether it holds a weight record or a single
    // pair.
    void record(const ai::cell_value& v) { pair(v); }

    // The cell's value is not looked at here; callers check it themselves.
    template <class Cell>
    void prediction_states(const Cell& c) {
        pair(c.prediction);
        rest(c.l_prediction_0.scalar_a == 0.0f && c.l_prediction_0.scalar_b == 0.0f);
        pair(c.l_prediction_0.value);
        rest(c.l_prediction_1.scalar_a == 0.0f && c.l_prediction_1.scalar_b == 0.0f);
        pair(c.l_prediction_1.value);
    }

    template <class Som>
    void node_set(const Som& som) {
        // Runs over all N slots and not just the first node_count, so leftovers in unused slots
        // also show up in a comparison.
        for (int i = 0; i < Som::N; ++i) {
            result.nodes.emplace_back(std::bit_cast<std::uint32_t>(som.nodes[i].weighted_sum),
                                      std::bit_cast<std::uint32_t>(som.nodes[i].weight));
        }
        result.node_counts.push_back(som.node_count);
    }

    // The index is left to the caller: delay_block lists it in delay_numbers, while read of a
    // single delay element puts it into index.
    template <int P>
    void delay_element(const ai::delay_element<P>& d) {
        flag(d.flag);
        pair(d.cell_11.value);
        prediction_states(d.cell_11);
        pair(d.cell_12.value);
        prediction_states(d.cell_12);
        pair(d.cell_13.value);
        prediction_states(d.cell_13);
        pair(d.cell_14.value);
        // An empty header is not enough for this list; it must also have no container attached.
        rest(header_empty(d.cell_14.assoc_cells) && d.cell_14.assoc_cells.container() == nullptr);
        prediction_states(d.cell_14);
    }

    template <class Ring>
    void ring(const Ring& r) {
        // Size and position are reported for the table to judge, whereas the cell contents only
        // feed at_rest.
        result.rings.push_back({r.size(), r.position});
        ai::for_each_element(r, [this](const auto& cell) { this->record(cell.value); });
    }

    template <int P>
    void delay_block(const ai::operants_delay_echoline_class<pipelines::CS<P, 6>>& block) {
        ai::for_each_element(block.delay_lines, [this](const ai::delay_element<P>& d) {
            result.delay_numbers.push_back(d.index);
            delay_element(d);
        });
        ring(block.ring);
    }

    template <class Line>
    void line(const Line& l) {
        result.line_lengths.push_back(l.size());
        ai::for_each_element(l, [this](const auto& cell) {
            record(cell.value);
            // Cells with an index are the operant output line cells, so the other lines add a
            // length but no numbers.
            if constexpr (requires { cell.index; }) {
                result.operant_cell_numbers.push_back(cell.index);
                assoc_line(cell.assoc_line);
            }
        });
    }

    template <class Splitter>
    void assoc_line(const Splitter& s) {
        // Where the type has no operants list there is nothing to check, and the body compiles to
        // nothing.
        if constexpr (requires { s.operants.first; }) rest(header_empty(s.operants) && header_empty(s.inputs));
    }

    // The lines are read as four output lines, the operant line and four operant output lines.
    // That makes the nine lengths per block, in this order.
    template <class Block>
    void echo_block(const Block& block) {
        rest(block.outputcells.state == ai::echoline_source::none);
        ring(block.ring);
        for (std::size_t k = 0; k < 4; ++k) line(block.outputcells.output_lines[k]);
        line(block.outputcells.operant_line);
        for (std::size_t k = 0; k < 4; ++k) line(block.outputcells.operant_output_lines[k]);
    }

    template <class Classifier>
    void input_classifier(const Classifier& c) {
        node_set(c);
        record(c.activation);
        echo_block(c.echolines);
    }

    void energy_levels(const ai::operant_input_energy_levels_struct& levels) {
        rest(header_empty(levels.records) && levels.term_count == 0 && levels.best_energy == 0.0f &&
             levels.best_value == 0.0f && levels.gap == 0.0f);
    }

    // Once false, at_rest stays false, so a shape tells that something was not at rest but not
    // which field it was.
    void rest(bool ok) { result.at_rest = result.at_rest && ok; }
};

inline shape read(const ai::input_element& e) {
    shape_reader r;
    r.pair(e.base_cell.value);
    r.pair(e.input_cell.value);
    r.pair(e.input_cell.previous_value);
    r.input_classifier(e.input_cell.classifier);
    r.pair(e.input_cell.trial_value);
    r.energy_levels(e.input_cell.energy_levels);
    r.pair(e.diff_cell.value);
    r.pair(e.diff_cell.previous_value);
    r.delay_block(e.delay_block);
    r.result.index = e.index;
    return r.result;
}

// This kind has no node sets or echo lines, so those vectors stay empty and the delay block
// supplies one ring.
inline shape read(const ai::pipeline13_element& e) {
    shape_reader r;
    r.pair(e.base_cell.value);
    r.pair(e.reference_cell.value);
    r.pair(e.reference_cell.previous_value);
    r.pair(e.difference_cell.value);
    r.pair(e.difference_cell.previous_value);
    r.delay_block(e.delay_block);
    r.result.index = e.index;
    return r.result;
}

// Without a delay block, delay_numbers stays empty and the one ring comes from the classifier's
// echo lines.
inline shape read(const ai::output_element& e) {
    shape_reader r;
    r.pair(e.predicted_cell.value);
    r.pair(e.predicted_cell.previous_value);
    r.flag(e.predicted_cell.flag);
    r.prediction_states(e.predicted_cell);
    r.pair(e.converging_cell.value);
    r.pair(e.converging_cell.previous_value);
    r.pair(e.converging_cell.trial_value);
    r.flag(e.converging_cell.flag);
    r.input_classifier(e.classifier);
    r.pair(e.operant_value);
    r.energy_levels(e.energy_levels);
    r.result.index = e.index;
    return r.result;
}

template <int P>
shape read(const ai::delay_element<P>& d) {
    shape_reader r;
    r.delay_element(d);
    r.result.index = d.index;
    return r.result;
}

// The nodes of som_a come before those of som_b, and node_counts has two entries in the same
// order. The index keeps no_index.
template <int P>
shape read(const ai::output_classifier<pipelines::CS<P, 3>>& c) {
    shape_reader r;
    r.node_set(c.som_a);
    r.node_set(c.som_b);
    r.record(c.mix_weights);
    r.rest(c.target == nullptr);
    return r.result;
}

// The cell's number goes into index; operant_cell_numbers is filled only when a whole line is
// read.
template <int P, int L>
shape read(const ai::operant_echoline_outputcell<pipelines::CS<P, L>>& cell) {
    shape_reader r;
    r.record(cell.value);
    r.assoc_line(cell.assoc_line);
    r.result.index = cell.index;
    return r.result;
}

}  // namespace net_tests
