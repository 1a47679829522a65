// The value pair of the network: a weighted sum and a weight, whose value is
// their ratio, and every operation on pairs.
//
// An empty pair is {0.0, FLT_MIN}; a weight not greater than FLT_MIN means
// "no value" (there is no separate flag). The operations differ on purpose in
// how they test for a missing operand: value_add looks for a weight of
// exactly 0.0, value_moment for the exact empty pair, has_value, value_diff,
// value_reweight and value_rate_update for weight <= FLT_MIN, the rest for
// nothing. The float results are defined operation by operation; callers run
// under the network's float modes (float_modes.h). Nothing here allocates,
// locks or changes an operand except where an operation says so.
#pragma once

#include <cfloat>
#include <string>
#include <type_traits>

namespace ai {

struct cell_value {
    float weighted_sum;
    float weight;

    constexpr cell_value() noexcept : weighted_sum(0.0f), weight(FLT_MIN) {}
    constexpr cell_value(float sum, float w) noexcept : weighted_sum(sum), weight(w) {}

    float get_value() const noexcept;
    float get_weight() const noexcept { return weight; }
    float get_weighted_sum() const noexcept { return weighted_sum; }
    bool has_value() const noexcept { return weight > FLT_MIN; }
    bool is_positive() const noexcept { return weighted_sum > 0.0f; }
    bool is_negative() const noexcept { return weighted_sum < 0.0f; }
    float inverse_weight() const noexcept { return 1.0f / weight; }
    // "value = weighted_sum / weight", six significant digits each.
    std::string to_text() const;
};

// Pairs lie back to back in arrays, segments and network files.
static_assert(sizeof(cell_value) == 8 && alignof(cell_value) == 4);
static_assert(std::is_trivially_copyable_v<cell_value> && std::is_standard_layout_v<cell_value>);

// p / q, an exact division with no guard.
inline float value_ratio(const float& p, const float& q) noexcept { return p / q; }

inline float cell_value::get_value() const noexcept { return value_ratio(weighted_sum, weight); }

// Construction.
inline cell_value& value_assign(cell_value& dst, const cell_value& src) noexcept {
    dst.weighted_sum = src.weighted_sum;
    dst.weight = src.weight;
    return dst;
}
inline cell_value make_value(float x, float w) noexcept { return {x * w, w}; }
inline cell_value make_raw(float sum, float w) noexcept { return {sum, w}; }
inline cell_value make_input(float x) noexcept { return {x, 1.0f}; }
// {lo + r/32768 * (hi - lo), 1.0} with r the next draw of the 15-bit generator.
cell_value random_value(float lo, float hi) noexcept;

// Two pairs. The operations that the passes run in their inner loops are
// defined here, in line.
// The smaller of two weights; the second when they are unordered.
inline float smaller_weight(float a, float b) noexcept { return a < b ? a : b; }
inline cell_value value_add(const cell_value& a, const cell_value& b) noexcept {
    if (a.weight == 0.0f) return b;
    if (b.weight == 0.0f) return a;
    const float w = smaller_weight(a.weight, b.weight);
    return {(a.get_value() + b.get_value()) * w, w};
}
inline cell_value value_diff(const cell_value& a, const cell_value& b) noexcept {
    if (a.weight <= FLT_MIN) return {-0.0f - b.weighted_sum, b.weight};
    if (b.weight <= FLT_MIN) return a;
    const float w = smaller_weight(a.weight, b.weight);
    return {(a.get_value() - b.get_value()) * w, w};
}
// Value va*f + vb, weight wa*f + wb; adds f to *counter when counter is not null.
inline cell_value value_add_scaled(const cell_value& a, const cell_value& b, float f, float* counter) noexcept {
    const float w = a.weight * f + b.weight;
    const cell_value result{(a.get_value() * f + b.get_value()) * w, w};
    if (counter != nullptr) *counter += f;
    return result;
}
cell_value value_diff_summed(const cell_value& a, const cell_value& b) noexcept;
cell_value value_merge(const cell_value& a, const cell_value& b) noexcept;
cell_value value_merge_scaled(const cell_value& a, const cell_value& b, float f) noexcept;
cell_value value_rate_merge(const cell_value& a, const cell_value& b, float f) noexcept;
cell_value value_rate_update(const cell_value& a, const cell_value& b, float f) noexcept;
cell_value value_diff_decayed(const cell_value& a, const cell_value& b) noexcept;
// Ties go to a.
cell_value value_min(const cell_value& a, const cell_value& b) noexcept;
cell_value value_max(const cell_value& a, const cell_value& b) noexcept;
// -1, 0 or 1 with a tolerance of 0.0004 on the difference of the values.
int value_compare(const cell_value& a, const cell_value& b) noexcept;
float weight_mean(const cell_value& a, const cell_value& b) noexcept;
float weight_geomean(const cell_value& a, const cell_value& b) noexcept;

// One pair.
cell_value value_negate(const cell_value& a) noexcept;
cell_value value_abs(const cell_value& a) noexcept;
cell_value value_scale_weight(const cell_value& a, float s) noexcept;
cell_value value_scale_weight_rcp(const cell_value& a, float s) noexcept;
// Value and weight both scaled by s, with s = x / d, s = approx 1/d, or
// s = output_value_scale.
cell_value value_scale(const cell_value& a, float x, float d) noexcept;
cell_value value_scale_rcp(const cell_value& a, float d) noexcept;
cell_value value_scale(const cell_value& a) noexcept;
cell_value value_reweight(const cell_value& a, float w) noexcept;
cell_value value_square(const cell_value& a) noexcept;
cell_value value_sqrt(const cell_value& a) noexcept;
void decay_to_zero(cell_value& a) noexcept;
float value_times_sum(const cell_value& a) noexcept;
float value_moment(const cell_value& a, float s) noexcept;

}  // namespace ai
