// The network's class-wide lists: building and dropping the roots, the
// numbered resizes, counts, the bounded lookup by index and the walks.
#include <climits>
#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "network/network.h"
#include "tests/network/network_test_support.h"
#include "tests/support/net_test_support.h"

namespace {

using namespace net_tests;
using pc = ai::pipelines_collection;

// Picks the list a table row drives. `pipeline13_to_one` names an operation with a fixed outcome,
// so its row's `n` is never read.
enum class which { inputs, outputs, pipeline13_to_one };

// A position inside a segmented list, comparable and streamable, so that a failed EXPECT_EQ prints
// the segment and slot.
struct where {
    std::int32_t segment;
    std::int32_t slot;
    bool operator==(const where&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const where& w) {
        return out << "segment " << w.segment << " slot " << w.slot;
    }
};

// Segment number and slot of the element the lookup gives, or {-1, -1}.
template <class List, class T>
where locate(List* list, const T* element) {
    // A lookup that found nothing maps to {-1, -1}, which no real position can equal.
    if (element == nullptr) return {-1, -1};
    std::int32_t n = 0;
    // `n` counts segments from the head of the list. A null list is walked as an empty one and
    // falls through to {-1, -1}.
    for (auto* s = list != nullptr ? list->first : nullptr; s != nullptr; s = s->next, ++n) {
        // `slot(List::capacity)` is used as the end just past the last slot, so the test covers
        // the whole segment, including slots beyond the counted elements. With 9 slots per output
        // segment, element 9 fails the range of segment 0 and matches segment 1 at slot 0.
        if (element >= s->slot(0) && element < s->slot(List::capacity)) {
            return {n, static_cast<std::int32_t>(element - s->slot(0))};
        }
    }
    return {-1, -1};
}

// Runs a table of resizes against one network. Each row starts from the size the previous row for
// that list left behind, so the rows can't be reordered or run alone.
TEST(NetworkResize, NumbersNewElementsAtTheirPositionsAndKeepsTheOthers) {
    struct row {
        const char* name;
        which list;
        std::int32_t n;
        std::vector<std::int32_t> indices;
        std::int32_t segments;
        bool mark = false;  // then mark element 0, which every later resize keeps
    };
    const auto upto = [](std::int32_t n) {
        std::vector<std::int32_t> v;
        for (std::int32_t i = 0; i < n; ++i) v.push_back(i);
        return v;
    };
    // The sizes straddle the segment capacities: inputs hold 8 to a segment, so 9 needs two and 8
    // needs one again; outputs hold 9, so the second segment appears at 10.
    const row rows[] = {
        {"inputs 0 -> 3", which::inputs, 3, {0, 1, 2}, 1, true},
        {"inputs -> 5 adds 3 and 4", which::inputs, 5, {0, 1, 2, 3, 4}, 1},
        {"inputs -> 2 keeps 0 and 1", which::inputs, 2, {0, 1}, 1},
        {"inputs -> 9 opens a second segment", which::inputs, 9, upto(9), 2},
        {"inputs -> 8 releases it", which::inputs, 8, upto(8), 1},
        {"inputs -> -4 counts as 0 and releases every segment", which::inputs, -4, {}, 0},
        {"outputs 0 -> 9 fills one segment", which::outputs, 9, upto(9), 1},
        {"outputs -> 10 opens a second segment", which::outputs, 10, upto(10), 2},
        {"pipeline-13 from empty gets one", which::pipeline13_to_one, 0, {0}, 1},
    };
    network net;
    // Stays true once set, so each later inputs row that leaves elements checks that element 0
    // survived.
    bool marked = false;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        switch (r.list) {
            case which::inputs:
                net.resize_pipeline1_level2(r.n);
                EXPECT_EQ(indices(*pc::pipeline1_level2), r.indices);
                EXPECT_EQ(pc::pipeline1_level2_count(), static_cast<std::int32_t>(r.indices.size()));
                EXPECT_EQ(pc::pipeline1_level2->segment_count, r.segments);
                // After the resize to -4 there is no element 0 to read, hence the check for an
                // empty expectation.
                if (marked && !r.indices.empty()) {
                    EXPECT_EQ(pc::input_element_at(0)->input_cell.value.weighted_sum, 0.5f) << "element 0 rebuilt";
                }
                // The mark is written after the check above, so the row that sets it doesn't test
                // itself; the next inputs row is the first to do so.
                if (r.mark) {
                    pc::input_element_at(0)->input_cell.value = {0.5f, 1.0f};
                    marked = true;
                }
                break;
            case which::outputs:
                net.resize_pipeline3_level2(r.n);
                EXPECT_EQ(indices(*pc::pipeline3_level2), r.indices);
                EXPECT_EQ(pc::pipeline3_level2_count(), static_cast<std::int32_t>(r.indices.size()));
                EXPECT_EQ(pc::pipeline3_level2->segment_count, r.segments);
                break;
            case which::pipeline13_to_one:
                // Takes no size: from an empty list it must grow to one element numbered 0.
                net.resize_pipeline13_level2_locked();
                EXPECT_EQ(indices(*pc::pipeline13_level2), r.indices);
                EXPECT_EQ(pc::pipeline13_level2->segment_count, r.segments);
                break;
        }
    }
    // Element 9 of the outputs: segment 1, slot 0.
    EXPECT_EQ(locate(pc::pipeline3_level2, pc::output_element_at(9)), (where{1, 0}));
    EXPECT_EQ(pc::output_element_at(9)->index, 9);
    // The table left the inputs empty, so this grows from no segments at all to 9 elements, and
    // index 8 is the first slot of the second segment.
    net.resize_pipeline1_level2(9);
    EXPECT_EQ(locate(pc::pipeline1_level2, pc::input_element_at(8)), (where{1, 0}));
    EXPECT_EQ(pc::input_element_at(8)->index, 8);
}

TEST(NetworkResize, PipelineThirteenToOneKeepsOnlyTheFirstElement) {
    network net;
    // Three elements are made through the general resize, because the locked one leaves only a
    // single element. The different values in 0 and 1 then show which of them was kept.
    ai::numbered_resize(*pc::pipeline13_level2, 3);
    pc::pipeline13_element_at(0)->reference_cell.value = {0.25f, 1.0f};
    pc::pipeline13_element_at(1)->reference_cell.value = {0.75f, 1.0f};
    net.resize_pipeline13_level2_locked();
    EXPECT_EQ(indices(*pc::pipeline13_level2), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(pc::pipeline13_element_at(0)->reference_cell.value.weighted_sum, 0.25f);
    // Repeating the call on a list that already has one element must neither add nor remove
    // anything.
    net.resize_pipeline13_level2_locked();
    EXPECT_EQ(pc::pipeline13_level2_count(), 1);
}

TEST(NetworkResize, ShrinkingReleasesWhatTheRemovedElementsHeld) {
    std::int64_t after_shrink = -1;
    std::int64_t before_growth = -1;
    std::int64_t left = -1;
    {
        live_blocks blocks;
        {
            network net;
            // Taken once the network exists, so the blocks of its roots are part of the baseline
            // and only what the resizes add has to disappear.
            before_growth = live_blocks::count();
            net.resize_pipeline1_level2(9);
            net.resize_pipeline3_level2(10);
            net.resize_pipeline13_level2_locked();
            // Element 9 is the one output in the second segment. Giving its cell an operand and an
            // input adds nested content, so the shrink has to release what elements hold as well
            // as the segments.
            auto& cell = *pc::output_element_at(9)->classifier.echolines.outputcells.operant_output_lines[2].at(1);
            cell.assoc_line.operants.emplace_back();
            cell.assoc_line.inputs.emplace_back();
            net.resize_pipeline1_level2(0);
            net.resize_pipeline3_level2(0);
            // The locked resize would leave one element, so emptying this list goes through the
            // general resize.
            ai::numbered_resize(*pc::pipeline13_level2, 0);
            after_shrink = live_blocks::count();
        }
        // Read after the network's destructor has run but while `blocks` is still alive, so the
        // roots must be gone too.
        left = live_blocks::count();
    }
    EXPECT_EQ(after_shrink, before_growth) << "a shrink kept blocks of the removed elements or their segments";
    EXPECT_EQ(left, 0);
}

TEST(NetworkLists, CountsLookupsAndWalksWithAnEmptyTailSegment) {
    network net;
    net.resize_pipeline3_level2(9);
    // Nine outputs fill the first segment exactly; this adds a second one with no elements in it.
    pc::pipeline3_level2->segment_push_back();
    EXPECT_EQ(pc::pipeline3_level2->segment_count, 2);
    EXPECT_EQ(pc::pipeline3_level2_count(), 9) << "the empty tail segment counts as holding 0 elements";
    std::int32_t visited = 0;
    pc::for_each_output_element([&visited](ai::output_element&) { ++visited; });
    EXPECT_EQ(visited, 9);
    EXPECT_EQ(locate(pc::pipeline3_level2, pc::output_element_at(9)), (where{1, 0}))
        << "a slot of an allocated segment is reachable though uncounted";
    // The next element appended lands in that segment and is numbered.
    net.resize_pipeline3_level2(10);
    // Still 2: opening a new segment instead of using the empty tail would give 3.
    EXPECT_EQ(pc::pipeline3_level2->segment_count, 2);
    EXPECT_EQ(pc::output_element_at(9)->index, 9);
}

// Sizes 3, 2 and 1 leave each list with one partly filled segment, so the limit of a lookup is the
// segment's capacity (8, 9 and 46 slots), not the element count.
TEST(NetworkLists, LookupByIndexReachesExactlyTheAllocatedSlots) {
    network net;
    net.resize_pipeline1_level2(3);
    net.resize_pipeline3_level2(2);
    net.resize_pipeline13_level2_locked();
    struct row {
        const char* name;
        where got;
        where want;  // {-1, -1}: no slot
    };
    const row rows[] = {
        {"output 0", locate(pc::pipeline3_level2, pc::output_element_at(0)), {0, 0}},
        {"output 1", locate(pc::pipeline3_level2, pc::output_element_at(1)), {0, 1}},
        {"output 4: uncounted slot of the first segment", locate(pc::pipeline3_level2, pc::output_element_at(4)),
         {0, 4}},
        {"output 8: last slot of the first segment", locate(pc::pipeline3_level2, pc::output_element_at(8)), {0, 8}},
        {"input 7: uncounted", locate(pc::pipeline1_level2, pc::input_element_at(7)), {0, 7}},
        {"pipeline-13 45: uncounted", locate(pc::pipeline13_level2, pc::pipeline13_element_at(45)), {0, 45}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.got, r.want);
    }
    // `const void*` lets pointers to three different element types share one table.
    struct outside {
        const char* name;
        const void* got;
    };
    // Covers the first index past each segment, a negative one and both ends of the 32-bit range;
    // all must give null.
    const outside none[] = {
        {"output 9: no second segment", pc::output_element_at(9)},
        {"output -1", pc::output_element_at(-1)},
        {"output INT32_MAX", pc::output_element_at(INT32_MAX)},
        {"input 8", pc::input_element_at(8)},
        {"pipeline-13 46", pc::pipeline13_element_at(46)},
        {"pipeline-13 INT32_MIN", pc::pipeline13_element_at(INT32_MIN)},
    };
    for (const outside& r : none) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.got, nullptr);
    }
    // An uncounted slot holds what the segment built; writes there stay and
    // no walk visits it.
    ai::output_element* spare = pc::output_element_at(4);
    // Numbers are given when a resize adds an element, so a slot no resize has reached still has
    // -1.
    EXPECT_EQ(spare->index, -1);
    EXPECT_TRUE(is_empty_pair(spare->converging_cell.trial_value));
    spare->converging_cell.trial_value = {0.3f, 1.0f};
    std::int32_t visited = 0;
    pc::for_each_output_element([&visited](ai::output_element&) { ++visited; });
    EXPECT_EQ(visited, 2);
    EXPECT_EQ(pc::output_element_at(4)->converging_cell.trial_value.weighted_sum, 0.3f);

    // With the roots dropped, lookups must give null and the count 0, although the network object
    // still exists.
    net.destroy_pipelines();
    EXPECT_EQ(pc::output_element_at(0), nullptr);
    EXPECT_EQ(pc::input_element_at(0), nullptr);
    EXPECT_EQ(pc::pipeline13_element_at(0), nullptr);
    EXPECT_EQ(pc::pipeline1_level2_count(), 0);
}

TEST(NetworkLists, WalksGoInListOrderAndTheBucketsInArrayOrder) {
    network net;
    // Ten inputs span two segments, 8 and 2, so the walk has to cross a segment boundary.
    net.resize_pipeline1_level2(10);
    std::vector<std::int32_t> order;
    pc::for_each_input_element([&order](ai::input_element& e) { order.push_back(e.index); });
    EXPECT_EQ(order, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    // One classifier in each of a few buckets, told apart by a mixing weight.
    auto& b = pc::classifier_buckets->buckets;
    // Filled out of order on purpose: each weight is the classifier's expected place in the walk.
    // Weights 1 and 2 share a bucket and show operands coming before inputs, even though the input
    // was added first. Weights 3 and 4 show the last array index varying fastest.
    b[1][0][0][0][0].operants.emplace_back()->mix_weights[0] = 4.0f;
    b[0][0][0][0][1].inputs.emplace_back()->mix_weights[0] = 2.0f;
    b[0][0][0][0][1].operants.emplace_back()->mix_weights[0] = 1.0f;
    b[0][0][0][1][0].inputs.emplace_back()->mix_weights[0] = 3.0f;
    b[3][3][3][3][3].inputs.emplace_back()->mix_weights[0] = 5.0f;
    std::vector<float> seen;
    ai::walk_bucket_classifiers(*pc::classifier_buckets,
                                   [&seen](const auto& classifier) { seen.push_back(classifier.mix_weights[0]); });
    EXPECT_EQ(seen, (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f, 5.0f}));
    std::int32_t buckets = 0;
    const ai::classifier_bucket* last = nullptr;
    pc::for_each_classifier_bucket([&](ai::classifier_bucket& bucket) {
        ++buckets;
        last = &bucket;
    });
    // Five dimensions of 4 give 4 * 4 * 4 * 4 * 4 = 1024 buckets, empty ones included.
    EXPECT_EQ(buckets, 1024);
    EXPECT_EQ(last, &b[3][3][3][3][3]);
}

TEST(NetworkRoots, CreateBuildsOnlyAbsentRootsAndDestroyDropsThemAll) {
    // The counts start at -1, a value none of the expectations accept, so a step that failed to
    // record its result would show.
    std::int64_t after_construction = -1;
    std::int64_t after_second_create = -1;
    std::int64_t after_destroy = -1;
    std::int64_t after_partial_create = -1;
    bool kept = false;
    root_look destroyed_twice;
    {
        live_blocks blocks;
        network net;
        after_construction = live_blocks::count();
        populate(net);
        // The addresses are kept because equal block counts alone wouldn't reveal a root that was
        // freed and built again.
        auto* inputs = pc::pipeline1_level2;
        auto* table = pc::classifier_buckets;
        const std::int64_t populated = live_blocks::count();
        net.create_pipelines();
        // Measured against the populated state, so 0 means the second create added nothing.
        after_second_create = live_blocks::count() - populated;
        kept = pc::pipeline1_level2 == inputs && pc::classifier_buckets == table && pc::pipeline1_level2_count() == 3;

        net.destroy_pipelines();
        after_destroy = live_blocks::count();
        // The second call finds the roots already dropped and must cope with that.
        net.destroy_pipelines();
        destroyed_twice = look_at_roots();

        // Only the absent roots are built.
        net.create_pipelines();
        auto* outputs = pc::pipeline3_level2;
        delete pc::pipeline1_level2;
        // `delete` leaves the pointer dangling, so it has to be nulled by hand for the root to
        // count as absent.
        pc::pipeline1_level2 = nullptr;
        // Taken after the delete, so the expected difference of 1 is the rebuilt inputs root
        // alone.
        const std::int64_t before = live_blocks::count();
        net.create_pipelines();
        after_partial_create = live_blocks::count() - before;
        kept = kept && pc::pipeline3_level2 == outputs;
    }
    EXPECT_EQ(after_construction, 4) << "three list roots and the bucket table, nothing else";
    EXPECT_EQ(after_second_create, 0);
    EXPECT_TRUE(kept);
    EXPECT_EQ(after_destroy, 0);
    EXPECT_FALSE(destroyed_twice.all_present);
    // By now `net` has gone out of scope after a fresh create, so these four checks cover the
    // destructor: it must null the shared root pointers, not just free what they point to.
    EXPECT_EQ(pc::pipeline1_level2, nullptr);
    EXPECT_EQ(pc::pipeline3_level2, nullptr);
    EXPECT_EQ(pc::classifier_buckets, nullptr);
    EXPECT_EQ(pc::pipeline13_level2, nullptr);
    EXPECT_EQ(after_partial_create, 1);
}

}  // namespace
