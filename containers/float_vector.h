// Arithmetic on the network's fixed-length float vectors
// (sse_vector::aligned_array<N, float, 16>, N = 1 to 32): copy, sum,
// difference, division by a scalar, and the compound forms x + y / s and
// x - y / s that the network's passes use.
//
// Dividing by s multiplies every element by the approximate reciprocal of s
// (approx.h), estimated once per call from the value s had on entry; no
// operation divides. Each step is one single-precision operation. Operations
// that return a vector compute it completely before the caller stores it,
// and the ones that write a destination read every operand element before
// writing it, so any operand may be the destination. A scalar of 0.0 gives
// infinities (NaN for zero elements); nothing is checked or reported.
#pragma once

#include <cstddef>

#include "containers/approx.h"
#include "containers/fixed_arrays.h"
#include "containers/sse_kernels.h"

namespace sse_vector {

template <std::size_t N>
using float_vector = aligned_array<N, float, 16>;

// Whole-vector kernels.
template <std::size_t N>
inline void sse_vector_add(const float_vector<N>& a, const float_vector<N>& b, float_vector<N>& out) noexcept {
    sse_vector_add<N>(a.data(), b.data(), out.data());
}
template <std::size_t N>
inline void sse_vector_sub(const float_vector<N>& a, const float_vector<N>& b, float_vector<N>& out) noexcept {
    sse_vector_sub<N>(a.data(), b.data(), out.data());
}
// Multiplies by s itself, with no reciprocal.
template <std::size_t N>
inline void sse_vector_scale(const float_vector<N>& v, float s, float_vector<N>& out) noexcept {
    sse_vector_scale<N>(v.data(), &s, out.data());
}

// Destination-writing forms; each returns dst.
template <std::size_t N>
inline float_vector<N>& sse_vector_copy(float_vector<N>& dst, const float_vector<N>& src) noexcept {
    dst = src;
    return dst;
}
template <std::size_t N>
inline float_vector<N>& sse_vector_assign_sum(float_vector<N>& dst, const float_vector<N>& a,
                                              const float_vector<N>& b) noexcept {
    sse_vector_add<N>(a.data(), b.data(), dst.data());
    return dst;
}
template <std::size_t N>
inline float_vector<N>& sse_vector_assign_difference(float_vector<N>& dst, const float_vector<N>& a,
                                                     const float_vector<N>& b) noexcept {
    sse_vector_sub<N>(a.data(), b.data(), dst.data());
    return dst;
}
// dst[i] = v[i] * approx 1/s.
template <std::size_t N>
inline float_vector<N>& sse_vector_assign_quotient(float_vector<N>& dst, const float_vector<N>& v, float s) noexcept {
    const float r = ai::approx_reciprocal(s);
    sse_vector_scale<N>(v.data(), &r, dst.data());
    return dst;
}

// Value-returning forms.
template <std::size_t N>
inline float_vector<N> sse_vector_sum(const float_vector<N>& a, const float_vector<N>& b) noexcept {
    float_vector<N> result;
    sse_vector_assign_sum(result, a, b);
    return result;
}
template <std::size_t N>
inline float_vector<N> sse_vector_difference(const float_vector<N>& a, const float_vector<N>& b) noexcept {
    float_vector<N> result;
    sse_vector_assign_difference(result, a, b);
    return result;
}
template <std::size_t N>
inline float_vector<N> sse_vector_quotient(const float_vector<N>& v, float s) noexcept {
    float_vector<N> result;
    sse_vector_assign_quotient(result, v, s);
    return result;
}

// x[i] + y[i] * approx 1/s and x[i] - y[i] * approx 1/s: the quotient is
// formed first, then added to or subtracted from x.
template <std::size_t N>
inline float_vector<N> sse_vector_add_quotient(const float_vector<N>& x, const float_vector<N>& y, float s) noexcept {
    const float_vector<N> q = sse_vector_quotient(y, s);
    return sse_vector_sum(x, q);
}
template <std::size_t N>
inline float_vector<N> sse_vector_sub_quotient(const float_vector<N>& x, const float_vector<N>& y, float s) noexcept {
    const float_vector<N> q = sse_vector_quotient(y, s);
    return sse_vector_difference(x, q);
}

}  // namespace sse_vector
