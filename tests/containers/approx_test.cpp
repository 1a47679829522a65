/*
 * Checks ai::approx_reciprocal, ai::approx_rsqrt and ai::approx_sqrt in two ways. Sweeps feed a
 * shared generator of normal floats through each function and compare the relative error, worked
 * out in double precision, with one common bound. Tables of exact bit patterns then pin down
 * results that an error bound can't describe: zeros, infinities, NaNs, subnormals and the rounding
 * of single estimates. One test changes the processor's float mode and has to put it back before
 * it ends.
 */
#include "containers/approx.h"

#include <xmmintrin.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "tests/support/float_bits.h"

namespace {

using container_tests::bits;
using container_tests::describe;
using container_tests::from_bits;

// Relative, not absolute: about 0.000366. The estimate for 1.0, 0.99987793, is off by about
// 0.000122 and passes.
constexpr double k_bound = 1.5 / 4096.0;

// Normal floats with every 12-bit leading fraction, a few low fraction bit
// patterns inside each, the given exponents and both signs; then a stream
// of pseudo-random normal bit patterns.
template <class Check>
void for_many_normals(std::uint32_t exponent_low, std::uint32_t exponent_high, Check check) {
    // These fill the 11 bits below the leading 12: the first, second, middle and last float of an
    // interval.
    const std::uint32_t low_bits[] = {0x000, 0x001, 0x400, 0x7FF};
    // Biased exponents: 127 is the range from 1.0 up to 2.0. The caller picks the two ends, so it
    // can leave out inputs whose result is no longer a normal float.
    const std::uint32_t exponents[] = {exponent_low, 64, 126, 127, 128, 190, exponent_high};
    for (std::uint32_t sign : {0u, 0x80000000u}) {
        for (std::uint32_t exponent : exponents) {
            for (std::uint32_t lead = 0; lead < 4096; ++lead) {
                for (std::uint32_t low : low_bits) check(from_bits(sign | exponent << 23 | lead << 11 | low));
            }
        }
    }
    // A fixed seed and unsigned wrap-around give the same inputs on each run, so a failure can be
    // repeated.
    std::uint32_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1664525u + 1013904223u;
        // Both ends are included: for 1 and 252 the remainder is 0 to 251 and the exponent 1 to
        // 252. Exponents 0 and 255 don't occur, which keeps out subnormals, infinities and NaNs.
        const std::uint32_t exponent = exponent_low + (state >> 8) % (exponent_high - exponent_low + 1);
        check(from_bits((state & 0x80000000u) | exponent << 23 | (state * 2654435761u) >> 9));
    }
}

TEST(ApproxReciprocal, MeetsTheBoundOverNormalFloats) {
    int failures = 0;
    // Stops at exponent 252 because from 2^126 (exponent 253) on the estimate is returned as zero,
    // a relative error of 1.
    for_many_normals(1, 252, [&](float x) {
        const double error = std::fabs(static_cast<double>(ai::approx_reciprocal(x)) * x - 1.0);
        // The counter goes up for each miss, but just the first five are printed; the total is
        // checked after the sweep.
        if (error > k_bound && ++failures <= 5) ADD_FAILURE() << describe(x) << " error " << error;
    });
    EXPECT_EQ(failures, 0);
}

// Each interval of significands (top 12 fraction bits) gets the reciprocal of
// its midpoint d / 8192, rounded to 16 bits.
TEST(ApproxReciprocal, EveryIntervalGivesTheRoundedReciprocalOfItsMidpoint) {
    for (std::uint32_t exponent : {1u, 127u, 200u, 252u}) {
        for (std::uint32_t lead = 0; lead < 4096; ++lead) {
            const std::uint32_t d = 8192u + 2u * lead + 1u;
            // Adding d / 2 rounds to nearest. For lead 0, d is 8193 and r16 is 65528, which is
            // 0.99987793 in units of 2^-16.
            const std::uint32_t r16 = ((1u << 29) + d / 2u) / d;
            // r16 runs from 32770 to 65528, so its top bit is the implicit leading one and is
            // taken off. For exponent 127 and lead 0 this gives 0x3F7FF800.
            const std::uint32_t expected = ((253u - exponent) << 23) | ((r16 - 32768u) << 8);
            // The first and last float of the interval must give identical bits.
            for (std::uint32_t low : {0x000u, 0x7FFu}) {
                const float x = from_bits(exponent << 23 | lead << 11 | low);
                if (bits(ai::approx_reciprocal(x)) != expected) {
                    ADD_FAILURE() << describe(x);
                    return;
                }
                ASSERT_EQ(bits(ai::approx_reciprocal(-x)), expected | 0x80000000u);
            }
        }
    }
}

TEST(ApproxReciprocal, SpecialValuesFollowTheEstimateInstruction) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x;
        std::uint32_t expected;
    };
    // Compared as bits, since == can't tell -0.0 from 0.0 and fails on NaN.
    const Case cases[] = {
        {0.0f, 0x7F800000u},          {-0.0f, 0xFF800000u},
        {from_bits(0x00000001u), 0x7F800000u},  // subnormals read as zero
        {from_bits(0x807FFFFFu), 0xFF800000u},
        {inf, 0x00000000u},           {-inf, 0x80000000u},
        {from_bits(0x7E800000u), 0x00000000u},  // 2^126: the estimate is below FLT_MIN
        {-FLT_MAX, 0x80000000u},
        {from_bits(0x7FA00001u), 0x7FE00001u},  // a signalling NaN comes back quiet
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bits(ai::approx_reciprocal(c.x)), c.expected) << describe(c.x);
    }
    EXPECT_GT(ai::approx_reciprocal(from_bits(0x7E7FFFFFu)), 0.0f);  // just below 2^126
}

TEST(ApproxReciprocal, GoldenBitsAreTheSameInEveryFloatMode) {
    struct Case {
        float x;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {1.0f, 0x3F7FF800u},  // 0.99987793: not exactly 1
        {2.0f, 0x3EFFF800u},  {-4.0f, 0xBE7FF800u}, {3.0f, 0x3EAAA700u},
        {300.0f, 0x3B5A6E00u}, {0.1f, 0x41200100u},
    };
    const unsigned saved = _mm_getcsr();
    for (unsigned modes : {0x0000u, 0x8040u, 0x6000u}) {  // as is; flush and DAZ; round toward zero
        // Clears flush-to-zero, the rounding field and denormals-are-zero, then sets the mode
        // under test; the exception masks stay as they were.
        _mm_setcsr((saved & ~0xE040u) | modes);
        for (const Case& c : cases) {
            EXPECT_EQ(bits(ai::approx_reciprocal(c.x)), c.expected) << describe(c.x) << " modes " << modes;
        }
    }
    // Reached even after a mismatch, because EXPECT_EQ doesn't leave the function. Without it,
    // later tests on this thread would run with flushing or truncation on.
    _mm_setcsr(saved);
}

TEST(ApproxRsqrt, MeetsTheBoundAndSpecialValues) {
    int failures = 0;
    // The whole normal range fits here: the inverse root of the largest floats is near 2^-64,
    // still a normal float.
    for_many_normals(1, 254, [&](float x) {
        const float r = ai::approx_rsqrt(std::fabs(x));
        const double error = std::fabs(static_cast<double>(r) * std::sqrt(static_cast<double>(std::fabs(x))) - 1.0);
        if (error > k_bound && ++failures <= 5) ADD_FAILURE() << describe(x) << " error " << error;
    });
    EXPECT_EQ(failures, 0);

    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(bits(ai::approx_rsqrt(1.0f)), 0x3F7FF800u);
    EXPECT_EQ(bits(ai::approx_rsqrt(2.0f)), 0x3F34FF00u);
    EXPECT_EQ(bits(ai::approx_rsqrt(0.0f)), 0x7F800000u);
    EXPECT_EQ(bits(ai::approx_rsqrt(-0.0f)), 0xFF800000u);
    EXPECT_EQ(bits(ai::approx_rsqrt(inf)), 0u);
    EXPECT_TRUE(std::isnan(ai::approx_rsqrt(-1.0f)));
    EXPECT_TRUE(std::isnan(ai::approx_rsqrt(-inf)));
}

TEST(ApproxSqrt, MeetsTheBoundThroughBothEstimates) {
    int failures = 0;
    for_many_normals(1, 254, [&](float x) {
        const double exact = std::sqrt(static_cast<double>(std::fabs(x)));
        const double error = std::fabs(ai::approx_sqrt(std::fabs(x)) / exact - 1.0);
        if (error > k_bound && ++failures <= 5) ADD_FAILURE() << describe(x) << " error " << error;
    });
    EXPECT_EQ(failures, 0);
    // Must be exact at both ends. The estimates tested above fit this: approx_rsqrt(0.0f) is
    // infinity, and the reciprocal of infinity is 0.
    EXPECT_EQ(ai::approx_sqrt(0.0f), 0.0f);
    EXPECT_EQ(ai::approx_sqrt(std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
}

}  // namespace
