#include "containers/sequence_compare.h"

#include <algorithm>
#include <cmath>

#include "containers/approx.h"
#include "containers/scalar_helpers.h"

namespace ai {

int edit_distance(std::string_view a, std::string_view b) {
    const std::size_t m = b.size();
    std::vector<int> prev(m + 1);
    std::vector<int> cur(m + 1);
    for (std::size_t j = 0; j <= m; ++j) prev[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cur[0] = prev[0] + 1;
        for (std::size_t j = 1; j <= m; ++j) {
            const int substitution = prev[j - 1] + (a[i - 1] != b[j - 1] ? 1 : 0);
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, substitution});
        }
        std::swap(prev, cur);
    }
    return prev[m];
}

namespace {

// A cost pair's value. Weight 0.0 marks the cost of the empty path, which is
// nothing; its ratio 0/0 would make every comparison with it false, so that
// a path of matches from the start could never be chosen.
float cost_of(const cell_value& c) noexcept { return c.weight == 0.0f ? 0.0f : c.get_value(); }

// The value of x is smaller than the value of y by more than the tolerance.
bool cheaper(const cell_value& x, const cell_value& y) noexcept { return cost_of(x) - cost_of(y) < -0.0004f; }

cell_value unit_cost(float w) noexcept { return {w, w}; }

// The values of x and y differ by at most the tolerance. Asked as such, not
// as "neither smaller nor larger", so that a value that is not a number
// matches nothing.
bool matching(const cell_value& x, const cell_value& y) noexcept {
    const float d = x.get_value() - y.get_value();
    return d >= -0.0004f && d <= 0.0004f;
}

}  // namespace

cell_value alignment_cost(std::span<const cell_value> a, std::span<const cell_value> b) {
    const std::size_t m = b.size();
    std::vector<cell_value> prev(m + 1);
    std::vector<cell_value> cur(m + 1);
    prev[0] = {0.0f, 0.0f};
    for (std::size_t j = 0; j < m; ++j) prev[j + 1] = value_add(prev[j], unit_cost(b[j].weight));
    for (std::size_t i = 0; i < a.size(); ++i) {
        const cell_value deletion_cost = unit_cost(a[i].weight);
        cur[0] = value_add(prev[0], deletion_cost);
        for (std::size_t j = 0; j < m; ++j) {
            const cell_value deletion = value_add(prev[j + 1], deletion_cost);
            const cell_value insertion = value_add(cur[j], unit_cost(b[j].weight));
            const cell_value& best = cheaper(insertion, deletion) ? insertion : deletion;
            const cell_value diagonal = matching(a[i], b[j])
                                            ? prev[j]
                                            : value_add(value_abs(value_diff(a[i], b[j])), prev[j]);
            cur[j + 1] = cheaper(diagonal, best) ? diagonal : best;
        }
        std::swap(prev, cur);
    }
    return prev[m];
}

void sort_contributors(error_contributor_set& set, float k) {
    auto key = [&](std::int32_t index) {
        const error_contributor& c = set.contributors[static_cast<std::size_t>(index)];
        return c.gain * k + c.offset;
    };
    // A strict weak order even with NaN keys, which std::sort requires.
    std::sort(set.order.begin(), set.order.end(), [&](std::int32_t x, std::int32_t y) {
        const float kx = key(x);
        const float ky = key(y);
        if (std::isnan(kx)) return false;
        return std::isnan(ky) || kx > ky;
    });
}

void distribute_prediction_error(error_contributor_set& set, const cell_value& target) {
    const float k = target.weight;
    const std::size_t n = set.size();
    sort_contributors(set, k);

    float sum = 0.0f;
    float prediction = 0.0f;
    for (std::size_t p = n; p-- > 0;) {
        error_contributor& c = set.at_position(p);
        const float q = 1.0f / (c.gain * k + c.offset);
        sum += q * c.gain * c.gain;
        c.tail_sum = sum;
        prediction += q * c.numerator * c.gain;
    }

    const float error = target.get_value() - prediction;
    if (error == 0.0f) {
        for (std::size_t p = 0; p < n; ++p) {
            error_contributor& c = set.at_position(p);
            c.share = 0.0f;
            c.share_weight = k;
        }
        return;
    }

    float remaining = float_log(std::fabs(error));  // log of the error still to give out
    float logs = 0.0f;
    for (std::size_t p = 0; p < n; ++p) {
        error_contributor& c = set.at_position(p);
        const float den = c.gain * k + c.offset;
        logs = logs + float_log(c.tail_sum);
        const float e = static_cast<float>(std::exp(static_cast<double>(remaining - logs)));
        const float m = float_min(approx_reciprocal(den), e);
        c.share = std::copysign(m, error);
        c.share_weight = k;
        const float g = (e - m) / den * c.gain * c.gain;
        const float next = p + 1 < n ? set.at_position(p + 1).tail_sum : 0.0f;
        if (g > 0.0f) {
            remaining = log_add(float_log(next) + remaining, float_log(g) + logs);
        } else {
            remaining = float_log(next) + remaining;
        }
    }
}

}  // namespace ai
