/*
 * Checks the arithmetic on ai::cell_value, a pair of a weighted sum and a weight whose value is
 * sum / weight. Most tests run a table of operand pairs through one operation and compare the
 * resulting pair with same_pair, printing the case name or the operands on failure. The cases
 * centre on what counts as missing, because the operations differ there: the empty pair has sum
 * 0.0 and weight FLT_MIN, not weight 0. Operands are mostly small binary fractions, so the
 * expected pairs can be written as plain products and sums.
 */
#include "containers/cell_value.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "containers/approx.h"
#include "containers/random15.h"
#include "tests/support/float_bits.h"

namespace {

using ai::cell_value;
using container_tests::bits;
using container_tests::describe;
using container_tests::empty;
using container_tests::nan;
using container_tests::same_pair;

// One row for an operation on two pairs; the loop that reads the table makes the call.
struct PairCase {
    const char* name;
    cell_value a;
    cell_value b;
    cell_value expected;
};

// Here the call is made while the table is built, so operations with different parameters can
// share one loop.
struct ResultCase {
    const char* name;
    cell_value got;
    cell_value expected;
};

TEST(CellValue, EmptyPairAndPresenceTest) {
    EXPECT_EQ(bits(empty.weighted_sum), 0u);
    // The bits of FLT_MIN. A nonzero weight lets get_value divide and give 0.0 instead of NaN.
    EXPECT_EQ(bits(empty.weight), 0x00800000u);
    EXPECT_EQ(empty.get_value(), 0.0f);
    EXPECT_FALSE(empty.has_value());

    struct Case {
        float weight;
        bool present;
    };
    // Present means a weight strictly above FLT_MIN: the next float up already counts, while zero,
    // negative and NaN weights don't.
    const Case cases[] = {
        {FLT_MIN, false}, {std::nextafter(FLT_MIN, 1.0f), true}, {0.0f, false}, {-1.0f, false},
        {nan, false},     {1.0f, true},
    };
    for (const Case& c : cases) EXPECT_EQ(cell_value(2.0f, c.weight).has_value(), c.present) << c.weight;

    EXPECT_TRUE(same_pair(ai::make_input(0.25f), {0.25f, 1.0f}));
    // make_value takes a value and stores 3 * 0.5 = 1.5 as the sum; make_raw, on the next line,
    // stores its first argument as the sum unchanged.
    EXPECT_TRUE(same_pair(ai::make_value(3.0f, 0.5f), {1.5f, 0.5f}));
    EXPECT_TRUE(same_pair(ai::make_raw(3.0f, 0.5f), {3.0f, 0.5f}));
    EXPECT_EQ(cell_value(1.0f, 4.0f).inverse_weight(), 0.25f);
}

TEST(CellValue, AddTreatsOnlyAZeroWeightAsMissing) {
    // The result is (value a + value b) times the smaller weight. For {4, 2} and {3, 1} the values
    // are 2 and 3, so the pair is {5, 1}. A weight of 0.0 or -0.0 returns the other operand
    // untouched.
    const PairCase cases[] = {
        // An empty operand counts as value 0.0 and hands on its weight FLT_MIN.
        {"empty plus value", empty, {3.0f, 1.0f}, {3.0f * FLT_MIN, FLT_MIN}},
        {"zero weight a", {0.0f, 0.0f}, {5.0f, 2.0f}, {5.0f, 2.0f}},
        {"negative zero weight a", {7.0f, -0.0f}, {5.0f, 2.0f}, {5.0f, 2.0f}},
        {"zero weight b", {4.0f, 2.0f}, {5.0f, 0.0f}, {4.0f, 2.0f}},
        {"values add at the smaller weight", {4.0f, 2.0f}, {3.0f, 1.0f}, {5.0f, 1.0f}},
        {"smaller weight first", {2.0f, 1.0f}, {6.0f, 3.0f}, {4.0f, 1.0f}},
        {"NaN weight takes b's weight", {1.0f, nan}, {3.0f, 1.0f}, {nan, 1.0f}},
    };
    for (const PairCase& c : cases) {
        const cell_value r = ai::value_add(c.a, c.b);
        EXPECT_TRUE(same_pair(r, c.expected)) << c.name << ": " << describe(r);
    }
    // The sum above has value 3 but weight FLT_MIN, so it reads as empty: adding to an empty pair
    // loses the other operand's presence.
    EXPECT_FALSE(ai::value_add(empty, {3.0f, 1.0f}).has_value());
}

TEST(CellValue, DiffTreatsEmptyOperandsAsMissing) {
    // An empty a gives b negated, which is why two empty pairs yield -0.0 rather than 0.0. For {6,
    // 2} and {1, 1} the values 3 and 1 differ by 2, at weight 1. A NaN weight isn't treated as
    // missing here, although has_value() is false for it.
    const PairCase cases[] = {
        {"empty minus value", empty, {3.0f, 1.0f}, {-3.0f, 1.0f}},
        {"value minus empty", {3.0f, 1.0f}, empty, {3.0f, 1.0f}},
        {"empty minus empty stays empty", empty, empty, {-0.0f, FLT_MIN}},
        {"equal values", {2.0f, 1.0f}, {1.0f, 0.5f}, {0.0f, 0.5f}},
        {"difference at the smaller weight", {6.0f, 2.0f}, {1.0f, 1.0f}, {2.0f, 1.0f}},
        {"NaN weight counts as present", {1.0f, nan}, {3.0f, 1.0f}, {nan, 1.0f}},
    };
    for (const PairCase& c : cases) {
        const cell_value r = ai::value_diff(c.a, c.b);
        EXPECT_TRUE(same_pair(r, c.expected)) << c.name << ": " << describe(r);
    }
}

TEST(CellValue, AddScaledSumsValuesAndCountsTheFactor) {
    // Two empty pairs give weight 2 * FLT_MIN: a present value 0.0.
    const cell_value both_empty = ai::value_add_scaled(empty, empty, 1.0f, nullptr);
    EXPECT_TRUE(same_pair(both_empty, {0.0f, 2.0f * FLT_MIN})) << describe(both_empty);
    EXPECT_TRUE(both_empty.has_value());

    // The factor is added to the counter on each call: 1 + 0.5, then + 0.25. The call above shows
    // that a null counter is accepted.
    float counter = 1.0f;
    const cell_value r = ai::value_add_scaled({4.0f, 2.0f}, {3.0f, 1.0f}, 0.5f, &counter);
    EXPECT_TRUE(same_pair(r, {8.0f, 2.0f})) << describe(r);  // value 2*0.5 + 3, weight 2*0.5 + 1
    EXPECT_EQ(counter, 1.5f);
    ai::value_add_scaled({4.0f, 2.0f}, {3.0f, 1.0f}, 0.25f, &counter);
    EXPECT_EQ(counter, 1.75f);
}

TEST(CellValue, CompareUsesAToleranceOnTheValues) {
    struct Case {
        cell_value a;
        cell_value b;
        int expected;
    };
    // Values are compared, not sums: {1, 1} and {2, 2} are equal. Differences up to 0.0004 give 0,
    // and so does a NaN. Such equality isn't transitive: 0 matches 0.0003 and 0.0003 matches
    // 0.0006, yet 0 and 0.0006 differ, so don't rely on it as a strict sort order.
    const Case cases[] = {
        {{1.0f, 1.0f}, {1.001f, 1.0f}, -1},
        {{1.001f, 1.0f}, {1.0f, 1.0f}, 1},
        {{1.0f, 1.0f}, {2.0f, 2.0f}, 0},
        {{0.0004f, 1.0f}, {0.0f, 1.0f}, 0},
        {{0.0f, 1.0f}, {0.0004f, 1.0f}, 0},
        {{0.00041f, 1.0f}, {0.0f, 1.0f}, 1},
        {{nan, 1.0f}, {0.0f, 1.0f}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ai::value_compare(c.a, c.b), c.expected) << describe(c.a) << " vs " << describe(c.b);
    }
}

TEST(CellValue, DecayToZero) {
    struct Case {
        cell_value in;
        cell_value out;
    };
    // The weight decides first: a magnitude below 0.0004 empties the whole pair, even with a sum
    // of 5. Otherwise a small pair keeps its weight and becomes 0.0. The limit itself, 0.0004, is
    // left alone.
    const Case cases[] = {
        {{0.0003f, 0.0002f}, empty},
        {{5.0f, -0.0001f}, empty},
        {{0.0003f, 1.0f}, {0.0f, 1.0f}},
        {{-0.0003f, 1.0f}, {0.0f, 1.0f}},
        {{0.5f, 1.0f}, {0.5f, 1.0f}},
        {{0.0004f, 1.0f}, {0.0004f, 1.0f}},
        {{1.0f, 0.0004f}, {1.0f, 0.0004f}},
    };
    for (const Case& c : cases) {
        cell_value v = c.in;
        ai::decay_to_zero(v);
        EXPECT_TRUE(same_pair(v, c.out)) << describe(c.in) << " -> " << describe(v);
    }
    // Unlike value_diff, this subtracts sums and weights separately: {0.5, 0.0001}, whose weight
    // then decays to empty. With weights 2 and 1 the remainder {0.5, 1} survives.
    const cell_value r = ai::value_diff_decayed({2.5f, 2.0f}, {2.0f, 1.9999f});
    EXPECT_TRUE(same_pair(r, empty)) << describe(r);
    const cell_value kept = ai::value_diff_decayed({2.5f, 2.0f}, {2.0f, 1.0f});
    EXPECT_TRUE(same_pair(kept, {0.5f, 1.0f})) << describe(kept);
}

TEST(CellValue, MinAndMaxReturnTheFirstOperandOnTies) {
    const cell_value a{2.0f, 1.0f};
    const cell_value b{4.0f, 2.0f};  // the same value
    const cell_value low{1.0f, 1.0f};
    const cell_value high{3.0f, 1.0f};
    const cell_value undefined{nan, 1.0f};
    // Swapping the operands can change the result: with a NaN value first, value_min hands back
    // the second operand and value_max the first.
    const ResultCase cases[] = {
        {"min of equal values", ai::value_min(a, b), a},
        {"max of equal values", ai::value_max(a, b), a},
        {"min", ai::value_min(high, low), low},
        {"max", ai::value_max(low, high), high},
        {"min with a NaN value first", ai::value_min(undefined, low), low},
        {"max with a NaN value first", ai::value_max(undefined, low), undefined},
    };
    for (const ResultCase& c : cases) {
        EXPECT_TRUE(same_pair(c.got, c.expected)) << c.name << ": " << describe(c.got);
    }
}

TEST(CellValue, RateOperationsApplyTheLearningRate) {
    // With an empty a the rate enters twice: value 3 * 0.8, not 3.
    const cell_value from_empty = ai::value_rate_update(empty, {3.0f, 1.0f}, 1.0f);
    EXPECT_TRUE(same_pair(from_empty, {3.0f * 0.8f * 0.8f, 0.8f})) << describe(from_empty);

    // c = ((wb f r + wa) / wa - 1) sa; sum = ((sb f r - c) r + sa) + c, every
    // step rounded to single precision in this order. With these operands
    // each regrouping tried changes the last bits: f r formed first, c as
    // wb f r / wa sa, (sa + c) added last, c (1 - r) folded, or the whole
    // in double precision.
    const cell_value updated = ai::value_rate_update({3.875f, 4.875f}, {-4.375f, 1.6875f}, 1.3125f);
    // In round figures c is 1.4084, the sum 0.4817 and the weight 4.875 + 1.6875 * 1.3125 * 0.8 =
    // 6.646875. Exact bits are needed, as a tolerance would let a regrouped formula pass.
    EXPECT_EQ(bits(updated.weighted_sum), 0x3EF69F1Cu) << describe(updated);
    EXPECT_EQ(bits(updated.weight), 0x40D4B333u) << describe(updated);

    const cell_value merged = ai::value_rate_merge({2.0f, 1.0f}, {3.0f, 1.0f}, 0.5f);
    // The rate 0.8 reaches a's sum but not its weight: the sum is 0.8 + 3 = 3.8, the weight 0.5 +
    // 1 = 1.5.
    EXPECT_TRUE(same_pair(merged, {2.0f * 0.5f * 0.8f + 3.0f, 1.5f})) << describe(merged);
}

TEST(CellValue, MergesAndUnaryOperations) {
    // Merges add sums and weights directly, while "diff summed" takes the value difference 2 - 3 =
    // -1 at the total weight 3. Scaling by 3 / 2 multiplies value and weight alike, so the sum
    // grows by the square: 4 * 2.25 = 9. Reweighting keeps the value 2 and gives 2 * 5 = 10, but
    // leaves an empty pair as it is.
    const ResultCase cases[] = {
        {"merge", ai::value_merge({2.0f, 1.0f}, {3.0f, 2.0f}), {5.0f, 3.0f}},
        {"merge scaled", ai::value_merge_scaled({2.0f, 1.0f}, {3.0f, 2.0f}, 0.5f), {4.0f, 2.5f}},
        {"diff summed", ai::value_diff_summed({4.0f, 2.0f}, {3.0f, 1.0f}), {-3.0f, 3.0f}},
        {"negate", ai::value_negate({2.0f, 1.0f}), {-2.0f, 1.0f}},
        {"negate zero", ai::value_negate({0.0f, 1.0f}), {-0.0f, 1.0f}},
        {"negate negative zero", ai::value_negate({-0.0f, 1.0f}), {0.0f, 1.0f}},
        {"abs", ai::value_abs({-2.0f, 1.0f}), {2.0f, 1.0f}},
        {"abs negative zero", ai::value_abs({-0.0f, 1.0f}), {0.0f, 1.0f}},
        {"scale weight", ai::value_scale_weight({2.0f, 1.0f}, 3.0f), {6.0f, 3.0f}},
        {"scale by x / d", ai::value_scale({4.0f, 2.0f}, 3.0f, 2.0f), {9.0f, 3.0f}},
        {"scale by output scale", ai::value_scale({4.0f, 2.0f}), {1.0f, 1.0f}},
        {"reweight", ai::value_reweight({4.0f, 2.0f}, 5.0f), {10.0f, 5.0f}},
        {"reweight empty", ai::value_reweight({0.5f, FLT_MIN}, 5.0f), {0.5f, FLT_MIN}},
        {"square", ai::value_square({3.0f, 2.0f}), {9.0f, 4.0f}},
    };
    for (const ResultCase& c : cases) {
        EXPECT_TRUE(same_pair(c.got, c.expected)) << c.name << ": " << describe(c.got);
    }

    EXPECT_EQ(ai::weight_mean({0.0f, 1.0f}, {9.0f, 3.0f}), 2.0f);
    EXPECT_EQ(ai::value_times_sum({4.0f, 2.0f}), 8.0f);
    // The other two results fit weight * (value^2 + x): 2 * (4 + 0.5) = 9 and 1 * (0 + 2) = 2. An
    // empty pair gives exactly 0.0, not FLT_MIN * 5.
    EXPECT_EQ(ai::value_moment(empty, 5.0f), 0.0f);
    EXPECT_EQ(ai::value_moment({4.0f, 2.0f}, 0.5f), 9.0f);
    EXPECT_EQ(ai::value_moment({0.0f, 1.0f}, 2.0f), 2.0f);
}

TEST(CellValue, ReciprocalFormsUseTheEstimate) {
    const float r = ai::approx_reciprocal(2.0f);
    // Guards the checks below: if the estimate were exactly 0.5, they couldn't tell it from a true
    // division.
    ASSERT_NE(r, 0.5f);
    EXPECT_TRUE(same_pair(ai::value_scale_weight_rcp({4.0f, 2.0f}, 2.0f), {4.0f * r, 2.0f * r}));
    // Value and weight are each multiplied by r, and the sum is rebuilt as their product, in this
    // order of rounding.
    const float w = 2.0f * r;
    EXPECT_TRUE(same_pair(ai::value_scale_rcp({4.0f, 2.0f}, 2.0f), {2.0f * r * w, w}));

    // The root is taken of the sum and the weight separately. It is an estimate too, hence the
    // relative tolerance of 1.5 / 4096.
    const cell_value root = ai::value_sqrt({16.0f, 9.0f});
    EXPECT_NEAR(root.weighted_sum, 4.0f, 4.0f * 1.5f / 4096.0f);
    EXPECT_NEAR(root.weight, 3.0f, 3.0f * 1.5f / 4096.0f);
    EXPECT_NEAR(ai::weight_geomean({0.0f, 2.0f}, {0.0f, 8.0f}), 4.0f, 4.0f * 1.5f / 4096.0f);
}

TEST(CellValue, TextShowsValueSumAndWeight) {
    // Numbers carry six significant digits, so the text is for reading and can't restore a pair
    // exactly.
    EXPECT_EQ(cell_value(4.0f, 2.0f).to_text(), "2 = 4 / 2");
    EXPECT_EQ(cell_value(1.0f, 3.0f).to_text(), "0.333333 = 1 / 3");
    EXPECT_EQ(empty.to_text(), "0 = 0 / 1.17549e-38");
}

TEST(CellValue, RandomValueDrawsFromTheGenerator) {
    // The two calls below depend on this seed and on their order. Each takes one draw n and
    // returns low + n * (high - low) / 32768 with weight 1: -1 + 41 * 2 / 32768, then 18467 * 4 /
    // 32768.
    ai::random15_seed(1);  // first draw 41, then 18467
    EXPECT_TRUE(same_pair(ai::random_value(-1.0f, 1.0f), {-1.0f + 41.0f / 16384.0f, 1.0f}));
    EXPECT_TRUE(same_pair(ai::random_value(0.0f, 4.0f), {18467.0f / 8192.0f, 1.0f}));
}

}  // namespace
