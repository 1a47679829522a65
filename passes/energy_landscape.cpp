#include "passes/energy_landscape.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

#include "containers/scalar_helpers.h"

namespace ai {
namespace {

using record_list = operant_input_energy_levels_struct::record_list;

template <class Fn>
void for_each_record(const operant_input_energy_levels_struct& landscape, Fn&& fn) {
    for (const record_list::segment_type* s = landscape.records.first; s != nullptr; s = s->next) {
        for (std::int32_t i = 0; i < s->count; ++i) fn(*s->slot(i));
    }
}

// How far below the gap a record pulls the landscape at its own value.
float record_depth(float z, float e, float curvature) noexcept {
    if (curvature == 0.0f) return float_min(e - z, 0.0f);
    if (!(z > 0.0f)) return 0.0f;
    const float q = (fast_exp(curvature * float_max((z - e) / z, 0.0f)) - 1.0f) / (fast_exp(curvature) - 1.0f);
    if (!std::isfinite(q)) return -z;
    return -z * q;
}

}  // namespace

const operant_input_energy_level_struct* nearest_energy_level(const operant_input_energy_levels_struct& landscape,
                                                              float v) noexcept {
    const operant_input_energy_level_struct* best = nullptr;
    float best_distance = FLT_MAX;
    for_each_record(landscape, [&](const operant_input_energy_level_struct& r) {
        const float d = float_abs(v - r.value);
        if (best_distance > d) {
            best_distance = d;
            best = &r;
        }
    });
    return best;
}

float operant_energy_at(const operant_input_energy_levels_struct& landscape, float t, float c,
                        float curvature) noexcept {
    if (landscape.records.empty()) return 0.0f;
    const float z = landscape.gap;
    float result = FLT_MAX;
    for_each_record(landscape, [&](const operant_input_energy_level_struct& r) {
        const float a = r.value;
        float term = z;
        if (a != c) {
            const float share = float_max(1.0f - float_abs((a - t) / (a - c)), 0.0f);
            term = z + share * record_depth(z, r.energy, curvature);
        }
        result = float_min(term, result);
    });
    return result;
}

void flat_landscape::take(const operant_input_energy_levels_struct& landscape, float curvature) {
    empty_ = landscape.records.empty();
    gap_ = landscape.gap;
    values_.clear();
    depths_.clear();
    for_each_record(landscape, [&](const operant_input_energy_level_struct& r) {
        values_.push_back(r.value);
        depths_.push_back(record_depth(gap_, r.energy, curvature));
    });
    // A NaN depth makes the padding's terms NaN, which no minimum takes.
    const std::size_t padded = (values_.size() + 3) & ~std::size_t{3};
    values_.resize(padded, NAN);
    depths_.resize(padded, NAN);
}

// operant_energy_at's terms lane by lane: the same subtractions, quotient,
// absolute value, maximum (maxps keeps the second operand, 0.0, for a NaN
// or a tie, as float_max does), product and sum. Its minimum in record
// order takes the first record of the lowest term: each lane keeps the
// first of its own (a later term only when strictly lower, never a NaN),
// then the lanes' best go by value, equal ones (+0.0 and -0.0 too) by
// record.
float flat_landscape::at(float t, float c) const noexcept {
    if (empty_) return 0.0f;
    const __m128 vt = _mm_set1_ps(t);
    const __m128 vc = _mm_set1_ps(c);
    const __m128 z = _mm_set1_ps(gap_);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 zero = _mm_setzero_ps();
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 best = _mm_set1_ps(FLT_MAX);
    __m128i best_record = _mm_set1_epi32(0x7FFFFFFF);
    __m128i record = _mm_set_epi32(3, 2, 1, 0);
    const __m128i step = _mm_set1_epi32(4);
    for (std::size_t i = 0; i < values_.size(); i += 4) {
        const __m128 a = _mm_loadu_ps(&values_[i]);
        const __m128 q = _mm_div_ps(_mm_sub_ps(a, vt), _mm_sub_ps(a, vc));
        const __m128 share = _mm_max_ps(_mm_sub_ps(one, _mm_and_ps(q, magnitude)), zero);
        const __m128 sum = _mm_add_ps(z, _mm_mul_ps(share, _mm_loadu_ps(&depths_[i])));
        const __m128 apart = _mm_cmpneq_ps(a, vc);
        const __m128 term = _mm_or_ps(_mm_and_ps(apart, sum), _mm_andnot_ps(apart, z));
        const __m128 lower = _mm_cmplt_ps(term, best);
        best = _mm_or_ps(_mm_and_ps(lower, term), _mm_andnot_ps(lower, best));
        const __m128i lower_bits = _mm_castps_si128(lower);
        best_record = _mm_or_si128(_mm_and_si128(lower_bits, record), _mm_andnot_si128(lower_bits, best_record));
        record = _mm_add_epi32(record, step);
    }
    alignas(16) float lane_best[4];
    alignas(16) std::int32_t lane_record[4];
    _mm_store_ps(lane_best, best);
    _mm_store_si128(reinterpret_cast<__m128i*>(lane_record), best_record);
    float result = FLT_MAX;
    std::int32_t first = 0x7FFFFFFF;
    for (std::size_t l = 0; l < 4; ++l) {
        if (lane_best[l] < result || (lane_best[l] == result && lane_record[l] < first)) {
            result = lane_best[l];
            first = lane_record[l];
        }
    }
    return result;
}

void energy_levels_sorted_pairs(const operant_input_energy_levels_struct& landscape,
                                std::vector<std::pair<float, float>>& pairs) {
    const record_list& records = landscape.records;
    const std::int32_t n = records.size();
    if (records.first != nullptr && pairs.size() < static_cast<std::size_t>(n)) pairs.resize(n, {0.0f, 0.0f});
    std::size_t k = 0;
    for_each_record(landscape, [&](const operant_input_energy_level_struct& r) { pairs[k++] = {r.value, r.energy}; });
    // float_greater alone is no ordering once a NaN is among the values.
    std::sort(pairs.begin(), pairs.end(), [](const std::pair<float, float>& a, const std::pair<float, float>& b) {
        return float_greater(a.first, b.first) || (!std::isnan(a.first) && std::isnan(b.first));
    });
}

}  // namespace ai
