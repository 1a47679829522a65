// Iterators over the elements of a type_array::T_A of four or eight: a base
// pointer and an index, and the node cursor over a node set of pairs. They
// check nothing: the caller reads the current element only while the
// iterator is not at its end, and only below the array's own length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "containers/cell_value.h"
#include "containers/fixed_arrays.h"

namespace type_array {

// Over N elements (4, or 8 for the node cursor); the at-end flag is the
// caller's.
template <class X, std::int32_t N = 4>
class T_A_iterator {
public:
    static constexpr std::int32_t length = N;

    X* base = nullptr;
    std::int32_t index = 0;

    T_A_iterator(X* first, bool* at_end) noexcept : base(first), index(0) {
        if (at_end != nullptr) *at_end = false;
    }
    void advance(bool* at_end) noexcept { advance_by(1, at_end); }
    void advance_by(std::int32_t k, bool* at_end) noexcept {
        index += k;
        if (at_end != nullptr) *at_end = index >= length;
    }
    void at_end(bool* at_end) const noexcept {
        if (at_end != nullptr) *at_end = index >= length;
    }
    X* current() const noexcept { return base + index; }
};

// Over the nodes of a node set (a T_A of 4, 8 or 32 pairs): the end comes
// after the eighth node whatever the set's count, so over four nodes the
// caller stops at four itself and over 32 it sees the first eight.
class node_cursor : public T_A_iterator<ai::cell_value, 8> {
public:
    template <std::size_t N>
    node_cursor(T_A<N, ai::cell_value>& nodes, bool* at_end) noexcept
        : T_A_iterator<ai::cell_value, 8>(nodes.array.data(), at_end) {}
    void next(bool* at_end) noexcept { advance(at_end); }
};

// Over N elements (4, or 8 for the arrays of eight 4-byte elements),
// counting its steps; the at-end flag is its own.
template <class X, std::int32_t N = 4>
class T_A_counting_iterator {
public:
    bool at_end_flag = false;
    X* base = nullptr;
    std::int32_t index = 0;
    std::int32_t steps = 0;

    explicit T_A_counting_iterator(X* first, std::int32_t start = 0) noexcept
        : at_end_flag(start >= N), base(first), index(start), steps(start) {}
    void advance() noexcept {
        ++index;
        ++steps;
        at_end_flag = index >= N;
    }
    bool at_end() const noexcept { return at_end_flag; }
    X* current() const noexcept { return base + index; }
};

}  // namespace type_array
