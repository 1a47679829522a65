// The small lane operations that the passes share over the records of the
// cells (ai::weights_A of 4, 8 or 32 floats, 16-byte aligned): emptiness
// tests, copies, fills, the 4 x 8 outer product, pairwise reductions and
// lane-wise differences.
//
// Rules every caller relies on:
// - A record is empty only when every lane is +0.0 bit for bit: the tests OR
//   the bit patterns, so a lane of -0.0 or NaN makes a record non-empty.
// - The reductions combine lanes in a fixed order (given per operation), one
//   single-precision operation at a time; max(a, b) is a when a > b and b
//   otherwise, so on equal values and on NaN the second operand is taken.
// - Pointer arguments to quads must lie on 16-byte boundaries.
// Pure functions: nothing allocates, locks or reads beyond its records.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "containers/fixed_arrays.h"
#include "containers/scalar_helpers.h"

namespace ai {

// *out := the bitwise OR of the bit patterns of *a and *b.
inline void or_float_bits(float* out, const float* a, const float* b) noexcept {
    *out = std::bit_cast<float>(std::bit_cast<std::uint32_t>(*a) | std::bit_cast<std::uint32_t>(*b));
}

// *out := the bitwise OR of the bit patterns of the eight lanes.
inline void or_lanes8(const weights_A<8>& v, float* out) noexcept {
    __m128 x = _mm_or_ps(_mm_load_ps(v.array.data()), _mm_load_ps(v.array.data() + 4));
    x = _mm_or_ps(x, _mm_movehl_ps(x, x));
    x = _mm_or_ps(x, _mm_shuffle_ps(x, x, 1));
    _mm_store_ss(out, x);
}

// Some lane is not +0.0.
inline bool any_lane_nonzero4(const weights_A<4>& r) noexcept {
    float low;
    float high;
    float all;
    or_float_bits(&low, &r[0], &r[1]);
    or_float_bits(&high, &r[2], &r[3]);
    or_float_bits(&all, &low, &high);
    return std::bit_cast<std::uint32_t>(all) != 0;
}
inline bool any_lane_nonzero8(const weights_A<8>& r) noexcept {
    float all;
    or_lanes8(r, &all);
    return std::bit_cast<std::uint32_t>(all) != 0;
}

// One aligned quad.
inline void copy_float4(float* dst, const float* src) noexcept { _mm_store_ps(dst, _mm_load_ps(src)); }

// A whole record, quad by quad; returns dst.
template <std::size_t N>
inline weights_A<N>& copy_record(weights_A<N>& dst, const weights_A<N>& src) noexcept {
    static_assert(N % 4 == 0);
    for (std::size_t i = 0; i < N; i += 4) copy_float4(dst.array.data() + i, src.array.data() + i);
    return dst;
}

// out[8k + j] := v[j] * q[k]: the four vectors v * q[0] .. v * q[3] in order.
inline void outer_product_4x8(const weights_A<8>& v, const weights_A<4>& q, weights_A<32>& out) noexcept {
    const __m128 low = _mm_load_ps(v.array.data());
    const __m128 high = _mm_load_ps(v.array.data() + 4);
    for (std::size_t k = 0; k < 4; ++k) {
        const __m128 s = _mm_set1_ps(q[k]);
        _mm_store_ps(out.array.data() + 8 * k, _mm_mul_ps(low, s));
        _mm_store_ps(out.array.data() + 8 * k + 4, _mm_mul_ps(high, s));
    }
}

// Quads 3 to 7 (lanes 12 to 31) := the four floats of quad; a caller that
// fills the whole vector writes quads 0 to 2 itself first.
inline void broadcast_record4(const float* quad, weights_A<32>& dst) noexcept {
    const __m128 q = _mm_load_ps(quad);
    for (std::size_t i = 12; i < 32; i += 4) _mm_store_ps(dst.array.data() + i, q);
}

// Every lane := *value; returns dst.
inline weights_A<8>& fill_lanes8(const float* value, weights_A<8>& dst) noexcept {
    const __m128 q = _mm_set1_ps(*value);
    _mm_store_ps(dst.array.data(), q);
    _mm_store_ps(dst.array.data() + 4, q);
    return dst;
}

// (l0 + l1) + (l2 + l3).
inline void lanes4_sum(const weights_A<4>& r, float* out) noexcept {
    const float a = r[0] + r[1];
    const float b = r[2] + r[3];
    *out = a + b;
}
// max(max(l0, l1), max(l2, l3)).
inline void lanes4_max(const weights_A<4>& r, float* out) noexcept {
    *out = float_max(float_max(r[0], r[1]), float_max(r[2], r[3]));
}

// Lane i with lane i + 4 first, then as the four-lane forms:
// ((l0 + l4) + (l1 + l5)) + ((l2 + l6) + (l3 + l7)).
inline void lanes8_sum(const weights_A<8>& r, float* out) noexcept {
    weights_A<4> folded;
    _mm_store_ps(folded.array.data(), _mm_add_ps(_mm_load_ps(r.array.data()), _mm_load_ps(r.array.data() + 4)));
    lanes4_sum(folded, out);
}
inline void lanes8_max(const weights_A<8>& r, float* out) noexcept {
    weights_A<4> folded;
    _mm_store_ps(folded.array.data(), _mm_max_ps(_mm_load_ps(r.array.data()), _mm_load_ps(r.array.data() + 4)));
    lanes4_max(folded, out);
}

// Lane-wise differences, one SSE subtraction per quad.
inline void lanes4_sub(const weights_A<4>& a, const weights_A<4>& b, weights_A<4>& out) noexcept {
    _mm_store_ps(out.array.data(), _mm_sub_ps(_mm_load_ps(a.array.data()), _mm_load_ps(b.array.data())));
}
// out := a - s in every lane.
inline void lanes4_sub_scalar(const weights_A<4>& a, float s, weights_A<4>& out) noexcept {
    _mm_store_ps(out.array.data(), _mm_sub_ps(_mm_load_ps(a.array.data()), _mm_set1_ps(s)));
}
// out[i] := a[i] - quad[i mod 4]; returns out.
inline weights_A<8>& lanes8_sub_quad(const weights_A<8>& a, const float* quad, weights_A<8>& out) noexcept {
    const __m128 q = _mm_load_ps(quad);
    _mm_store_ps(out.array.data(), _mm_sub_ps(_mm_load_ps(a.array.data()), q));
    _mm_store_ps(out.array.data() + 4, _mm_sub_ps(_mm_load_ps(a.array.data() + 4), q));
    return out;
}
// The upper half alone: out[i] := a[i] - quad[i - 4] for lanes 4 to 7; lanes
// 0 to 3 of out are left to the caller. Returns out.
inline weights_A<8>& lanes8_sub_quad_upper(const weights_A<8>& a, const float* quad, weights_A<8>& out) noexcept {
    _mm_store_ps(out.array.data() + 4, _mm_sub_ps(_mm_load_ps(a.array.data() + 4), _mm_load_ps(quad)));
    return out;
}

}  // namespace ai
