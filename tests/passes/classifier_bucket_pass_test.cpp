// The classifier bucket passes: the bucket and the prediction slot that a
// classifier is reached through in each mode, which buckets each walk
// visits, and the order in which predictions add up.
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "net/cells.h"
#include "passes/classifier_bucket_passes.h"
#include "passes/classifier_bucket_walk.h"
#include "passes/prediction_accumulation.h"
#include "tests/passes/bucket_cells.h"
#include "tests/support/float_bits.h"

namespace {

using namespace pass_tests;
using container_tests::describe;
using container_tests::same_float;
using container_tests::same_pair;
using ai::bucket_walk;
using ai::cell_value;

enum class lines { operant_line, output_lines };

// Record r of an output element's and record e of an input element's record
// line: the operant line, or output line d.
ai::weights_A<4>& output_record(std::int32_t o, lines l, std::int32_t d, std::int32_t r) {
    auto& cells = output(o).classifier.echolines.outputcells;
    return l == lines::operant_line ? record(cells.operant_line, r) : record(cells.output_lines[d], r);
}
ai::weights_A<8>& input_record(std::int32_t i, lines l, std::int32_t d, std::int32_t e) {
    auto& cells = input(i).input_cell.classifier.echolines.outputcells;
    return l == lines::operant_line ? record(cells.operant_line, e) : record(cells.output_lines[d], e);
}

// The three prediction slots of a delay element, in level order.
template <int P>
std::vector<cell_value> slots(const ai::delay_element<P>& t) {
    return {t.cell_11.prediction, t.cell_12.prediction, t.cell_13.prediction};
}

// One output, one input and one classifier predicting input delay element d,
// in bucket [d][0][r][0][e]; output lane 1 is 0.5 in record r, input lane 3
// is 1.0 in the input record the walk reads for e, so only node 11 is active,
// with activation 0.5.
TEST(ClassifierBucketPass, OneClassifierPredictsIntoTheSlotOfTheMode) {
    struct row {
        const char* name;
        std::int32_t mode;
        bool latest_input;
        lines l;
        std::int32_t d, r, e;
        std::int32_t input_record_read;  // the record that holds the input lane
        int slot;                        // 0: cell_11, 1: cell_12, 2: cell_13
    };
    const row rows[] = {
        {"history", 0, false, lines::operant_line, 2, 1, 3, 3, 1},
        {"history on the latest input", 0, true, lines::operant_line, 1, 2, 3, 0, 1},
        {"echo lines", 2, false, lines::output_lines, 1, 0, 2, 2, 0},
        {"echo lines ignore the latest-input flag", 2, true, lines::output_lines, 3, 2, 2, 2, 0},
        {"current", 3, false, lines::operant_line, 0, 0, 2, 2, 2},
        {"current on the latest input", 3, true, lines::operant_line, 3, 0, 1, 0, 2},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.name);
        test_network net(1, 1);
        output_record(0, t.l, t.d, t.r)[1] = 0.5f;
        input_record(0, t.l, t.d, t.input_record_read)[3] = 1.0f;
        auto& target = input_delay(0, t.d);
        auto& c = *bucket(t.d, 0, t.r, 0, t.e).inputs.emplace_back();
        c.target = &target;
        c.som_a.nodes[11] = {1.2f, 2.0f};
        c.som_b.nodes[11] = {0.9f, 1.0f};
        c.mix_weights[11] = 0.25f;

        ai::classifier_bucket_pass(t.mode, t.latest_input);
        ai::classifier_bucket_pass(t.mode, t.latest_input);  // accumulates

        cell_value want{};
        for (int pass = 0; pass < 2; ++pass) {
            ai::add_weighted_pair(want, c.som_a.nodes[11], (1.0f - 0.25f) * 0.5f);
            ai::add_weighted_pair(want, c.som_b.nodes[11], 0.25f * 0.5f);
        }
        const std::vector<cell_value> got = slots(target);
        for (int s = 0; s < 3; ++s) {
            const cell_value expected = s == t.slot ? want : cell_value{};
            EXPECT_TRUE(same_pair(got[s], expected)) << "slot " << s << ": " << describe(got[s]);
        }
        // Statistics in the echo-line mode only: one active node per pass.
        EXPECT_EQ(target.cell_11.l_prediction_0.scalar_b, t.mode == 2 ? 2.0f : 0.0f);
        bucket(t.d, 0, t.r, 0, t.e).inputs.clear();
    }
}

// Modes without a slot (1, above 3, negative) change no delay element.
TEST(ClassifierBucketPass, ModesWithoutASlotChangeNothing) {
    test_network net(3, 2);
    for (std::int32_t o = 0; o < 2; ++o)
        for (std::int32_t r = 0; r < 4; ++r) output_record(o, lines::operant_line, 0, r)[0] = 1.0f;
    for (std::int32_t i = 0; i < 3; ++i)
        for (std::int32_t e = 0; e < 4; ++e) input_record(i, lines::operant_line, 0, e)[0] = 1.0f;
    pc::for_each_classifier_bucket([](ai::classifier_bucket& b) {
        auto& c = *b.operants.emplace_back();
        c.target = &reference_delay(0);
        c.som_a.nodes[0] = {1.0f, 1.0f};
    });
    const std::vector<cell_value> before = slots(reference_delay(0));
    for (std::int32_t mode : {1, 4, -1, 1000}) {
        for (bool latest : {false, true}) {
            ai::classifier_bucket_pass(mode, latest);
            const std::vector<cell_value> after = slots(reference_delay(0));
            for (int s = 0; s < 3; ++s) EXPECT_TRUE(same_pair(after[s], before[s])) << "mode " << mode << " slot " << s;
        }
    }
    ai::classifier_bucket_pass(3, false);
    EXPECT_FALSE(same_pair(reference_delay(0).cell_13.prediction, before[2])) << "nothing to predict";
    pc::for_each_classifier_bucket([](ai::classifier_bucket& b) { b.operants.clear(); });
}

// Within one target's slot the contributions add in walk order: d, o, r, i,
// e, then list order. Floats do not reassociate, so another order gives
// other bits.
TEST(ClassifierBucketPass, PredictionsAddUpInWalkOrder) {
    test_network net(2, 1);
    output_record(0, lines::operant_line, 0, 0)[0] = 1.0f;
    input_record(0, lines::operant_line, 0, 1)[0] = 1.0f;
    input_record(1, lines::operant_line, 0, 0)[0] = 1.0f;
    auto& target = input_delay(1, 0);
    // Visited in this order: bucket [0][0][0][0][1] (i 0, e 1), then [0][0][0][1][0].
    ai::classifier_bucket& first = bucket(0, 0, 0, 0, 1);
    ai::classifier_bucket& second = bucket(0, 0, 0, 1, 0);
    const cell_value values[] = {{1.0e8f, 1.0f}, {3.0f, 3.0f}, {-1.0e8f, 1.0f}, {0.1f, 0.7f}};
    auto place = [&target](ai::classifier_bucket& b, const cell_value& v) {
        auto& c = *b.inputs.emplace_back();
        c.target = &target;
        c.som_a.nodes[0] = v;
    };
    place(second, values[3]);
    place(first, values[0]);
    place(first, values[1]);
    place(first, values[2]);

    ai::classifier_bucket_pass(3, false);

    cell_value want{};
    for (const cell_value& v : values) ai::add_weighted_pair(want, v, 1.0f);
    EXPECT_TRUE(same_pair(target.cell_13.prediction, want)) << describe(target.cell_13.prediction);
    cell_value reversed{};
    for (int k = 3; k >= 0; --k) ai::add_weighted_pair(reversed, values[k], 1.0f);
    ASSERT_FALSE(same_pair(reversed, want)) << "the values do not tell orders apart";
    first.inputs.clear();
    second.inputs.clear();
}

// The buckets a walk visits, as numbers e + 4(i + 4(r + 4(o + 4d))), in
// visiting order.
template <bucket_walk Walk>
std::vector<std::int32_t> visited() {
    std::vector<std::int32_t> out;
    const ai::classifier_bucket* origin = &bucket(0, 0, 0, 0, 0);
    ai::walk_classifier_buckets<Walk, false>(
        *pc::classifier_buckets, [&](ai::classifier_bucket& b, const ai::weights_A<32>&, std::int32_t d) {
            const auto n = static_cast<std::int32_t>(&b - origin);
            EXPECT_EQ(n / 256, d);
            out.push_back(n);
        });
    return out;
}

std::int32_t bucket_number(std::int32_t d, std::int32_t o, std::int32_t r, std::int32_t i, std::int32_t e) {
    return e + 4 * (i + 4 * (r + 4 * (o + 4 * d)));
}

// The rule of the walks written out: every (d, o, r, i, e) in walk order
// with r from first_r (below r_limit), e from r, both records non-empty.
template <class OutputNonEmpty, class InputNonEmpty>
std::vector<std::int32_t> expected_visits(std::int32_t outputs, std::int32_t inputs, std::int32_t first_r,
                                          std::int32_t r_limit, OutputNonEmpty out_ok, InputNonEmpty in_ok) {
    std::vector<std::int32_t> out;
    for (std::int32_t d = 0; d < 4; ++d)
        for (std::int32_t o = 0; o < outputs && o < 4; ++o)
            for (std::int32_t r = first_r; r < r_limit; ++r)
                if (out_ok(d, o, r))
                    for (std::int32_t i = 0; i < inputs && i < 4; ++i)
                        for (std::int32_t e = r; e < 4; ++e)
                            if (in_ok(d, i, e)) out.push_back(bucket_number(d, o, r, i, e));
    return out;
}

void fill_all_records(std::int32_t outputs, std::int32_t inputs) {
    for (std::int32_t o = 0; o < outputs; ++o)
        for (std::int32_t r = 0; r < 4; ++r) {
            output_record(o, lines::operant_line, 0, r)[2] = 1.0f;
            for (std::int32_t d = 0; d < 4; ++d) output_record(o, lines::output_lines, d, r)[2] = 1.0f;
        }
    for (std::int32_t i = 0; i < inputs; ++i)
        for (std::int32_t e = 0; e < 4; ++e) {
            input_record(i, lines::operant_line, 0, e)[5] = 1.0f;
            for (std::int32_t d = 0; d < 4; ++d) input_record(i, lines::output_lines, d, e)[5] = 1.0f;
        }
}

TEST(ClassifierBucketWalk, EveryWalkVisitsItsRecordPairsInOrder) {
    test_network net(5, 2);  // the fifth input is never walked
    fill_all_records(2, 5);
    auto any = [](std::int32_t, std::int32_t, std::int32_t) { return true; };
    EXPECT_EQ(visited<bucket_walk::echolines>(), expected_visits(2, 5, 0, 4, any, any));
    EXPECT_EQ(visited<bucket_walk::history>(), expected_visits(2, 5, 1, 4, any, any));
    EXPECT_EQ(visited<bucket_walk::history_latest_input>(), expected_visits(2, 5, 1, 4, any, any));
    EXPECT_EQ(visited<bucket_walk::current>(), expected_visits(2, 5, 0, 1, any, any));
    EXPECT_EQ(visited<bucket_walk::current_latest_input>(), expected_visits(2, 5, 0, 1, any, any));
    // Per (d, o, i): 10, 6 and 4 buckets.
    EXPECT_EQ(visited<bucket_walk::echolines>().size(), 4u * 2 * 4 * 10);
    EXPECT_EQ(visited<bucket_walk::history>().size(), 4u * 2 * 4 * 6);
    EXPECT_EQ(visited<bucket_walk::current>().size(), 4u * 2 * 4 * 4);
}

TEST(ClassifierBucketWalk, EmptyRecordsAreSkippedAndMinusZeroIsNotEmpty) {
    test_network net(3, 2);
    fill_all_records(2, 3);
    // Output 1, record 2 of every line: +0.0 in every lane.
    output_record(1, lines::operant_line, 0, 2)[2] = 0.0f;
    for (std::int32_t d = 0; d < 4; ++d) output_record(1, lines::output_lines, d, 2)[2] = 0.0f;
    // Input 2, record 3: -0.0 in one lane, +0.0 elsewhere: not empty.
    input_record(2, lines::operant_line, 0, 3)[5] = -0.0f;
    for (std::int32_t d = 0; d < 4; ++d) input_record(2, lines::output_lines, d, 3)[5] = -0.0f;
    // Input 1, record 1 of output line 2: empty.
    input_record(1, lines::output_lines, 2, 1)[5] = 0.0f;
    auto out_ok = [](std::int32_t, std::int32_t o, std::int32_t r) { return !(o == 1 && r == 2); };
    auto in_ok = [](std::int32_t d, std::int32_t i, std::int32_t e) { return !(d == 2 && i == 1 && e == 1); };
    auto any = [](std::int32_t, std::int32_t, std::int32_t) { return true; };
    EXPECT_EQ(visited<bucket_walk::echolines>(), expected_visits(2, 3, 0, 4, out_ok, in_ok));
    EXPECT_EQ(visited<bucket_walk::history>(), expected_visits(2, 3, 1, 4, out_ok, any));
}

TEST(ClassifierBucketWalk, LatestInputWalksReadRecordZeroForEveryE) {
    test_network net(3, 1);
    output_record(0, lines::operant_line, 0, 0)[0] = 1.0f;
    output_record(0, lines::operant_line, 0, 2)[0] = 1.0f;
    // Input 0: only record 0 set; input 1: every record but 0; input 2: none.
    input_record(0, lines::operant_line, 0, 0)[7] = 1.0f;
    for (std::int32_t e = 1; e < 4; ++e) input_record(1, lines::operant_line, 0, e)[7] = 1.0f;
    auto out_ok = [](std::int32_t, std::int32_t, std::int32_t r) { return r == 0 || r == 2; };
    auto input_0 = [](std::int32_t, std::int32_t i, std::int32_t) { return i == 0; };
    auto as_recorded = [](std::int32_t, std::int32_t i, std::int32_t e) { return (i == 0 && e == 0) || (i == 1 && e > 0); };
    EXPECT_EQ(visited<bucket_walk::current_latest_input>(), expected_visits(1, 3, 0, 1, out_ok, input_0));
    EXPECT_EQ(visited<bucket_walk::history_latest_input>(), expected_visits(1, 3, 1, 4, out_ok, input_0));
    EXPECT_EQ(visited<bucket_walk::current>(), expected_visits(1, 3, 0, 1, out_ok, as_recorded));
    EXPECT_EQ(visited<bucket_walk::history>(), expected_visits(1, 3, 1, 4, out_ok, as_recorded));
}

// The visit of a bucket is handed the outer product of its two records.
TEST(ClassifierBucketWalk, ActivationsAreTheOuterProductOfTheTwoRecords) {
    test_network net(1, 1);
    const float out[4] = {0.5f, 0.0f, -0.0f, 3.0f};
    const float in[8] = {1.0f, 2.0f, 0.0f, -1.0f, 0.25f, 0.0f, 7.0f, 1.5f};
    for (int j = 0; j < 4; ++j) output_record(0, lines::operant_line, 0, 0)[j] = out[j];
    for (int k = 0; k < 8; ++k) input_record(0, lines::operant_line, 0, 0)[k] = in[k];
    int visits = 0;
    ai::walk_classifier_buckets<bucket_walk::current, false>(
        *pc::classifier_buckets, [&](ai::classifier_bucket&, const ai::weights_A<32>& act, std::int32_t) {
            ++visits;
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 8; ++k) EXPECT_TRUE(same_float(act[8 * j + k], out[j] * in[k])) << j << " " << k;
        });
    EXPECT_EQ(visits, 4);
}

}  // namespace
