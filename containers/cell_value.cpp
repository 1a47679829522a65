/*
 * Combines and rescales pairs in two styles: some operations divide a pair into its value first
 * and multiply the result by a new weight, others work on sums and weights directly. Results come
 * back as new pairs, and only decay_to_zero writes to its argument. The learning rate, the output
 * scale and the random draws come from outside.
 */
#include "containers/cell_value.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <sstream>

#include "containers/approx.h"
#include "containers/random15.h"
#include "containers/settings.h"

namespace ai {
namespace {

// Serves both as a bound on value differences in value_compare and as a bound on raw sums and
// weights in decay_to_zero, so a change affects both.
constexpr float k_tolerance = 0.0004f;
constexpr float k_random_scale = 1.0f / 32768.0f;

}  // namespace

std::string cell_value::to_text() const {
    std::ostringstream text;
    text << get_value() << " = " << weighted_sum << " / " << weight;
    return text.str();
}

cell_value random_value(float lo, float hi) noexcept {
    const float r = static_cast<float>(random15_next());
    return {lo + r * k_random_scale * (hi - lo), 1.0f};
}

// {6, 2} and {4, 4} have values 3 and 1, so the result is {12, 6}, value 2.
cell_value value_diff_summed(const cell_value& a, const cell_value& b) noexcept {
    const float w = a.weight + b.weight;
    return {(a.get_value() - b.get_value()) * w, w};
}

cell_value value_merge(const cell_value& a, const cell_value& b) noexcept {
    return {a.weighted_sum + b.weighted_sum, a.weight + b.weight};
}

cell_value value_merge_scaled(const cell_value& a, const cell_value& b, float f) noexcept {
    return {a.weighted_sum * f + b.weighted_sum, a.weight * f + b.weight};
}

// The rate scales a's sum but not its weight, so a counts with weight a.weight * f at its value
// times the rate.
cell_value value_rate_merge(const cell_value& a, const cell_value& b, float f) noexcept {
    return {a.weighted_sum * f * learning_rate + b.weighted_sum, a.weight * f + b.weight};
}

// The rate enters twice: in b's contribution and as the blending factor.
cell_value value_rate_update(const cell_value& a, const cell_value& b, float f) noexcept {
    const float rate = learning_rate;
    float c = 0.0f;
    // c is the sum that the added weight needs to keep a's value unchanged; for an empty a it
    // stays 0.0, which avoids the division. With a = {4, 2}, b = {3, 1}, f = 1 and a rate of 0.5,
    // c is 1 and the result {5.25, 2.5} moves the value from 2 to 2.1.
    if (a.weight > FLT_MIN) c = ((b.weight * f * rate + a.weight) / a.weight - 1.0f) * a.weighted_sum;
    cell_value result;
    result.weighted_sum = ((b.weighted_sum * f * rate - c) * rate + a.weighted_sum) + c;
    result.weight = b.weight * f * rate + a.weight;
    return result;
}

cell_value value_diff_decayed(const cell_value& a, const cell_value& b) noexcept {
    cell_value result{a.weighted_sum - b.weighted_sum, a.weight - b.weight};
    decay_to_zero(result);
    return result;
}

// When either value is NaN the comparison fails and b is returned; value_max returns a in that
// case.
cell_value value_min(const cell_value& a, const cell_value& b) noexcept {
    return a.get_value() <= b.get_value() ? a : b;
}

cell_value value_max(const cell_value& a, const cell_value& b) noexcept {
    return b.get_value() > a.get_value() ? b : a;
}

// A NaN difference gives 0. Equality does not carry over: 0.0 matches 0.0003 and 0.0003 matches
// 0.0006, yet 0.0 against 0.0006 gives -1.
int value_compare(const cell_value& a, const cell_value& b) noexcept {
    const float d = a.get_value() - b.get_value();
    if (d < -k_tolerance) return -1;
    if (d > k_tolerance) return 1;
    return 0;
}

float weight_mean(const cell_value& a, const cell_value& b) noexcept {
    return (a.weight + b.weight) * output_value_scale;
}

float weight_geomean(const cell_value& a, const cell_value& b) noexcept { return approx_sqrt(a.weight * b.weight); }

// Subtracting from -0.0 flips the sign of a zero sum too, where 0.0 - 0.0 would stay 0.0.
cell_value value_negate(const cell_value& a) noexcept { return {-0.0f - a.weighted_sum, a.weight}; }

cell_value value_abs(const cell_value& a) noexcept {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(a.weighted_sum) & 0x7FFFFFFFu;
    return {std::bit_cast<float>(bits), a.weight};
}

cell_value value_scale_weight(const cell_value& a, float s) noexcept { return {a.weighted_sum * s, a.weight * s}; }

cell_value value_scale_weight_rcp(const cell_value& a, float s) noexcept {
    return value_scale_weight(a, approx_reciprocal(s));
}

namespace {
// The sum takes s twice, once for the value and once for the weight: {6, 2} with s = 0.5 becomes
// {1.5, 1}. value_scale_weight would give {3, 1} and keep the value at 3.
cell_value scale_both(const cell_value& a, float s) noexcept {
    const float w = a.weight * s;
    return {a.get_value() * s * w, w};
}
}  // namespace

cell_value value_scale(const cell_value& a, float x, float d) noexcept { return scale_both(a, x / d); }

cell_value value_scale_rcp(const cell_value& a, float d) noexcept { return scale_both(a, approx_reciprocal(d)); }

cell_value value_scale(const cell_value& a) noexcept { return scale_both(a, output_value_scale); }

cell_value value_reweight(const cell_value& a, float w) noexcept {
    if (a.weight > FLT_MIN) return {a.get_value() * w, w};
    return a;
}

cell_value value_square(const cell_value& a) noexcept {
    return {a.weighted_sum * a.weighted_sum, a.weight * a.weight};
}

cell_value value_sqrt(const cell_value& a) noexcept {
    return {approx_sqrt(a.weighted_sum), approx_sqrt(a.weight)};
}

void decay_to_zero(cell_value& a) noexcept {
    // The weight is tested first: a tiny one empties the pair whatever its sum, while a tiny sum
    // alone becomes 0.0 and keeps its weight.
    if (std::fabs(a.weight) < k_tolerance) {
        a = cell_value{};
    } else if (std::fabs(a.weighted_sum) < k_tolerance) {
        a.weighted_sum = 0.0f;
    }
}

float value_times_sum(const cell_value& a) noexcept { return a.get_value() * a.weighted_sum; }

float value_moment(const cell_value& a, float s) noexcept {
    // Without this test an empty pair would give FLT_MIN * s. Otherwise the result equals weight *
    // (value^2 + s): {6, 2} with s = 1 gives 18 + 2 = 20.
    if (a.weighted_sum == 0.0f && a.weight == FLT_MIN) return 0.0f;
    return a.weighted_sum * a.weighted_sum / a.weight + a.weight * s;
}

}  // namespace ai
