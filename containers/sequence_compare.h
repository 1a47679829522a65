// Routines that compare or relate sequences: the edit distance of two texts,
// the alignment cost of two sequences of value pairs, and the spreading of a
// prediction error over the contributors of the prediction.
//
// Single precision throughout, except that logarithms and exponentials are
// computed in double precision and rounded to single. The caller keeps every
// index of `order` inside `contributors`.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "containers/cell_value.h"

namespace ai {

// Levenshtein distance over bytes; every insertion, deletion and
// substitution costs 1.
int edit_distance(std::string_view a, std::string_view b);

// Cost of aligning a with b: an insertion or deletion costs 1, two values
// within 0.0004 of each other match for nothing, other pairs cost the
// magnitude of their difference; a value that is not a number matches
// nothing and its substitution is never the cheaper way. The weight of the
// result is the smallest weight met along the cheapest path; {0.0, 0.0} when
// nothing was paid.
cell_value alignment_cost(std::span<const cell_value> a, std::span<const cell_value> b);

// One contributor to a prediction: it contributes numerator * gain /
// (gain * k + offset), k the weight of the target.
struct error_contributor {
    float numerator = 0.0f;
    float offset = 0.0f;
    float share = 0.0f;         // out: its part of the error, with the error's sign
    float share_weight = 0.0f;  // out: k
    float gain = 0.0f;
    float tail_sum = 0.0f;      // work: sum of gain^2 / (gain * k + offset) from here to the end of the order
};

struct error_contributor_set {
    std::vector<error_contributor> contributors;
    std::vector<std::int32_t> order;  // every contributor once

    // Appends a contributor at the end of the order.
    void add(const error_contributor& c) {
        order.push_back(static_cast<std::int32_t>(contributors.size()));
        contributors.push_back(c);
    }
    std::size_t size() const noexcept { return order.size(); }
    error_contributor& at_position(std::size_t p) { return contributors[static_cast<std::size_t>(order[p])]; }
};

// Sorts `order` by descending gain * k + offset (ties in any order; a NaN
// key sorts last).
void sort_contributors(error_contributor_set& set, float k);

// Sorts the contributors, computes their tail sums and the prediction, and
// gives each contributor its share of the error value(target) - prediction,
// walking the order in log space.
void distribute_prediction_error(error_contributor_set& set, const cell_value& target);

}  // namespace ai
