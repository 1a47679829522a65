// The approximate reciprocal and reciprocal square root: 12-bit estimates
// (relative error at most 1.5 * 2^-12) used wherever the network divides a
// vector by a scalar or asks for an estimate instead of a division.
//
// The estimates are computed in software from the bits of the argument with
// integer arithmetic only, so every machine and every float mode gives the
// same bits (processors' estimate instructions differ in their low bits).
// Like those instructions they are not exact even for powers of two: the
// estimate of 1/1.0 is 0.99987793. Special values follow the instructions:
// zero and subnormal arguments give an infinity of their sign, infinities
// give a zero of their sign, NaN stays NaN (made quiet), results too small
// for a normal float are zero, and a negative argument of the reciprocal
// square root gives NaN. Pure functions: no state, no allocation.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace ai {

namespace approx_detail {

// Entry i: the 16-bit estimate of 1/m for the midpoint m = d / 8192, d =
// 8193 + 2i, of the interval of significands whose top 12 fraction bits are
// i, rounded to nearest; stored less its leading 2^15.
constexpr std::array<std::uint16_t, 4096> make_reciprocal_table() {
    std::array<std::uint16_t, 4096> table{};
    for (std::uint32_t i = 0; i < 4096; ++i) {
        const std::uint32_t d = 8192u + 2u * i + 1u;
        const std::uint32_t r16 = ((1u << 29) + d / 2u) / d;  // in [32768, 65535]
        table[i] = static_cast<std::uint16_t>(r16 - 32768u);
    }
    return table;
}

inline constexpr std::array<std::uint16_t, 4096> reciprocal_table = make_reciprocal_table();

}  // namespace approx_detail

// Estimate of 1/x.
inline float approx_reciprocal(float x) noexcept {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    const std::uint32_t sign = bits & 0x80000000u;
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    const std::uint32_t fraction = bits & 0x007FFFFFu;
    if (exponent == 0xFFu) {
        if (fraction != 0) return std::bit_cast<float>(bits | 0x00400000u);
        return std::bit_cast<float>(sign);
    }
    if (exponent == 0) return std::bit_cast<float>(sign | 0x7F800000u);
    if (exponent >= 253) return std::bit_cast<float>(sign);  // 1/x below FLT_MIN
    // The significand's top 12 fraction bits pick an interval of width 2^-12;
    // the estimate is the reciprocal of its midpoint, to 16 bits.
    const std::uint32_t r16 = approx_detail::reciprocal_table[fraction >> 11];
    return std::bit_cast<float>(sign | ((253u - exponent) << 23) | (r16 << 8));
}

// Estimate of 1/sqrt(x).
float approx_rsqrt(float x) noexcept;

// Estimate of sqrt(x): the approximate reciprocal of the approximate
// reciprocal square root.
inline float approx_sqrt(float x) noexcept { return approx_reciprocal(approx_rsqrt(x)); }

}  // namespace ai
