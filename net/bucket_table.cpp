/*
 * Sets up and empties the classifier table in nested loops of four. Setup overwrites list headers
 * group by group, while clearing releases what they hold block by block, so a filled table must be
 * cleared before it is set up again or its segments are lost.
 */
#include "net/bucket_table.h"

namespace ai {

void classifier_bucket_group_ctor(classifier_bucket_table::bucket_group& group) noexcept {
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t c = 0; c < 4; ++c) {
            classifier_bucket& bucket = group[r][c];
            bucket.operants.construct();
            bucket.inputs.construct();
        }
    }
}

void init_classifier_bucket_blocks(classifier_bucket_table& table) noexcept {
    for (std::size_t d = 0; d < 4; ++d) {
        for (std::size_t o = 0; o < 4; ++o) {
            // For d = 1, o = 2, r = 3 this is group 1 x 16 + 2 x 4 + 3 = 27, which holds buckets
            // 432 to 447.
            for (std::size_t r = 0; r < 4; ++r) classifier_bucket_group_ctor(table.buckets[d][o][r]);
        }
    }
}

void classifier_bucket_group_clear(classifier_bucket_table::bucket_block& block) noexcept {
    for (std::size_t o = 0; o < 4; ++o) {
        for (std::size_t r = 0; r < 4; ++r) {
            for (std::size_t i = 0; i < 4; ++i) {
                for (std::size_t e = 0; e < 4; ++e) {
                    classifier_bucket& bucket = block[o][r][i][e];
                    bucket.operants.clear();
                    bucket.inputs.clear();
                }
            }
        }
    }
}

void clear_classifier_bucket_table(classifier_bucket_table& table) noexcept {
    for (std::size_t d = 0; d < 4; ++d) classifier_bucket_group_clear(table.buckets[d]);
}

}  // namespace ai
