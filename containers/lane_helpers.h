// Helpers on one SSE register of four floats (lane 0 at the lowest address).
//
// A lane-0 helper computes lane 0 only; its lanes 1 to 3 are zero unless
// the comment says they are copied from a. Operands held in memory must lie
// on 16-byte boundaries. Pure functions.
#pragma once

#include <emmintrin.h>

namespace ai {

// Lane 0: the bitwise AND, OR, (NOT a) AND b, XOR of the lane-0 floats.
inline __m128 float_and(__m128 a, __m128 b) noexcept { return _mm_move_ss(_mm_setzero_ps(), _mm_and_ps(a, b)); }
inline __m128 float_or(__m128 a, __m128 b) noexcept { return _mm_move_ss(_mm_setzero_ps(), _mm_or_ps(a, b)); }
inline __m128 float_andnot(__m128 a, __m128 b) noexcept {
    return _mm_move_ss(_mm_setzero_ps(), _mm_andnot_ps(a, b));
}
inline __m128 float_xor(__m128 a, __m128 b) noexcept { return _mm_move_ss(_mm_setzero_ps(), _mm_xor_ps(a, b)); }
inline __m128 lane0_or(__m128 a, __m128 b) noexcept { return float_or(a, b); }

// Lane 0: a0 with its sign bit cleared.
inline __m128 float_abs_lane0(__m128 a) noexcept {
    return _mm_move_ss(_mm_setzero_ps(), _mm_and_ps(a, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))));
}
// Lane 0: -0.0 - a0.
inline __m128 negate_lane0(__m128 a) noexcept { return _mm_sub_ss(_mm_set_ss(-0.0f), a); }
// Every lane: 0.0 - ai, so a zero of either sign becomes +0.0.
inline __m128 negate_lanes(__m128 a) noexcept { return _mm_sub_ps(_mm_setzero_ps(), a); }
inline __m128 square_lane0(__m128 a) noexcept { return _mm_move_ss(_mm_setzero_ps(), _mm_mul_ss(a, a)); }
inline __m128 square_lanes(__m128 a) noexcept { return _mm_mul_ps(a, a); }

// Every lane; the maximum is bi when the lanes are unordered.
inline __m128 lanes_add(__m128 a, __m128 b) noexcept { return _mm_add_ps(a, b); }
inline __m128 lanes_mul(__m128 a, __m128 b) noexcept { return _mm_mul_ps(a, b); }
inline __m128 lanes_max(__m128 a, __m128 b) noexcept { return _mm_max_ps(a, b); }
inline __m128 lanes_or(__m128 a, __m128 b) noexcept { return _mm_or_ps(a, b); }

// Lane 0 computed, lanes 1 to 3 copied from a; the maximum is b0 when unordered.
inline __m128 lane0_add(__m128 a, __m128 b) noexcept { return _mm_add_ss(a, b); }
inline __m128 lane0_sub(__m128 a, __m128 b) noexcept { return _mm_sub_ss(a, b); }
inline __m128 lane0_mul(__m128 a, __m128 b) noexcept { return _mm_mul_ss(a, b); }
inline __m128 lane0_max(__m128 a, __m128 b) noexcept { return _mm_max_ss(a, b); }

inline __m128 lanes_copy(__m128 a) noexcept { return a; }
inline __m128 lanes_second(__m128, __m128 b) noexcept { return b; }

}  // namespace ai
