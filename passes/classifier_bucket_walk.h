// The walk shared by every pass over the classifier bucket table: which
// pairs of an output record and an input record it visits, the 32
// activations of a pair and the bucket that belongs to it.
//
// For d = 0..3, output element o and input element i (the first four of
// pipeline3_level2 and pipeline1_level2), record r of o's record line and
// record e = r.. of i's record line (both lines cut after record 3): when
// neither record is all +0.0, the activations act[8j + k] = output[j] x
// input[k] go to the work of bucket [d][o][r][i][e], number e + 4(i + 4(r +
// 4(o + 4d))). The record lines are the echo-line blocks' output lines [d]
// for the echo-line walk, their operant lines (the same for every d) for the
// others; the history walks start at r = 1, the current walks use r = 0
// only; the latest-input walks take input record 0 for every e. The order of
// the visits is the order in which predictions add up into a target: keep it.
//
// Callers guarantee that the element lists and record lines are not changed
// during the walk (the work may append classifiers). The walk allocates
// nothing and takes no lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "containers/fixed_arrays.h"
#include "net/bucket_table.h"
#include "net/pipelines_collection.h"
#include "passes/lane_operations.h"

namespace ai {

enum class bucket_walk { echolines, history, history_latest_input, current, current_latest_input };

namespace bucket_walk_detail {

// At most four entries of a list, as a pointer to its first slot and a
// count. They all lie in the first segment: every list walked here holds at
// least 8 per segment, and only the last segment of a list is not full.
template <class List>
struct leading {
    typename List::value_type* slots = nullptr;
    std::int32_t count = 0;

    explicit leading(List* list) noexcept {
        if (list == nullptr || list->first == nullptr) return;
        slots = list->first->slots;
        count = std::clamp<std::int32_t>(list->first->count, 0, 4);
    }
};

template <bucket_walk Walk, class Block>
auto& record_line(Block& block, std::int32_t d) noexcept {
    if constexpr (Walk == bucket_walk::echolines) {
        return block.outputcells.output_lines[d];
    } else {
        return block.outputcells.operant_line;
    }
}

}  // namespace bucket_walk_detail

// work(bucket, activations, d) for every visited bucket; a work that takes
// (bucket, output record, input record, d) instead gets the two records the
// activations would be formed from. With SkipEmptyBuckets, buckets without
// any classifier are passed over before their activations are formed.
template <bucket_walk Walk, bool SkipEmptyBuckets, class Work>
void walk_classifier_buckets(classifier_bucket_table& table, Work&& work) {
    using namespace bucket_walk_detail;
    constexpr bool history = Walk == bucket_walk::history || Walk == bucket_walk::history_latest_input;
    constexpr bool current = Walk == bucket_walk::current || Walk == bucket_walk::current_latest_input;
    constexpr bool latest_input =
        Walk == bucket_walk::history_latest_input || Walk == bucket_walk::current_latest_input;
    constexpr std::int32_t first_r = history ? 1 : 0;
    constexpr std::int32_t record_limit = current ? 1 : 4;

    const leading outputs(pipelines_collection::pipeline3_level2);
    const leading inputs(pipelines_collection::pipeline1_level2);
    weights_A<32> activations;
    for (std::int32_t d = 0; d < 4; ++d) {
        for (std::int32_t o = 0; o < outputs.count; ++o) {
            const leading output_records(&record_line<Walk>(outputs.slots[o].classifier.echolines, d));
            const std::int32_t r_end = std::min(output_records.count, record_limit);
            for (std::int32_t r = first_r; r < r_end; ++r) {
                const weights_A<4>& output = output_records.slots[r].value;
                if (!any_lane_nonzero4(output)) continue;
                for (std::int32_t i = 0; i < inputs.count; ++i) {
                    const leading input_records(&record_line<Walk>(inputs.slots[i].input_cell.classifier.echolines, d));
                    for (std::int32_t e = r; e < input_records.count; ++e) {
                        const weights_A<8>& input = input_records.slots[latest_input ? 0 : e].value;
                        if (!any_lane_nonzero8(input)) continue;
                        classifier_bucket& bucket = table.buckets[d][o][r][i][e];
                        if constexpr (SkipEmptyBuckets) {
                            if (bucket.operants.empty() && bucket.inputs.empty()) continue;
                        }
                        if constexpr (std::is_invocable_v<Work&, classifier_bucket&, const weights_A<4>&,
                                                          const weights_A<8>&, std::int32_t>) {
                            work(bucket, output, input, d);
                        } else {
                            outer_product_4x8(input, output, activations);
                            work(bucket, static_cast<const weights_A<32>&>(activations), d);
                        }
                    }
                }
            }
        }
    }
}

}  // namespace ai
