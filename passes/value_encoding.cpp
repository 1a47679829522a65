#include "passes/value_encoding.h"

#include "containers/approx.h"
#include "containers/sse_kernels.h"

namespace ai {

float lanes_max_index(const float* lanes, std::int32_t count, std::int32_t* index) noexcept {
    float best = lanes[0];
    std::int32_t at = 0;
    for (std::int32_t i = 1; i < count; ++i) {
        if (lanes[i] > best) {
            best = lanes[i];
            at = i;
        }
    }
    if (index != nullptr) *index = at;
    return best;
}

float lanes8_max_or_index(const weights_A<8>& lanes, std::int32_t* index) noexcept {
    if (index != nullptr) return lanes_max_index(lanes.array.data(), 8, index);
    float m;
    lanes8_max(lanes, &m);
    return m;
}

void lanes8_best_two(const weights_A<8>& lanes, std::int32_t* best, std::int32_t* second) noexcept {
    std::int32_t b = 0;
    std::int32_t s = 1;
    if (lanes[1] > lanes[0]) {
        b = 1;
        s = 0;
    }
    for (std::int32_t i = 2; i < 8; ++i) {
        if (lanes[i] > lanes[b]) {
            s = b;
            b = i;
        } else if (lanes[i] > lanes[s]) {
            s = i;
        }
    }
    *best = b;
    *second = s;
}

namespace {

template <class Value>
void set_band(Value&& value_of, std::int32_t n, float x, float threshold, float* out) noexcept {
    if (x >= 0.0f) {
        for (std::int32_t i = 0; i < n; ++i) {
            const float m = value_of(i);
            if (threshold <= m && m <= x) out[i] = 1.0f;
        }
    } else if (x < 0.0f) {
        const float low = -threshold;
        for (std::int32_t i = 0; i < n; ++i) {
            const float m = value_of(i);
            if (x <= m && m <= low) out[i] = 1.0f;
        }
    }
}

}  // namespace

void set_band_lanes(const cell_value* nodes, std::int32_t n, float x, float threshold, float* out) noexcept {
    set_band([nodes](std::int32_t i) { return nodes[i].get_value(); }, n, x, threshold, out);
}

// The lane that lanes_max_index would pick from the scores of
// nearest_point_scores_from over four lanes: the nearest node's lane, else
// the first lane at or above the count (0.0 beats -FLT_MAX), else lane 0.
void encode_value_4lanes_from(float x, const float* node_values, std::int32_t count, std::int32_t n,
                              weights_A<4>& out, float threshold) noexcept {
    const std::int32_t nearest = nearest_point_from(x, node_values, count);
    const std::int32_t best = nearest >= 0 ? nearest : count < 4 ? count : 0;
    // set_band's tests, lane by lane, for the lanes below n.
    __m128 band = _mm_setzero_ps();
    if (threshold < FLT_MAX) {
        const __m128 m = _mm_loadu_ps(node_values);
        if (x >= 0.0f) {
            band = _mm_and_ps(_mm_cmple_ps(_mm_set1_ps(threshold), m), _mm_cmple_ps(m, _mm_set1_ps(x)));
        } else if (x < 0.0f) {
            band = _mm_and_ps(_mm_cmple_ps(_mm_set1_ps(x), m), _mm_cmple_ps(m, _mm_set1_ps(-threshold)));
        }
        const __m128i below_n = _mm_cmpgt_epi32(_mm_set1_epi32(n), _mm_setr_epi32(0, 1, 2, 3));
        band = _mm_and_ps(_mm_and_ps(band, _mm_castsi128_ps(below_n)), _mm_set1_ps(1.0f));
    }
    // The winner's lane joins the band in one store: a reader of the four
    // lanes gets them without waiting on a store of one.
    const __m128i winner = _mm_cmpeq_epi32(_mm_set1_epi32(best), _mm_setr_epi32(0, 1, 2, 3));
    _mm_store_ps(out.array.data(), _mm_or_ps(band, _mm_and_ps(_mm_castsi128_ps(winner), _mm_set1_ps(1.0f))));
}

namespace {

void clear_lanes8(weights_A<8>& a) noexcept {
    _mm_store_ps(a.array.data(), _mm_setzero_ps());
    _mm_store_ps(a.array.data() + 4, _mm_setzero_ps());
}

void winner_take_all(const cell_value* nodes, std::int32_t n, const cell_value& v, weights_A<8>& a,
                     float threshold) noexcept {
    std::int32_t winner = 0;
    lanes_max_index(a.array.data(), 8, &winner);
    clear_lanes8(a);
    if (threshold < FLT_MAX) set_band_lanes(nodes, n, v.get_value(), threshold, a.array.data());
    a[winner] = 1.0f;
}

// The scores less their maximum, e to the power of the first n, then all
// eight lanes scaled by the approximate reciprocal of their sum.
void softmax(std::int32_t n, weights_A<8>& a) noexcept {
    alignas(16) float quad[4];
    lanes8_max(a, &quad[0]);
    quad[1] = quad[2] = quad[3] = quad[0];
    lanes8_sub_quad(a, quad, a);
    for (std::int32_t i = 0; i < n; ++i) a[i] = fast_exp(a[i]);
    float sum;
    lanes8_sum(a, &sum);
    const float r = approx_reciprocal(sum);
    sse_vector::sse_vector_scale<8>(a.array.data(), &r, a.array.data());
}

// The best lane gets 1/(1+e) and the second e/(1+e), e the exponential of
// the second score less the best one; every other lane 0.0.
void two_best(weights_A<8>& a) noexcept {
    std::int32_t best;
    std::int32_t second;
    lanes8_best_two(a, &best, &second);
    const float e = fast_exp(a[second] - a[best]);
    const float r = approx_reciprocal(1.0f + e);
    clear_lanes8(a);
    a[best] = r;
    a[second] = r * e;
}

}  // namespace

void activation_from_scores(const cell_value* nodes, std::int32_t n, const cell_value& v, weights_A<8>& activation,
                            std::int32_t method, float threshold) noexcept {
    switch (method) {
        case -1:
        case 1:
            winner_take_all(nodes, n, v, activation, threshold);
            break;
        case 0:
            softmax(n, activation);
            break;
        case 2:
            two_best(activation);
            break;
        default:
            break;
    }
}

}  // namespace ai
