/*
 * Checks string edit distance, the alignment cost of two cell sequences, and the way a prediction
 * error is spread over contributors, mostly against results worked out by hand. The sequence tests
 * build cells with inputs() or ai::make_value and compare both the value and the weight of the
 * cost. The prediction tests fill an error_contributor_set and pass it with a target to
 * ai::distribute_prediction_error. They then read the results back from the same set: the sorted
 * order, and the share, share_weight and tail_sum of its contributors.
 */
#include "containers/sequence_compare.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "containers/approx.h"
#include "tests/support/float_bits.h"

namespace {

using ai::cell_value;
using container_tests::describe;

TEST(EditDistance, CountsInsertionsDeletionsAndSubstitutions) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // The last pair holds single bytes on either side of 0x7F, so a char with its top bit set has
    // to count as one ordinary substitution.
    const Case cases[] = {
        {"kitten", "sitting", 3}, {"flaw", "lawn", 2}, {"same", "same", 0}, {"", "abcd", 4},
        {"abcd", "", 4},          {"", "", 0},         {"\xff", "\x7f", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(ai::edit_distance(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

// Wraps plain floats as cells of weight 1, which is why the costs built from them are expected to
// carry weight 1.
std::vector<cell_value> inputs(std::initializer_list<float> values) {
    std::vector<cell_value> v;
    for (float x : values) v.push_back(ai::make_input(x));
    return v;
}

TEST(AlignmentCost, CostsAndTheSmallestWeightMet) {
    struct Case {
        const char* name;
        std::vector<cell_value> a;
        std::vector<cell_value> b;
        float value;
        float weight;
    };
    // An insertion or deletion costs 1 and a substitution costs the difference of the values: {1,
    // 5} against {2, 7} gives 1 + 2 = 3, while skipping the 9 in {1, 9, 3} costs 1. The weight is
    // the smallest one met, so 0.5 against 0.25 gives 0.25. In the tolerance rows the 5 is deleted
    // for 1 and the remaining pair, 0.0004 apart, matches for nothing. In the last row
    // substituting costs 1.9999, too little below delete plus insert, so 2 is expected.
    const Case cases[] = {
        {"empty a", {}, inputs({1.0f, 2.0f, 3.0f}), 3.0f, 1.0f},
        {"empty b", inputs({1.0f, 2.0f}), {}, 2.0f, 1.0f},
        {"no value matches", inputs({1.0f, 5.0f}), inputs({2.0f, 7.0f}), 3.0f, 1.0f},
        {"one substitution among matches", inputs({1.0f, 2.0f, 3.0f}), inputs({1.0f, 2.5f, 3.0f}), 0.5f, 1.0f},
        {"insertion cheaper than a large difference", inputs({1.0f, 3.0f}), inputs({1.0f, 9.0f, 3.0f}), 1.0f, 1.0f},
        {"weights of the operands", {ai::make_value(1.0f, 0.5f)}, {ai::make_value(2.0f, 0.25f)}, 1.0f, 0.25f},
        {"values exactly the tolerance apart match", inputs({5.0f, 0.0f}), inputs({0.0004f}), 1.0f, 1.0f},
        {"the same, the other way", inputs({5.0f, 0.0004f}), inputs({0.0f}), 1.0f, 1.0f},
        {"a diagonal cheaper by less than the tolerance is not taken", inputs({0.0f}), inputs({1.9999f}), 2.0f, 1.0f},
    };
    for (const Case& c : cases) {
        const cell_value cost = ai::alignment_cost(c.a, c.b);
        EXPECT_FLOAT_EQ(cost.get_value(), c.value) << c.name << ": " << describe(cost);
        EXPECT_EQ(cost.weight, c.weight) << c.name << ": " << describe(cost);
    }
}

// Matching values cost nothing, also when the matches start at the first
// elements: nothing is paid and the result is the start pair {0.0, 0.0}.
TEST(AlignmentCost, EqualSequencesCostNothing) {
    const std::vector<std::vector<cell_value>> sequences = {
        {}, inputs({0.5f}), inputs({0.5f, 0.25f, 0.75f}), {ai::make_value(1.0f, 0.5f), ai::make_input(1.0003f)}};
    for (const std::vector<cell_value>& s : sequences) {
        // Scaling the nudge by the weight moves the cell's value by 0.0003 whatever that weight
        // is. The empty sequence has no last cell, hence the guard.
        std::vector<cell_value> nearly = s;
        if (!nearly.empty()) nearly.back().weighted_sum += 0.0003f * nearly.back().weight;  // within the tolerance
        const cell_value cost = ai::alignment_cost(s, nearly);
        EXPECT_EQ(cost.weighted_sum, 0.0f) << s.size() << ": " << describe(cost);
        EXPECT_EQ(cost.weight, 0.0f) << s.size() << ": " << describe(cost);
    }
    // After two free matches only the 4.0 is left to insert, so the result is that one step: cost
    // 1 with weight 1.
    const cell_value tail = ai::alignment_cost(inputs({0.5f, 0.25f}), inputs({0.5f, 0.25f, 4.0f}));
    EXPECT_TRUE(container_tests::same_pair(tail, {1.0f, 1.0f})) << describe(tail);
}

// A comparison with a value that is not a number is false: such a value
// matches nothing, so it is deleted and the other inserted, at cost 2.
TEST(AlignmentCost, AValueThatIsNotANumberMatchesNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<cell_value> a;
        std::vector<cell_value> b;
    };
    // The third row shows that NaN does not match even itself. In the last row the matches around
    // the NaN stay free, so the cost is still one deletion and one insertion.
    const Case cases[] = {
        {"against a number", inputs({nan}), inputs({1.0f})},
        {"against a number, the other way", inputs({1.0f}), inputs({nan})},
        {"against itself", inputs({nan}), inputs({nan})},
        {"between matches", inputs({1.0f, nan, 3.0f}), inputs({1.0f, 2.0f, 3.0f})},
    };
    for (const Case& c : cases) {
        const cell_value cost = ai::alignment_cost(c.a, c.b);
        EXPECT_TRUE(container_tests::same_pair(cost, {2.0f, 1.0f})) << c.name << ": " << describe(cost);
    }
}

// Sets only the three inputs of a contributor. With k the weight of the target, the denominator is
// gain * k + offset and the contribution to the prediction is gain * numerator / den.
ai::error_contributor contributor(float numerator, float offset, float gain) {
    ai::error_contributor c;
    c.numerator = numerator;
    c.offset = offset;
    c.gain = gain;
    return c;
}

TEST(PredictionError, NoErrorGivesEveryContributorAZeroShare) {
    ai::error_contributor_set set;
    set.add(contributor(2.0f, 0.0f, 1.0f));  // den 2, contributes 1
    set.add(contributor(4.0f, 0.0f, 2.0f));  // den 4, contributes 2
    // A stale share has to be overwritten with zero, not kept, when there is no error to spread.
    set.contributors[0].share = 9.0f;
    ai::distribute_prediction_error(set, {6.0f, 2.0f});  // value 3, k = 2

    EXPECT_EQ(set.order, (std::vector<std::int32_t>{1, 0}));  // descending gain * k + offset
    // tail_sum adds gain^2 / den from a contributor's sorted position to the end. Contributor 0 is
    // last and has 1 / 2 = 0.5; contributor 1 comes before it and has 4 / 4 + 0.5 = 1.5.
    EXPECT_EQ(set.contributors[0].tail_sum, 0.5f);
    EXPECT_EQ(set.contributors[1].tail_sum, 1.5f);
    for (const ai::error_contributor& c : set.contributors) {
        EXPECT_EQ(c.share, 0.0f);
        EXPECT_EQ(c.share_weight, 2.0f);
    }
}

TEST(PredictionError, SingleContributorShareIsCappedByTheReciprocal) {
    struct Case {
        float target;
        float share;
    };
    // Taken from the same approximation the caps are built on, because it need not equal 0.5 to
    // within the 1e-6 allowed below.
    const float cap = ai::approx_reciprocal(2.0f);
    const Case cases[] = {
        {3.0f, cap},     // e = 2.5: e / tail_sum = 5 is above the cap
        {-3.0f, -cap},   // the share takes the error's sign
        {0.6f, 0.2f},    // e = 0.1: e / tail_sum = 0.2 is below it
        {0.4f, -0.2f},
    };
    for (const Case& c : cases) {
        ai::error_contributor_set set;
        set.add(contributor(1.0f, 1.0f, 1.0f));  // k = 1: den 2, tail_sum 0.5, prediction 0.5
        ai::distribute_prediction_error(set, ai::make_input(c.target));
        EXPECT_NEAR(set.contributors[0].share, c.share, 1e-6) << c.target;
        EXPECT_EQ(set.contributors[0].share_weight, 1.0f);
        EXPECT_EQ(set.contributors[0].tail_sum, 0.5f);
    }

    // An empty set has to be accepted and leave the order empty.
    ai::error_contributor_set none;
    ai::distribute_prediction_error(none, ai::make_input(1.0f));
    EXPECT_TRUE(none.order.empty());
}

// Each share is capped by the approximate reciprocal of its denominator; the
// shares below their caps are one common level, chosen so that the shares,
// weighted by gain^2 / den, add up to the error when the caps allow it.
TEST(PredictionError, SharesFillTheErrorUpToTheirCaps) {
    struct Case {
        float target;  // the prediction is 1/4 + 1/3 + 1/2 + 1
        bool all_capped;
    };
    // The denominators are 1 to 4, so the caps are about 1, 1/2, 1/3 and 1/4 and can fill at most
    // 1 + 1/4 + 1/9 + 1/16 = 1.42. Target 2.5 leaves an error of 0.417, met by a level of 0.2
    // under all four caps. Target 1.5 leaves -0.583: the share with den 4 stops at 0.25 and the
    // other three settle near 0.284. Targets 10 and 0.3 leave 7.92 and -1.78, more than the caps
    // can hold.
    const Case cases[] = {{1.5f, false}, {2.5f, false}, {10.0f, true}, {0.3f, true}};
    for (const Case& c : cases) {
        ai::error_contributor_set set;
        for (int i = 0; i < 4; ++i) set.add(contributor(1.0f, static_cast<float>(i), 1.0f));
        ai::distribute_prediction_error(set, ai::make_input(c.target));
        const double error = c.target - (1.0 / 4 + 1.0 / 3 + 1.0 / 2 + 1.0);

        double filled = 0.0;
        // Zero means that no share below its cap has been met yet; later ones are compared with
        // the one before.
        float level = 0.0f;
        for (std::size_t p = 0; p < set.size(); ++p) {
            const ai::error_contributor& e = set.at_position(p);
            // The target comes from make_input, so k is 1 and gain * k + offset is just this sum.
            const float den = e.gain + e.offset;
            const float cap = ai::approx_reciprocal(den);
            EXPECT_LE(std::fabs(e.share), cap * 1.00001f) << c.target << " position " << p;
            EXPECT_EQ(std::signbit(e.share), error < 0) << c.target << " position " << p;
            if (std::fabs(e.share) < cap * 0.9999f) {
                if (level != 0.0f) {
                    EXPECT_NEAR(std::fabs(e.share), level, 1e-5) << c.target << " position " << p;
                }
                level = std::fabs(e.share);
            }
            filled += e.share * e.gain * e.gain / den;
        }
        if (c.all_capped) {
            EXPECT_EQ(level, 0.0f) << c.target;
            EXPECT_LT(std::fabs(filled), std::fabs(error)) << c.target;
        } else {
            EXPECT_NEAR(filled, error, 1e-4) << c.target;
        }
    }
}

TEST(PredictionError, SortingSurvivesNaNKeys) {
    ai::error_contributor_set set;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Every third key is NaN and the offsets repeat after 17, so the sort meets both unordered
    // keys and many ties. A plain greater-than comparison is no strict weak ordering once NaN is
    // present, which std::sort requires.
    for (int i = 0; i < 200; ++i) set.add(contributor(1.0f, static_cast<float>(i % 17), (i % 3 == 0) ? nan : 1.0f));
    ai::sort_contributors(set, 1.0f);

    // Sorting a copy shows that no index was lost or doubled, while set.order stays as it is for
    // the at_position checks below.
    std::vector<std::int32_t> sorted = set.order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::int32_t> all(200);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(sorted, all);
    for (std::size_t p = 1; p < set.size(); ++p) {
        const float before = set.at_position(p - 1).gain + set.at_position(p - 1).offset;
        const float here = set.at_position(p).gain + set.at_position(p).offset;
        // A NaN key here needs no check. If a number follows a NaN, the comparison below is false
        // and the test fails, which is what forces NaN keys to the end.
        if (!std::isnan(here)) {
            EXPECT_GE(before, here) << p;  // NaN keys last, the rest descending
        }
    }
}

}  // namespace
