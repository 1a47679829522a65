// The echo-line block of an input classifier and the classifier itself:
// ai::operant_echoline_outputcells (the state, four output lines, the operant
// line and four operant output lines), ai::operant_delay_echoline_class (those
// lines and the ring of 33 past activation records) and ai::input_classifier
// (the class centres, the current activation and the block). Pipeline 2 (an
// input element's cell) has records of 8 floats, pipeline 3 (an output
// element) of 4.
//
// A block built by its segment slot alone has empty lines, an empty ring at
// position -1 and state none; echoline_block_ctor gives it its working shape.
// Its lists are released by echoline_block_dtor only, which the release step
// of the owning element runs.
#pragma once

#include <cstdint>

#include "containers/fixed_arrays.h"
#include "net/cell_address.h"
#include "net/cell_list.h"
#include "net/classifiers.h"
#include "net/echo_cells.h"

namespace ai {

// Which lines the four operant output lines were last filled from.
enum class echoline_source : std::int32_t {
    none = 0,
    output_lines = 1,  // line k from output line k
    operant_line = 2,  // every line from the operant line
};

template <class Address>
struct operant_echoline_outputcells;
template <int P, int L>
struct operant_echoline_outputcells<pipelines::CS<P, L>> {
    static_assert(echo_place(P, L, 3), "no echo lines at this place");
    echoline_source state = echoline_source::none;
    type_array::T_A<4, delay_echoline_outputcell_a<pipelines::CS<P, L + 1>>> output_lines;
    delay_echoline_operant_outputcell_a<pipelines::CS<P, L + 3>> operant_line;
    type_array::T_A<4, delay_echoline_operant_outputcell_a<pipelines::CS<P, L + 5>>> operant_output_lines;
};

template <class Address>
struct operant_delay_echoline_class;
template <int P, int L>
struct operant_delay_echoline_class<pipelines::CS<P, L>> {
    static_assert(echo_place(P, L, 0), "no echo-line block at this place");
    operant_echoline_outputcells<pipelines::CS<P, L + 3>> outputcells;
    delay_echoline_innercell_a<pipelines::CS<P, L + 1>> ring;
};

template <class Address>
struct input_classifier;
template <int P, int L>
struct input_classifier<pipelines::CS<P, L>> : som_classifier<pipelines::CS<P, L, 1, 1>> {
    static_assert((P == 2 && L == 3) || (P == 3 && L == 5), "no input classifier at this place");
    static constexpr int N = som_classifier<pipelines::CS<P, L, 1, 1>>::N;

    // The encoding of the cell's current value over the nodes; not persisted.
    weights_A<N> activation{};
    operant_delay_echoline_class<pipelines::CS<P, L + 1>> echolines;
};

using input_echoline_block = operant_delay_echoline_class<pipelines::CS<2, 4>>;
using output_echoline_block = operant_delay_echoline_class<pipelines::CS<3, 6>>;

// Sets up the nine lines for work: four output lines and the operant line of
// 4 cells, four operant output lines of 4 cells numbered 0 to 3; state none.
// For lines being constructed: what the headers held is not released.
template <int P, int L>
void construct_echoline_lists(operant_echoline_outputcells<pipelines::CS<P, L>>& cells) {
    linked_list::reset_list_array4(cells.output_lines);
    cells.operant_line.construct();
    cells.operant_line.resize(4);
    cells.operant_line.resize(4);
    linked_list::reset_list_array4(cells.operant_output_lines);
    cells.state = echoline_source::none;
}

// The block's working shape: the ring constructed at position -1, the lines
// set up, then the ring grown to 33 zeroed records.
template <class Block>
void echoline_block_ctor(Block& block) {
    construct_ring(block.ring);
    construct_echoline_lists(block.outputcells);
    block.ring.resize(33);
}

// Releases the nine lines (pipeline 3: with the classifier lists of every
// operant output line cell), in order, keeping the headers empty.
template <int P, int L>
void clear_echoline_lists(operant_echoline_outputcells<pipelines::CS<P, L>>& cells) noexcept {
    for (std::size_t k = 0; k < 4; ++k) cells.output_lines[k].clear();
    cells.operant_line.clear();
    for (std::size_t k = 0; k < 4; ++k) cells.operant_output_lines[k].clear();
}

// Releases every list of the block: the ring, then the lines.
template <class Block>
void echoline_block_dtor(Block& block) noexcept {
    block.ring.clear();
    clear_echoline_lists(block.outputcells);
}

// The echo-line clear: the ring reset (position -1, records zeroed), then the
// record of every cell of the nine lines zeroed. The operant output line
// cells keep their classifier lists and index; state is not touched.
template <class Block>
void clear_echoline_values(Block& block) noexcept {
    reset_ring(block.ring);
    for (std::size_t k = 0; k < 4; ++k) zero_elements(block.outputcells.output_lines[k]);
    zero_elements(block.outputcells.operant_line);
    for (std::size_t k = 0; k < 4; ++k) zero_elements(block.outputcells.operant_output_lines[k]);
}

template <class Block>
void reset_block_state(Block& block) noexcept {
    block.outputcells.state = echoline_source::none;
}

}  // namespace ai
