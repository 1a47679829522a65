/*
 * Passes through double for exponentials and logarithms and returns floats; only the random draw,
 * time scale and trace text reach outside the arguments.
 */
#include "containers/scalar_helpers.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "containers/approx.h"
#include "containers/random15.h"
#include "containers/settings.h"
#include "platform/debug_output.h"

namespace ai {

float float_log(float x) noexcept { return static_cast<float>(std::log(static_cast<double>(x))); }

float fast_exp(float x) noexcept {
    if (std::isnan(x)) return x;
    // The product is rounded to single precision, as on a unit set to 24-bit
    // precision, but keeps an exponent range beyond float's, so that huge
    // arguments saturate instead of turning into inf - inf.
    double y = static_cast<double>(x) * 1.4426950408889634;  // log2(e)
    // Bounds y so that n fits an int; between 128 and 200 ldexp itself overflows to infinity.
    if (y > 200.0) return std::numeric_limits<float>::infinity();
    if (y < -200.0) return 0.0f;
    y = static_cast<double>(static_cast<float>(y));
    // x = 1 gives y = 1.4427, n = 1, f = 0.4427: 2 * 1.3591 = 2.7183.
    const double n = std::nearbyint(y);
    const double f = y - n;
    return std::ldexp(static_cast<float>(std::exp2(f)), static_cast<int>(n));
}

float log_add(float a, float b) noexcept {
    const float d = a - b;
    // Also catches a = -inf, the logarithm of 0.0, returning a finite b unchanged.
    if (std::fabs(d) >= 16.0f) return a > b ? a : b;
    const float t = static_cast<float>(std::exp(static_cast<double>(d)));
    const float u = t + 1.0f;
    const float v = float_log(u);
    // Factors out b: a = b = 0 gives log(1 + 1) = 0.6931.
    return v + b;
}

float uniform_random(float a, float b) noexcept {
    const float r = static_cast<float>(random15_next());
    return a + (b - a) * (r * (1.0f / 32768.0f));
}

float map_range(float x, float y0, float y1, float x0, float x1) noexcept {
    // An x outside x0 to x1 extrapolates.
    return (y1 - y0) * (x - x0) / (x1 - x0) + y0;
}

void ramp_increment(float& x, bool on) noexcept {
    if (on) {
        x = x + approx_reciprocal(g_time_scale);
    } else {
        x = 0.0f;
    }
    x = clamp_unit(x);
}

void debug_print(const char* format, ...) noexcept {
    char text[257];
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // After a failed format the buffer's contents are unspecified.
    if (written < 0) text[0] = '\0';
    platform::output_debug_string(text);
}

}  // namespace ai
