// Small float helpers shared by the network's arithmetic, the energy search
// and the controller: minimum and maximum with fixed NaN rules, clamping,
// the uniform random number, log-domain addition, exponential and
// logarithm, range mapping, the controller's ramp and the trace output.
//
// All arithmetic is single precision unless a helper says otherwise. The
// helpers allocate nothing and take no lock; uniform_random advances the
// 15-bit generator (random15.h) and debug_print writes to the debugger
// channel (platform/debug_output.h), which is off unless configured.
#pragma once

#include <bit>
#include <cstdint>

namespace ai {

// a if a > b, else b (so b when either is NaN).
inline float float_max(float a, float b) noexcept { return a > b ? a : b; }
// a if a < b, else b.
inline float float_min(float a, float b) noexcept { return a < b ? a : b; }
// a > b, false when either is NaN: the comparator for descending float order.
inline bool float_greater(float a, float b) noexcept { return a > b; }
// min(1.0, max(x, 0.0)) by the rules above: NaN gives 0.0.
inline float clamp_unit(float x) noexcept { return float_min(1.0f, float_max(x, 0.0f)); }
inline std::int32_t int_min(std::int32_t a, std::int32_t b) noexcept { return a < b ? a : b; }
inline std::uint32_t cap_at_two(std::uint32_t n) noexcept { return n <= 2u ? n : 2u; }
// b with a's sign bit added; a copysign only for a non-negative b.
inline float float_copysign(float a, float b) noexcept {
    return std::bit_cast<float>((std::bit_cast<std::uint32_t>(a) & 0x80000000u) | std::bit_cast<std::uint32_t>(b));
}
// 0.0 below the tolerance 0.0004, negative x included; x otherwise.
inline float snap_below_tolerance(float x) noexcept { return x < 0.0004f ? 0.0f : x; }
inline float float_abs(float x) noexcept { return std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu); }
inline float float_zero() noexcept { return 0.0f; }
inline float float_one() noexcept { return 1.0f; }

// Natural logarithm, computed in double precision and rounded to single.
float float_log(float x) noexcept;
// e^x as 2^n * 2^f, n the nearest integer to x*log2(e) and f the rest in
// [-0.5, 0.5]: single-precision results; e^-FLT_MAX is 0.0, e^NaN is NaN.
float fast_exp(float x) noexcept;
// log(e^a + e^b); when a and b differ by 16.0 or more, the larger (b unless
// a is larger).
float log_add(float a, float b) noexcept;
// a + (b - a) * (r / 32768) with r the next draw of the 15-bit generator:
// a value in [a, a + (b - a) * 32767/32768].
float uniform_random(float a, float b) noexcept;
// y0 + (y1 - y0) * (x - x0) / (x1 - x0); the caller keeps x1 != x0.
float map_range(float x, float y0, float y1, float x0, float x1) noexcept;
// With on: x grows by the approximate reciprocal of g_time_scale; without:
// x becomes 0.0. Then x is clamped to [0.0, 1.0].
void ramp_increment(float& x, bool on) noexcept;
// printf-style text, cut to its first 256 characters, to the debugger
// channel and nowhere else.
void debug_print(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

// Stand-ins for generic code that needs a callable of these shapes.
inline void empty_function() noexcept {}
template <class T>
inline T* element_address(T& element) noexcept {
    return &element;
}

}  // namespace ai
