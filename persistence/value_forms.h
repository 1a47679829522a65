// Persisted forms of the value pair, the float element and the fixed arrays.
//
// None of these types is tracked: each is written in place, with its class
// information (tracking flag 0, version 0) before its first appearance.
// - ai::cell_value: weighted_sum, weight (4 bytes each).
// - type_array::NT_W<float>: its float.
// - sse_vector::aligned_array<N, T, A>: the library's fixed-array form, a
//   4-byte count (N on save), then the elements. A stored count above N fails
//   the load with "array size too short" and changes nothing; a smaller count
//   loads that many elements and leaves the rest as they were.
// - type_array::T_A<N, T> and ai::weights_A<N>: their aligned_array, embedded.
// Floats are taken bit for bit, NaNs and denormals included.
#pragma once

#include <cstddef>

#include <boost/serialization/tracking.hpp>

#include "containers/cell_value.h"
#include "containers/fixed_arrays.h"
#include "persistence/alloc_policy.h"
#include "persistence/tracking.h"

namespace boost::serialization {

template <class Archive>
void serialize(Archive& ar, ai::cell_value& v, const unsigned int) {
    persistence::clear_pool_request();
    ar & v.weighted_sum;
    ar & v.weight;
}

template <class Archive>
void serialize(Archive& ar, type_array::NT_W<float>& v, const unsigned int) {
    persistence::clear_pool_request();
    ar & v.value;
}

template <class Archive, std::size_t N, class T, std::size_t A>
void serialize(Archive& ar, sse_vector::aligned_array<N, T, A>& a, const unsigned int) {
    persistence::clear_pool_request();
    ar & a.elements;
}

template <class Archive, std::size_t N, class T, int X, int Y>
void serialize(Archive& ar, type_array::T_A<N, T, X, Y>& a, const unsigned int) {
    persistence::clear_pool_request();
    ar & a.array;
}

template <class Archive, std::size_t N>
void serialize(Archive& ar, ai::weights_A<N>& w, const unsigned int) {
    persistence::clear_pool_request();
    ar & w.array;
}

template <std::size_t N, class T, std::size_t A>
struct tracking_level<sse_vector::aligned_array<N, T, A>> : persistence::untracked {};

template <std::size_t N, class T, int X, int Y>
struct tracking_level<type_array::T_A<N, T, X, Y>> : persistence::untracked {};

template <std::size_t N>
struct tracking_level<ai::weights_A<N>> : persistence::untracked {};

}  // namespace boost::serialization

PERSISTENCE_TRACKING(ai::cell_value, untracked)
PERSISTENCE_TRACKING(type_array::NT_W<float>, untracked)
