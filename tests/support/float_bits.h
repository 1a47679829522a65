// Exact comparison of floats and pairs in the tests: bit patterns, so that
// the sign of a zero and the last bit count.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>

#include "containers/cell_value.h"

namespace container_tests {

inline constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// The empty pair: sum 0, weight FLT_MIN.
inline constexpr ai::cell_value empty{};

inline std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }
inline float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

// Bitwise equal, or both NaN (a NaN's payload is not part of any result).
inline bool same_float(float a, float b) { return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b)); }

inline std::string describe(float x) {
    std::ostringstream text;
    text << std::setprecision(9) << x << " (0x" << std::hex << bits(x) << ")";
    return text.str();
}

inline std::string describe(const ai::cell_value& v) {
    return "{" + describe(v.weighted_sum) + ", " + describe(v.weight) + "}";
}

inline bool same_pair(const ai::cell_value& a, const ai::cell_value& b) {
    return same_float(a.weighted_sum, b.weighted_sum) && same_float(a.weight, b.weight);
}

}  // namespace container_tests

namespace ai {
// gtest prints pairs through this.
inline void PrintTo(const cell_value& v, std::ostream* out) { *out << container_tests::describe(v); }
}  // namespace ai
