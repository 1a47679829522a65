// The network's values by count: a step's values written into the input
// cells or the operant output cells, and the predicted outputs and the
// input values read back, each over a caller's array of floats and for a
// count N from 1 to 32 fixed at compile time.
//
// Every walk starts at the first element of its list and goes in list
// order; an absent list counts as empty. The set families write the first
// min(N, element count) elements, each pair {v, 1.0} ({0.0, 1.0} for a null
// array), and read no value beyond that. get_outputs_n writes one float per
// element up to N; get_input_values_n one per element up to its limit.
//
// The caller's array holds at least as many floats as a call reads or
// writes. No lock is taken: the caller serialises access to the lists,
// which must not be resized, loaded or destroyed meanwhile. Nothing
// allocates.
#pragma once

#include <cstdint>

#include "net/element_operations.h"
#include "net/pipelines_collection.h"
#include "passes/list_bounds.h"

namespace ai {

// A cursor over a caller's array of N floats (const float for an array
// that is only read).
template <int N, class Float = float>
struct float_cursor_n {
    static_assert(N >= 1 && N <= 32);

    Float* base = nullptr;
    std::int32_t index = 0;

    float_cursor_n() = default;
    explicit float_cursor_n(Float* array) noexcept : base(array) {}

    void advance() noexcept { ++index; }
    bool at_end() const noexcept { return index >= N; }
    Float* current() const noexcept { return base + index; }
};

namespace by_count_detail {

// The first elements of an absent list are none.
template <class List, class Fn>
void walk_first(List* list, std::int32_t limit, Fn&& fn) {
    if (list != nullptr) for_each_first(*list, limit, fn);
}

// The walk of a set family: each element gets the cursor's float, or 0.0
// for a null array, with weight 1.0.
template <int N, class List, class Write>
void set_values(List* list, const float* values, Write&& write) {
    float_cursor_n<N, const float> cursor(values);
    walk_first(list, N, [&](auto& e, std::int32_t) {
        write(e, cell_value{values != nullptr ? *cursor.current() : 0.0f, 1.0f});
        cursor.advance();
    });
}

}  // namespace by_count_detail

// input_cell.value of the first min(N, count) input elements := {values[i], 1.0}.
template <int N>
void set_inputs_n(const float* values) {
    by_count_detail::set_values<N>(pipelines_collection::pipeline1_level2, values,
                                   [](input_element& e, const cell_value& v) { e.input_cell.value = v; });
}

// The value, the trial value and the operant value of the first min(N,
// count) output elements := {values[i], 1.0}.
template <int N>
void set_operant_values_n(const float* values) {
    by_count_detail::set_values<N>(pipelines_collection::pipeline3_level2, values,
                                   [](output_element& e, const cell_value& v) {
                                       e.predicted_cell.value = v;
                                       e.converging_cell.trial_value = v;
                                       e.operant_value = v;
                                   });
}

// out[i] := the value of the predicted pair of output element i, for the
// first min(N, count) elements of list.
template <int N>
void get_outputs_n(float* out, output_list* list) {
    float_cursor_n<N> cursor(out);
    by_count_detail::walk_first(list, N, [&cursor](output_element& e, std::int32_t) {
        const cell_value p = get_predicted_pair(e);
        *cursor.current() = value_ratio(p.weighted_sum, p.weight);
        cursor.advance();
    });
}

// out[i] := the value of input element i's input pair, for the first
// min(limit, count) elements.
template <int N>
void get_input_values_n(float* out, std::int32_t limit) {
    static_assert(N >= 1 && N <= 32);
    by_count_detail::walk_first(pipelines_collection::pipeline1_level2, limit, [out](input_element& e, std::int32_t i) {
        out[i] = value_ratio(e.input_cell.value.weighted_sum, e.input_cell.value.weight);
    });
}

}  // namespace ai
