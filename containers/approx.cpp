#include "containers/approx.h"

#include <array>

namespace ai {
namespace {

constexpr std::uint64_t integer_sqrt(std::uint64_t n) {
    std::uint64_t low = 0;
    std::uint64_t high = std::uint64_t{1} << 32;  // sqrt(n) < 2^32 for every n
    while (high - low > 1) {
        const std::uint64_t mid = low + (high - low) / 2;
        if (mid * mid <= n) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return low;
}

// Entry (odd_exponent << 11 | top 11 fraction bits): 2^16 / sqrt(midpoint of
// the interval) rounded, with the significand doubled for an odd exponent so
// that the exponent halves exactly. Every entry lies in [32768, 65535].
constexpr std::array<std::uint16_t, 4096> make_rsqrt_table() {
    std::array<std::uint16_t, 4096> table{};
    for (std::uint32_t i = 0; i < 2048; ++i) {
        const std::uint64_t d = 4096 + 2 * i + 1;  // midpoint = d / 4096
        // round(sqrt(v)) is (floor(sqrt(4v)) + 1) / 2, and floor(sqrt(floor(y)))
        // equals floor(sqrt(y)).
        table[i] = static_cast<std::uint16_t>((integer_sqrt((std::uint64_t{1} << 46) / d) + 1) / 2);
        table[2048 + i] = static_cast<std::uint16_t>((integer_sqrt((std::uint64_t{1} << 45) / d) + 1) / 2);
    }
    return table;
}

constexpr std::array<std::uint16_t, 4096> k_rsqrt = make_rsqrt_table();
static_assert(k_rsqrt[0] >= 32768 && k_rsqrt[4095] >= 32768);

}  // namespace

float approx_rsqrt(float x) noexcept {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    const std::uint32_t sign = bits & 0x80000000u;
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    const std::uint32_t fraction = bits & 0x007FFFFFu;
    if (exponent == 0xFFu && fraction != 0) return std::bit_cast<float>(bits | 0x00400000u);
    if (exponent == 0) return std::bit_cast<float>(sign | 0x7F800000u);
    if (sign != 0) return std::bit_cast<float>(0xFFC00000u);
    if (exponent == 0xFFu) return 0.0f;
    // x = m * 2^e with e = exponent - 127; for odd e the significand is doubled.
    const std::int32_t e = static_cast<std::int32_t>(exponent) - 127;
    const std::uint32_t odd = static_cast<std::uint32_t>(e) & 1u;
    const std::int32_t half = (e - static_cast<std::int32_t>(odd)) / 2;
    const std::uint32_t r16 = k_rsqrt[(odd << 11) | (fraction >> 12)];
    const std::uint32_t result_exponent = static_cast<std::uint32_t>(126 - half);
    return std::bit_cast<float>((result_exponent << 23) | ((r16 - 32768u) << 8));
}

}  // namespace ai
