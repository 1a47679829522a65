/*
 * Evaluates the classifiers' current-mode predictions from a packed copy of their nodes. build()
 * gives each classifier one lane, an index shared by slots_ (the pair it adds into) and sources_
 * (where its nodes lie), pads each group to a multiple of four lanes, then copies the node data
 * into rows_. run() takes the active nodes from the records as they are now and adds four lanes at
 * once, straight into the targets' predictions, which must therefore be seeded beforehand.
 */
#include "passes/current_prediction_plan.h"

#include <xmmintrin.h>

#include <algorithm>
#include <utility>

#include "containers/settings.h"
#include "net/pipelines_collection.h"
#include "passes/classifier_bucket_passes.h"
#include "passes/classifier_bucket_walk.h"
#include "passes/lane_operations.h"
#include "passes/operant_line_predictions.h"
#include "passes/pass_mode.h"
#include "passes/prediction_accumulation.h"

namespace ai {
namespace {

using pc = pipelines_collection;

// The last index varies fastest: o = 1, i = 2, e = 3 gives 3 + 4 x (2 + 4) = 27. Each index must
// lie in 0 to 3 to stay within the 64 groups.
constexpr std::int32_t group_index(std::int32_t o, std::int32_t i, std::int32_t e) noexcept {
    return e + 4 * (i + 4 * o);
}

// value_add_scaled of four node pairs (values v, weights w) into four
// accumulators, lane by lane.
inline void add_scaled4(__m128& sum, __m128& weight, __m128 v, __m128 w, __m128 f) noexcept {
    // A pair stores value times weight, so the old value is sum / weight and the weight must not
    // be zero. With sum 2, weight 1, v 3, w 1 and f 1 the new weight is 2 and the new sum (3 + 2)
    // x 2 = 10, that is value 5.
    const __m128 new_weight = _mm_add_ps(_mm_mul_ps(w, f), weight);
    sum = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(v, f), _mm_div_ps(sum, weight)), new_weight);
    weight = new_weight;
}

}  // namespace

// Lane for lane the classifiers of the lists given, in order, with what
// grouping needs to check: a target twice in a group, and each target's row.
template <class... Lists>
void current_prediction_plan::add_group(group& g, std::int32_t nodes, std::int32_t row,
                                        std::vector<std::pair<const cell_value*, std::int32_t>>& targets,
                                        Lists&... lists) {
    auto add = [&](const auto& c) {
        if (c.target == nullptr) return;
        cell_value* slot = &c.target->cell_13.prediction;
        // run_group loads four pairs together and stores them at the end, so with one target in
        // two of those lanes an add would be lost. The scan covers just this group; the same
        // target in another group is no obstacle here.
        for (std::size_t k = static_cast<std::size_t>(g.first_lane); k < slots_.size(); ++k) {
            if (slots_[k] == slot) grouped_ = false;
        }
        slots_.push_back(slot);
        sources_.push_back({c.som_a.nodes.array.data(), c.som_b.nodes.array.data(), c.mix_weights.array.data()});
        targets.emplace_back(slot, row);
    };
    (for_each_element(lists, add), ...);
    g.nodes = nodes;
}

// The lanes of g end here: padded, and rows_ sized for them.
void current_prediction_plan::close_group(group& g, std::size_t& row_floats) {
    // Six lanes get two more, for eight. Padding lanes may share scratch_, since without a source
    // their rows stay zero and they add nothing to it.
    while ((slots_.size() - static_cast<std::size_t>(g.first_lane)) % 4 != 0) {
        slots_.push_back(&scratch_);
        sources_.push_back({});
    }
    g.lanes = static_cast<std::int32_t>(slots_.size()) - g.first_lane;
    // An offset rather than a pointer, because rows_ is allocated after the last group is closed.
    // Eight lanes and 32 nodes take 32 x 40 = 1280 floats.
    g.rows = row_floats;
    row_floats += static_cast<std::size_t>(g.nodes * g.row_floats());
}

void current_prediction_plan::build() {
    table_ = pc::classifier_buckets;
    grouped_ = table_ != nullptr && bucket_pass_single_output_record == 0;
    groups_ = {};
    lines_.clear();
    slots_.clear();
    sources_.clear();
    std::size_t row_floats = 0;
    std::vector<std::pair<const cell_value*, std::int32_t>> targets;  // slot, row d
    std::vector<std::pair<const cell_value*, std::int32_t>> line_targets;
    pc::for_each_output_element([&](output_element& e) {
        for (std::size_t k = 0; k < 4; ++k) {
            output_operant_line& line = e.classifier.echolines.outputcells.operant_output_lines[k];
            if (line.empty()) continue;
            const output_operant_cell& first = *line.first->slot(0);
            line_group& l = lines_.emplace_back();
            l.source = &first;
            l.g.first_lane = static_cast<std::int32_t>(slots_.size());
            add_group(l.g, 4, 0, line_targets, first.assoc_line.operants, first.assoc_line.inputs);
            close_group(l.g, row_floats);
        }
    });
    for (std::int32_t o = 0; table_ != nullptr && o < 4; ++o) {
        for (std::int32_t i = 0; i < 4; ++i) {
            for (std::int32_t e = 0; e < 4; ++e) {
                group& g = groups_[group_index(o, i, e)];
                g.first_lane = static_cast<std::int32_t>(slots_.size());
                // Lanes follow row order d, operants before inputs, and each target's row is
                // recorded for the check after the loops.
                for (std::int32_t d = 0; d < 4; ++d) {
                    classifier_bucket& bucket = table_->buckets[d][o][0][i][e];
                    add_group(g, 32, d, targets, bucket.operants, bucket.inputs);
                }
                close_group(g, row_floats);
            }
        }
    }
    // Sorting brings equal targets together with their rows ascending, so comparing neighbours is
    // enough: (A, 0), (A, 0), (A, 2) fails at the third entry, while a target met repeatedly in
    // row 0 passes.
    std::sort(targets.begin(), targets.end());
    for (std::size_t k = 1; k < targets.size(); ++k) {
        if (targets[k].first == targets[k - 1].first && targets[k].second != targets[k - 1].second) grouped_ = false;
    }
    // Zeroing all rows matters for the padding lanes, which fill_rows skips.
    rows_.assign(row_floats, 0.0f);
    for (const line_group& l : lines_) fill_rows(l.g);
    for (const group& g : groups_) fill_rows(g);
    // Weight 1 keeps the padding lanes' sum / weight at 0 / 1 instead of 0 / 0.
    scratch_ = {0.0f, 1.0f};
}

// Row n of a group: the lanes' SOM 1 values, SOM 1 weights, SOM 2 values,
// SOM 2 weights and mixing weights, each `lanes` floats. Filled a lane at a
// time: one classifier's arrays are read in order.
void current_prediction_plan::fill_rows(const group& g) noexcept {
    for (std::int32_t j = 0; j < g.lanes; ++j) {
        const source& s = sources_[static_cast<std::size_t>(g.first_lane + j)];
        if (s.mix == nullptr) continue;
        // Lane j's column in the row of node 0; each further node lies row_floats() on. With 8
        // lanes, lane 3 of node 2 has its first value at 2 x 40 + 3 = 83, that value's weight at
        // 91 and the mixing weight at 115, counted from g.rows.
        float* row = rows_.data() + g.rows + j;
        for (std::int32_t n = 0; n < g.nodes; ++n, row += g.row_floats()) {
            row[0] = s.a_nodes[n].get_value();
            row[g.lanes] = s.a_nodes[n].weight;
            row[2 * g.lanes] = s.b_nodes[n].get_value();
            row[3 * g.lanes] = s.b_nodes[n].weight;
            row[4 * g.lanes] = s.mix[n];
        }
    }
}

// output_classifier_accumulate_current for every lane, four lanes at a
// time: per node, SOM 1's pair with (1 - x) x a, then SOM 2's with x x a.
template <int N>
void current_prediction_plan::run_group(const group& g, const active_nodes<N>& active) noexcept {
    const float* rows = rows_.data() + g.rows;
    const std::int32_t stride = g.lanes;
    cell_value* const* slots = slots_.data() + g.first_lane;
    for (std::int32_t v = 0; v < g.lanes; v += 4, slots += 4) {
        // lo holds sum and weight of slots 0 and 1, hi those of slots 2 and 3; the shuffles split
        // them into four sums and four weights. This needs cell_value to start with two adjacent
        // floats, sum first.
        const __m128 lo = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(slots[0])),
                                       reinterpret_cast<const __m64*>(slots[1]));
        const __m128 hi = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(slots[2])),
                                       reinterpret_cast<const __m64*>(slots[3]));
        __m128 sum = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
        __m128 weight = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
        for (std::int32_t k = 0; k < active.count; ++k) {
            const float* row = rows + active.node[k] * g.row_floats() + v;
            const __m128 a = _mm_set1_ps(active.activation[k]);
            const __m128 x = _mm_loadu_ps(row + 4 * stride);
            add_scaled4(sum, weight, _mm_loadu_ps(row), _mm_loadu_ps(row + stride),
                        _mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), x), a));
            if constexpr (use_second_som) {
                add_scaled4(sum, weight, _mm_loadu_ps(row + 2 * stride), _mm_loadu_ps(row + 3 * stride),
                            _mm_mul_ps(x, a));
            }
        }
        const __m128 pairs01 = _mm_unpacklo_ps(sum, weight);
        const __m128 pairs23 = _mm_unpackhi_ps(sum, weight);
        _mm_storel_pi(reinterpret_cast<__m64*>(slots[0]), pairs01);
        _mm_storeh_pi(reinterpret_cast<__m64*>(slots[1]), pairs01);
        _mm_storel_pi(reinterpret_cast<__m64*>(slots[2]), pairs23);
        _mm_storeh_pi(reinterpret_cast<__m64*>(slots[3]), pairs23);
    }
}

// The sparse walk's visits with d innermost: the same record tests, the
// same activations.
void current_prediction_plan::run(bool latest_input) noexcept {
    // A table replaced since build() no longer matches the layout, so that case takes the fallback
    // too.
    if (!grouped_ || table_ != pc::classifier_buckets) {
        pc::for_each_output_element([](output_element& e) {
            for (std::size_t k = 0; k < 4; ++k) {
                operant_outputcell_line_step(e.classifier.echolines.outputcells.operant_output_lines[k],
                                             pass_mode_current, bucket_pass_single_output_record != 0);
            }
        });
        classifier_bucket_pass_current_sparse(latest_input);
        return;
    }
    // Cell 0 of each operant output line, through its own lists.
    for (const line_group& l : lines_) {
        if (!any_lane_nonzero4(l.source->value)) continue;
        run_group(l.g, active_nodes<4>(l.source->value.array.data()));
    }
    using bucket_walk_detail::leading;
    const leading outputs(pc::pipeline3_level2);
    const leading inputs(pc::pipeline1_level2);
    for (std::int32_t o = 0; o < outputs.count; ++o) {
        const leading output_records(&outputs.slots[o].classifier.echolines.outputcells.operant_line);
        if (output_records.count < 1) continue;
        const weights_A<4>& output = output_records.slots[0].value;
        if (!any_lane_nonzero4(output)) continue;
        for (std::int32_t i = 0; i < inputs.count; ++i) {
            const leading input_records(&inputs.slots[i].input_cell.classifier.echolines.outputcells.operant_line);
            for (std::int32_t e = 0; e < input_records.count; ++e) {
                // With latest_input every e reads record 0, yet e still picks its own group.
                const weights_A<8>& input = input_records.slots[latest_input ? 0 : e].value;
                if (!any_lane_nonzero8(input)) continue;
                const group& g = groups_[group_index(o, i, e)];
                if (g.lanes == 0) continue;
                run_group(g, active_nodes<32>(output.array.data(), input.array.data()));
            }
        }
    }
}

}  // namespace ai
