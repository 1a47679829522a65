// The classifiers' predictions of the energy search's full evaluations,
// from a layout of the classifiers made once per search. run(latest_input)
// adds exactly what the current-mode line steps of every output's operant
// output lines (operant_line_predictions.h) and then
// classifier_bucket_pass_current_sparse(latest_input) add, in the same
// order per target, bit for bit.
//
// Why it is faster: the current walks read the same two records for every
// row d, so the buckets [0..3][o][0][i][e] form one group with one set of
// active nodes. A group's classifiers predict into distinct targets, so
// their chains of adds are independent and run four at a time in packed
// SSE lanes (a packed lane gives the bits of the scalar operation); each
// node pair's value (sum / weight) is divided out once, when the plan is
// built, not at every add (the accumulator's own division stays).
// The layout keeps, per group and node, the node values, weights and mixing
// weights of all the group's classifiers side by side.
//
// The bucket walk's order changes from d, o, i, e to o, i, e, d; that
// keeps every target's order only when each target takes adds from one row
// d and a group holds each target once. Cell 0 of each operant output line
// is a group of its own, in the lines' order, before the buckets. build()
// checks that no group holds a target twice and the rows; a network that
// breaks either (never one grown by the learning passes) runs the line
// steps and the sparse walk instead.
//
// Callers guarantee that between build() and the last run() the bucket
// table, the output elements' operant output lines, their classifiers
// (lists, nodes, mixing weights, targets) and the element lists are not
// changed: the evaluation memo builds the plan when it
// opens for a search, during which the classifiers are only read. Only
// build() allocates; nothing locks.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "containers/cell_value.h"
#include "net/bucket_table.h"
#include "passes/operant_line_predictions.h"
#include "passes/prediction_accumulation.h"

namespace ai {

class current_prediction_plan {
public:
    current_prediction_plan() = default;
    // The layout points into itself and into the network it was built for.
    current_prediction_plan(const current_prediction_plan&) = delete;
    current_prediction_plan& operator=(const current_prediction_plan&) = delete;

    // Lays out the classifiers of the current bucket table as they are now.
    void build();
    void run(bool latest_input) noexcept;

    // Whether run() takes the grouped form (false: the sparse walk).
    bool grouped() const noexcept { return grouped_; }

private:
    // The classifiers of buckets [0..3][o][0][i][e], or of cell 0 of an
    // operant output line, padded to a multiple of four lanes with lanes
    // that write a scratch pair.
    struct group {
        std::int32_t lanes = 0;
        std::int32_t nodes = 32;
        std::int32_t first_lane = 0;  // in slots_ and sources_
        std::size_t rows = 0;         // node n's row at rows + n x row_floats()
        std::int32_t row_floats() const noexcept { return 5 * lanes; }
    };
    struct line_group {
        group g;
        const output_operant_cell* source = nullptr;  // its floats are the activations
    };
    // Where a lane's node pairs and mixing weights are read from.
    struct source {
        const cell_value* a_nodes = nullptr;
        const cell_value* b_nodes = nullptr;
        const float* mix = nullptr;
    };

    template <class... Lists>
    void add_group(group& g, std::int32_t nodes, std::int32_t row,
                   std::vector<std::pair<const cell_value*, std::int32_t>>& targets, Lists&... lists);
    void close_group(group& g, std::size_t& row_floats);
    void fill_rows(const group& g) noexcept;
    template <int N>
    void run_group(const group& g, const active_nodes<N>& active) noexcept;

    classifier_bucket_table* table_ = nullptr;
    bool grouped_ = false;
    std::vector<line_group> lines_;   // in the order of the outputs and their lines
    std::array<group, 64> groups_{};  // [o][i][e]
    std::vector<cell_value*> slots_;
    std::vector<source> sources_;
    std::vector<float> rows_;
    cell_value scratch_{0.0f, 1.0f};
};

}  // namespace ai
