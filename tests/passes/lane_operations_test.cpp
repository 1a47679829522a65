// The lane operations of the passes: emptiness by bit patterns, the outer
// product, the fixed reduction orders with their NaN and -0.0 rules, fills
// and differences.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "passes/lane_operations.h"
#include "tests/support/float_bits.h"

namespace {

using container_tests::bits;
using container_tests::describe;
using container_tests::from_bits;
using container_tests::nan;
using container_tests::same_float;

// Lanes past the end of the list stay +0.0, which is why an empty list gives the all-zero record.
// The list may hold at most N values: the loop does not check.
template <std::size_t N>
ai::weights_A<N> record_of(std::initializer_list<float> lanes) {
    ai::weights_A<N> r{};
    std::size_t i = 0;
    for (float x : lanes) r[i++] = x;
    return r;
}

// Comparing lanes with 0.0 would call -0.0 empty, and a mode that treats subnormals as zero would
// lose the smallest one. Each row puts one such lane into a record of otherwise +0.0 lanes.
TEST(LaneOperations, EmptyOnlyWhenEveryLaneIsPositiveZero) {
    struct row {
        const char* name;
        ai::weights_A<8> lanes;
        bool nonzero;
    };
    const row rows[] = {
        {"all +0.0", record_of<8>({}), false},
        {"one -0.0", record_of<8>({0, 0, 0, 0, 0, 0, -0.0f, 0}), true},
        {"one NaN", record_of<8>({0, 0, 0, nan, 0, 0, 0, 0}), true},
        {"the smallest subnormal in the upper half", record_of<8>({0, 0, 0, 0, 0, from_bits(1), 0, 0}), true},
        {"a negative value in lane 0", record_of<8>({-1.0f}), true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ai::any_lane_nonzero8(r.lanes), r.nonzero);
        ai::weights_A<4> low;
        ai::weights_A<4> high;
        for (std::size_t i = 0; i < 4; ++i) {
            low[i] = r.lanes[i];
            high[i] = r.lanes[i + 4];
        }
        // The two four-lane answers joined must equal the eight-lane answer, whichever half holds
        // the odd lane.
        EXPECT_EQ(ai::any_lane_nonzero4(low) || ai::any_lane_nonzero4(high), r.nonzero);
    }
}

TEST(LaneOperations, OrOfBitPatterns) {
    const float a = from_bits(0x00F0000Fu);
    const float b = from_bits(0x80000F00u);
    float out;
    ai::or_float_bits(&out, &a, &b);
    EXPECT_EQ(bits(out), 0x80F00F0Fu);

    // Every lane brings a bit of its own, so a skipped lane shows as a missing bit: the first
    // seven give 0x7F and the last adds the sign bit.
    const ai::weights_A<8> v = record_of<8>({from_bits(1), from_bits(2), from_bits(4), from_bits(8), from_bits(16),
                                          from_bits(32), from_bits(64), from_bits(0x80000000u)});
    ai::or_lanes8(v, &out);
    EXPECT_EQ(bits(out), 0x8000007Fu);
}

TEST(LaneOperations, OuterProductIsOutputLaneTimesInputLane) {
    const ai::weights_A<8> v = record_of<8>({0.1f, -0.2f, 0.3f, 1.0f, 0.0f, -0.0f, 7.5f, 1e-3f});
    const ai::weights_A<4> q = record_of<4>({0.7f, 1.0f, -0.0f, 3.0f});
    ai::weights_A<32> out;
    ai::outer_product_4x8(v, q, out);
    for (std::size_t k = 0; k < 4; ++k) {
        for (std::size_t j = 0; j < 8; ++j) {
            // The lane of q picks the group of eight, the lane of v the place in it: out[26] is
            // q[3] x v[2], 3.0 x 0.3. Bits are compared because the signs of zeros count: out[16]
            // is -0.0 x 0.1 = -0.0, while out[17] is -0.0 x -0.2 = +0.0.
            EXPECT_EQ(bits(out[8 * k + j]), bits(q[k] * v[j])) << "k " << k << " j " << j;
        }
    }
}

TEST(LaneOperations, SumsInTheirFixedOrder) {
    // Lane 0 absorbs lane 1 before the big lanes cancel: (1e8 + 1) + (-1e8 + 1) is 0.0 in floats,
    // where (1e8 - 1e8) + (1 + 1) would be 2.0.
    float sum;
    // Floats near 1e8 are 8 apart, so adding 1 to either big lane rounds back to that lane.
    ai::lanes4_sum(record_of<4>({1e8f, 1.0f, -1e8f, 1.0f}), &sum);
    EXPECT_EQ(sum, 0.0f);
    // Eight lanes fold lane i onto lane i + 4 first: ((1e8 + -1e8) + (1 + 0)) + ((1 + 0) + (0 + 0)).
    ai::lanes8_sum(record_of<8>({1e8f, 1.0f, 1.0f, 0.0f, -1e8f, 0.0f, 0.0f, 0.0f}), &sum);
    EXPECT_EQ(sum, 2.0f);
    // The upper half is zero, so the fold changes nothing and the remaining four lanes sum in the
    // order of lanes4_sum, losing both ones again.
    ai::lanes8_sum(record_of<8>({1e8f, 1.0f, -1e8f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}), &sum);
    EXPECT_EQ(sum, 0.0f);
}

// Each step behaves as a > b ? a : b. A comparison with NaN is false, so a NaN survives as the
// second operand and vanishes as the first; the order of the pairs therefore decides the result.
TEST(LaneOperations, MaximaTakeTheSecondOperandOnTiesAndNaN) {
    struct row {
        const char* name;
        ai::weights_A<4> lanes;
        float expected;
    };
    // Pairs are lanes 0 and 1, then 2 and 3, then the two winners. In the last row +0.0 and -0.0
    // tie in both pairs, so the second, -0.0, comes out each time.
    const row rows[] = {
        {"plain", record_of<4>({1.0f, 4.0f, 3.0f, 2.0f}), 4.0f},
        // max(3, NaN) is NaN, then max(NaN, 2) is 2: the 3 is lost.
        {"NaN second in the first pair", record_of<4>({3.0f, nan, 1.0f, 2.0f}), 2.0f},
        {"NaN first in the first pair", record_of<4>({nan, 3.0f, 1.0f, 2.0f}), 3.0f},
        {"NaN last", record_of<4>({1.0f, 2.0f, 0.0f, nan}), nan},
        {"zeros of both signs", record_of<4>({0.0f, -0.0f, 0.0f, -0.0f}), -0.0f},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        float m;
        ai::lanes4_max(r.lanes, &m);
        // EXPECT_EQ would not do here: NaN never equals itself, and 0.0 == -0.0 hides a wrong
        // sign.
        EXPECT_TRUE(same_float(m, r.expected)) << describe(m);
    }
    // Eight lanes: max(lane i, lane i + 4) first, so a NaN in the upper half wins over its lower lane.
    float m;
    // max(9, NaN) is NaN, and max(NaN, 2) in the next step is 2, so the 9 is lost. With the two
    // swapped, max(NaN, 9) keeps the 9.
    ai::lanes8_max(record_of<8>({9.0f, 1.0f, 1.0f, 1.0f, nan, 2.0f, 2.0f, 2.0f}), &m);
    EXPECT_EQ(m, 2.0f);
    ai::lanes8_max(record_of<8>({nan, 1.0f, 1.0f, 1.0f, 9.0f, 2.0f, 2.0f, 2.0f}), &m);
    EXPECT_EQ(m, 9.0f);
}

TEST(LaneOperations, FillsCopiesAndDifferences) {
    ai::weights_A<32> wide;
    // Every lane starts as its own index, so an untouched lane can be told from one that received
    // a negative quad value.
    for (std::size_t i = 0; i < 32; ++i) wide[i] = static_cast<float>(i);
    alignas(16) const float quad[4] = {-1.0f, -2.0f, -3.0f, -4.0f};
    ai::broadcast_record4(quad, wide);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(wide[i], static_cast<float>(i)) << i;
    // The quad is repeated five times over lanes 12 to 31. As 12 is a multiple of 4, lane 12 takes
    // quad[0] and i % 4 needs no offset.
    for (std::size_t i = 12; i < 32; ++i) EXPECT_EQ(wide[i], quad[i % 4]) << i;

    ai::weights_A<8> v;
    const float lowest = -FLT_MAX;
    ai::fill_lanes8(&lowest, v);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(v[i], -FLT_MAX);

    const ai::weights_A<8> a = record_of<8>({1, 2, 3, 4, 5, 6, 7, 8});
    ai::weights_A<8> copy;
    ai::copy_record(copy, a);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(bits(copy[i]), bits(a[i])) << i;

    ai::weights_A<4> d;
    // Lane 3 subtracts -0.0, which must leave exactly 4.0; lane 2 goes below zero, 3 - 4 = -1.
    ai::lanes4_sub(record_of<4>({1, 2, 3, 4}), record_of<4>({0.5f, 0.5f, 4, -0.0f}), d);
    EXPECT_EQ(d[0], 0.5f);
    EXPECT_EQ(d[2], -1.0f);
    EXPECT_EQ(bits(d[3]), bits(4.0f));
    // d still holds 4.0 in lane 3, so a lane that was not written would fail. The bit comparison
    // also rejects -0.0, since 0.0 - 0.0 is +0.0.
    ai::lanes4_sub_scalar(record_of<4>({1, 2, 3, 0}), 0.0f, d);
    EXPECT_EQ(bits(d[3]), bits(0.0f));
}

// Both operations share one signature, so a single loop can run them; the rows differ in the first
// lane that may change.
TEST(LaneOperations, EightLaneDifferencesSubtractTheQuadFromTheLanesTheyWrite) {
    using difference = ai::weights_A<8>& (*)(const ai::weights_A<8>&, const float*, ai::weights_A<8>&);
    struct row {
        const char* name;
        difference op;
        std::size_t first_lane_written;
    };
    const row rows[] = {
        {"both halves", &ai::lanes8_sub_quad, 0},
        {"upper half only", &ai::lanes8_sub_quad_upper, 4},
    };
    const ai::weights_A<8> a = record_of<8>({1, 2, 3, 4, 5, 6, 7, 8});
    alignas(16) const float quad[4] = {0.5f, -2.0f, 3.0f, -0.0f};
    // None of the differences below comes to -99, so a lane that still holds it was not written.
    constexpr float untouched = -99.0f;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ai::weights_A<8> out;
        ai::fill_lanes8(&untouched, out);
        // The returned reference must be the output argument itself, not a copy or the input.
        EXPECT_EQ(&r.op(a, quad, out), &out);
        for (std::size_t i = 0; i < 8; ++i) {
            // The quad serves both halves: lane 5 is 6 - quad[1] = 6 + 2 = 8. For the upper-half
            // operation lanes 0 to 3 must keep -99 bit for bit.
            const float expected = i < r.first_lane_written ? untouched : a[i] - quad[i % 4];
            EXPECT_EQ(bits(out[i]), bits(expected)) << "lane " << i;
        }
    }
}

}  // namespace
