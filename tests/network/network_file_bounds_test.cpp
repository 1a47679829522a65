// What a small file may make a load take: a pointer-item list costs the file
// 10 bytes per segment of 1,020 items, which take about 8 kB each.
#include <cstdint>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "network/network.h"
#include "persistence/list_forms.h"
#include "tests/support/heap_peak.h"
#include "tests/support/owner_list_flood.h"

namespace {

using pc = ai::pipelines_collection;

template <class List>
bool empty_root(const List* list) {
    return list != nullptr && list->segment_count == 0 && list->first == nullptr;
}

TEST(NetworkFileBounds, LongPointerListsAreRefusedBeforeTheirSegmentsAreMade) {
    struct Case {
        std::int32_t segments;
        const char* failure;  // what the load's reason holds
        std::int64_t most_heap;
    };
    constexpr std::int32_t limit = persistence::max_owner_list_segments;
    const Case cases[] = {
        // Read to the file's end, where the list is cut off.
        {limit, "the file ends early", 4 << 20},
        {limit + 1, "owner list of 17 segments, at most 16", 4 << 20},
        // 1 MB of file: 812 MB and seconds under the network lock unbounded.
        {100000, "owner list of 100000 segments", 4 << 20},
    };
    ai::operant_kelvar1_with_echolines_ct net;
    for (const Case& c : cases) {
        const std::string file = test_support::owner_list_flood(net, c.segments);
        std::istringstream in(file, std::ios::binary);
        bool loaded = true;
        std::int64_t peak = 0;
        {
            test_support::heap_peak heap;
            loaded = net.load_from_stream(in);
            peak = heap.peak();
        }
        EXPECT_FALSE(loaded) << c.segments;
        EXPECT_NE(net.load_failure().text().find(c.failure), std::string::npos) << c.segments << ": " << net.load_failure().text();
        EXPECT_LT(peak, c.most_heap) << c.segments;
        // All or nothing: four fresh roots.
        EXPECT_TRUE(empty_root(pc::pipeline1_level2)) << c.segments;
        EXPECT_TRUE(empty_root(pc::pipeline3_level2)) << c.segments;
        EXPECT_TRUE(empty_root(pc::pipeline13_level2)) << c.segments;
        ASSERT_NE(pc::classifier_buckets, nullptr);
        pc::for_each_classifier_bucket([&c](ai::classifier_bucket& bucket) {
            EXPECT_TRUE(bucket.operants.first == nullptr && bucket.inputs.first == nullptr) << c.segments;
        });
    }
}

}  // namespace
