// The place of a cell class in the network's fixed structure, and what the
// place decides about the class: the width of an echo record, the node count
// of a node set.
//
// pipelines::CS<p, l, c, d> names pipeline p, level l, depth c of the level's
// class stack and element index d; it carries no data and no behaviour. Every
// cell class takes its place as its template argument, so that two places of
// one class are two distinct types (a node set of 8 nodes and one of 32 never
// mix, and each place persists under its own type). Only the places the
// network has are defined: a class instantiated at any other place does not
// compile.
#pragma once

#include <cstdint>

#include "containers/cell_value.h"
#include "containers/fixed_arrays.h"

namespace pipelines {

template <int P, int L, int C = 0, int D = 0>
struct CS {};

// Declared here because cells of lower levels point at them.
template <class Address>
struct elem_with_index_pct;
template <class Address>
struct splitter;

}  // namespace pipelines

namespace ai {

// One echo record: a value pair in pipelines 1 and 13, the 8-lane activation
// of an input in pipeline 2, the 4-lane activation of an output in pipeline 3.
template <int P>
struct echo_record;
template <>
struct echo_record<1> {
    using type = cell_value;
};
template <>
struct echo_record<13> {
    using type = cell_value;
};
template <>
struct echo_record<2> {
    using type = weights_A<8>;
};
template <>
struct echo_record<3> {
    using type = weights_A<4>;
};
template <int P>
using echo_record_t = typename echo_record<P>::type;

// Nodes of the node set at depth c, index d of level l of pipeline p: the 8
// classes of an input and the 4 of an output (the base of their input
// classifiers, depth 1), the 4 of the classifiers of the output echo lines
// and the 32 (4 output lanes x 8 input lanes) of the bucket classifiers. 0: no
// node set lives there.
constexpr int som_node_count(int p, int l, int c, int d) noexcept {
    if (p == 2 && l == 3 && c == 1 && d == 1) return 8;
    if (p == 3 && l == 5 && c == 1 && d == 1) return 4;
    if (c != 0 || d != 0) return 0;
    if ((p == 5 || p == 6) && (l == 4 || l == 5)) return 4;
    if ((p == 11 || p == 12) && (l == 4 || l == 5)) return 32;
    return 0;
}

// Pipelines 1 and 13: their elements hold a delay block.
constexpr bool delay_pipeline(int p) noexcept { return p == 1 || p == 13; }

// The places of the echo-line cells and lines of pipelines 2 and 3, whose
// blocks sit at level 4 (pipeline 2) and level 6 (pipeline 3): level b + k.
constexpr bool echo_place(int p, int l, int k) noexcept { return (p == 2 && l == 4 + k) || (p == 3 && l == 6 + k); }

}  // namespace ai
