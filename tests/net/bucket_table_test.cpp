// The classifier bucket table: its 1024 buckets in [d][o][r][i][e] order,
// their construction in groups and their clearing in blocks.
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "net/bucket_table.h"
#include "tests/support/net_test_support.h"

namespace {

using namespace net_tests;

// Visits the buckets by [d][o][r][i][e], the last index fastest, with the
// position that order gives each.
template <class Fn>
void for_each_bucket(ai::classifier_bucket_table& table, Fn&& fn) {
    std::size_t linear = 0;
    for (std::size_t d = 0; d < 4; ++d)
        for (std::size_t o = 0; o < 4; ++o)
            for (std::size_t r = 0; r < 4; ++r)
                for (std::size_t i = 0; i < 4; ++i)
                    for (std::size_t e = 0; e < 4; ++e) fn(table.buckets[d][o][r][i][e], linear++);
}

std::int32_t empty_lists(ai::classifier_bucket_table& table) {
    std::int32_t n = 0;
    for_each_bucket(table, [&n](ai::classifier_bucket& b, std::size_t) {
        n += header_empty(b.operants) ? 1 : 0;
        n += header_empty(b.inputs) ? 1 : 0;
    });
    return n;
}

TEST(BucketTable, HoldsTwoThousandAndFortyEightEmptyListsBeforeAndAfterTheGroupConstruction) {
    auto table = std::make_unique<ai::classifier_bucket_table>();
    EXPECT_EQ(empty_lists(*table), 2048);
    // The group constructor writes every header, whatever a header held.
    for_each_bucket(*table, [](ai::classifier_bucket& b, std::size_t) {
        b.operants.cached_index = 5;
        b.inputs.cached_index = 5;
    });
    ai::init_classifier_bucket_blocks(*table);
    EXPECT_EQ(empty_lists(*table), 2048);
}

// Passes and pointer items address a bucket as [d][o][r][i][e], the last
// index fastest, and the file holds them in that order.
TEST(BucketTable, BucketsLieInIndexOrderLastIndexFastest) {
    auto table = std::make_unique<ai::classifier_bucket_table>();
    const ai::classifier_bucket* origin = &table->buckets[0][0][0][0][0];
    std::int32_t misplaced = 0;
    for_each_bucket(*table, [&](ai::classifier_bucket& b, std::size_t linear) {
        if (&b - origin != static_cast<std::ptrdiff_t>(linear)) ++misplaced;
    });
    EXPECT_EQ(misplaced, 0);
}

TEST(BucketTable, ClearingReleasesEveryClassifierSegmentAndLeavesEmptyLists) {
    struct row {
        const char* name;
        int classifiers_per_bucket;  // 12 fill a segment
        std::size_t every_nth_bucket;
    };
    const row rows[] = {
        {"no classifier anywhere", 0, 1},
        {"one classifier in every bucket", 1, 1},
        {"several segments in some buckets", 25, 97},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::int64_t left = -1;
        std::int64_t during = -1;
        std::int32_t empty_after = -1;
        {
            live_blocks blocks;
            auto* table = new ai::classifier_bucket_table;
            ai::init_classifier_bucket_blocks(*table);
            for_each_bucket(*table, [&r](ai::classifier_bucket& b, std::size_t linear) {
                if (linear % r.every_nth_bucket != 0) return;
                for (int k = 0; k < r.classifiers_per_bucket; ++k) {
                    b.operants.emplace_back();
                    b.inputs.emplace_back();
                }
            });
            during = live_blocks::count();
            ai::clear_classifier_bucket_table(*table);
            empty_after = empty_lists(*table);
            delete table;
            left = live_blocks::count();
        }
        EXPECT_EQ(empty_after, 2048);
        EXPECT_EQ(left, 0);
        if (r.classifiers_per_bucket == 0) {
            EXPECT_EQ(during, 1) << "only the table itself";
        }
    }
}

}  // namespace
