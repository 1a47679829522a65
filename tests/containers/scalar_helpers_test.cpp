/*
 * Checks scalar float helpers and SSE lane helpers against fixed expectations, including what they
 * do with NaN, infinity, signed zero and values at a cut-off. Single results go through tables:
 * the helpers run while a table is built, and expect_cases then compares got with expected and
 * prints both on a mismatch. Approximate results are held to an error bound instead. The lane test
 * compares bit patterns of the four lanes, so what a helper leaves in the lanes it does not
 * compute is pinned too. The debug_print tests steer the output through an environment variable
 * holding a file path.
 */
#include "containers/scalar_helpers.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "containers/approx.h"
#include "containers/lane_helpers.h"
#include "containers/random15.h"
#include "containers/settings.h"
#include "platform/debug_output.h"
#include "tests/support/float_bits.h"
#include "tests/support/temp_dir.h"

namespace {

using container_tests::bits;
using container_tests::describe;
using container_tests::nan;
using container_tests::same_float;

const float inf = std::numeric_limits<float>::infinity();

struct Case {
    const char* name;
    float got;
    float expected;
};

// Rows that expect NaN rule out a plain ==, because NaN compares unequal even to itself. EXPECT
// instead of ASSERT lets the remaining rows run after a mismatch.
void expect_cases(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        EXPECT_TRUE(same_float(c.got, c.expected)) << c.name << ": " << describe(c.got) << ", expected "
                                                   << describe(c.expected);
    }
}

TEST(ScalarHelpers, MinimumMaximumAndClampRules) {
    // Maximum and minimum behave like a > b ? a : b and a < b ? a : b: a comparison with NaN is
    // false, so b comes back whichever argument was NaN. The two float_copysign rows both give -2,
    // because a negative a sets the sign of b while a positive a does not clear it.
    expect_cases({
        {"max", ai::float_max(1.0f, 2.0f), 2.0f},
        {"max NaN first gives b", ai::float_max(nan, 2.0f), 2.0f},
        {"max NaN second gives b", ai::float_max(2.0f, nan), nan},
        {"min", ai::float_min(1.0f, 2.0f), 1.0f},
        {"min NaN first gives b", ai::float_min(nan, 2.0f), 2.0f},
        {"clamp below", ai::clamp_unit(-2.0f), 0.0f},
        {"clamp above", ai::clamp_unit(2.0f), 1.0f},
        {"clamp inside", ai::clamp_unit(0.25f), 0.25f},
        {"clamp NaN", ai::clamp_unit(nan), 0.0f},
        {"copysign negative a", ai::float_copysign(-1.0f, 2.0f), -2.0f},
        {"copysign keeps b's sign bit", ai::float_copysign(1.0f, -2.0f), -2.0f},
        {"snap negative", ai::snap_below_tolerance(-5.0f), 0.0f},
        {"snap below tolerance", ai::snap_below_tolerance(0.0003f), 0.0f},
        {"snap at tolerance", ai::snap_below_tolerance(0.0004f), 0.0004f},
        {"abs of negative zero", ai::float_abs(-0.0f), 0.0f},
        {"abs", ai::float_abs(-3.5f), 3.5f},
    });
    EXPECT_TRUE(ai::float_greater(2.0f, 1.0f));
    EXPECT_FALSE(ai::float_greater(1.0f, 1.0f));
    // Ordered comparisons with NaN are false, so a NaN on either side never counts as greater.
    EXPECT_FALSE(ai::float_greater(nan, 1.0f));
    EXPECT_FALSE(ai::float_greater(1.0f, nan));

    EXPECT_EQ(ai::int_min(-3, 2), -3);
    EXPECT_EQ(ai::cap_at_two(7), 2u);
    // The argument is 4294967295 once converted. A signed comparison would see -1, take it as
    // below two and let it through.
    EXPECT_EQ(ai::cap_at_two(static_cast<std::uint32_t>(-1)), 2u);
    EXPECT_EQ(ai::cap_at_two(2), 2u);
    EXPECT_EQ(ai::cap_at_two(1), 1u);
}

TEST(ScalarHelpers, LogAddWithItsCutOff) {
    // From a difference of 16 upwards the larger argument is returned as it is: 17 and 1 give 17,
    // not a value slightly above. A NaN difference must not satisfy that test, or the NaN would be
    // lost.
    expect_cases({
        {"equal zeros", ai::log_add(0.0f, 0.0f), static_cast<float>(std::log(2.0))},
        {"cut-off, a larger", ai::log_add(20.0f, 1.0f), 20.0f},
        {"cut-off, b larger", ai::log_add(1.0f, 17.0f), 17.0f},
        {"a difference of exactly 16 is cut off", ai::log_add(-16.0f, 0.0f), 0.0f},
        {"minus infinity", ai::log_add(-inf, 3.0f), 3.0f},
        {"NaN goes through the formula", ai::log_add(nan, 1.0f), nan},
    });
    // The difference of 1.5 is under the cut-off, so the formula runs: 2.5 + log(1 + e^-1.5) is
    // about 2.7014.
    const float near = ai::log_add(1.0f, 2.5f);
    EXPECT_NEAR(near, std::log(std::exp(1.0) + std::exp(2.5)), 1e-6);
}

TEST(ScalarHelpers, FastExpAndLog) {
    expect_cases({
        {"exp 0", ai::fast_exp(0.0f), 1.0f},
        {"exp -FLT_MAX", ai::fast_exp(-FLT_MAX), 0.0f},
        {"exp FLT_MAX", ai::fast_exp(FLT_MAX), inf},
        {"exp -inf", ai::fast_exp(-inf), 0.0f},
        {"exp inf", ai::fast_exp(inf), inf},
        {"exp NaN", ai::fast_exp(nan), nan},
        {"exp of 1", ai::fast_exp(1.0f), static_cast<float>(M_E)},
        {"log 1", ai::float_log(1.0f), 0.0f},
        {"log 0", ai::float_log(0.0f), -inf},
        {"log negative", ai::float_log(-1.0f), nan},
        {"log rounds the double result", ai::float_log(10.0f), static_cast<float>(std::log(10.0))},
    });
    // The exponent is rounded to single precision before 2^y is formed, so
    // the relative error grows with |x|.
    for (float x = -87.0f; x <= 88.0f; x += 0.173f) {
        const double exact = std::exp(static_cast<double>(x));
        const double error = std::fabs(ai::fast_exp(x) / exact - 1.0);
        // The bound is about 2.4e-7 near x = 0 and grows to 89 / 2^23, about 1.06e-5, at x = -87.
        EXPECT_LE(error, (std::fabs(x) + 2.0) * std::ldexp(1.0, -23)) << x;
    }
}

TEST(ScalarHelpers, UniformRandomStaysBelowTheUpperBound) {
    ai::random15_seed(1);  // first draw 41
    // The draw is scaled by 1/32768 over a range of width 2, so 41 gives -1 + 2 * 41 / 32768,
    // which is about -0.9975.
    EXPECT_EQ(ai::uniform_random(-1.0f, 1.0f), -1.0f + 41.0f / 16384.0f);
    // An empty range has width 0, so the draw has no influence and the bound itself comes back.
    EXPECT_EQ(ai::uniform_random(2.5f, 2.5f), 2.5f);

    float highest = -1.0f;
    for (int i = 0; i < 200000; ++i) highest = std::max(highest, ai::uniform_random(-1.0f, 1.0f));
    // The largest draw is 32767, one short of the divisor, which puts the maximum at about
    // 0.99994. Equality also requires that the seeded sequence reaches that draw within the loop.
    EXPECT_EQ(highest, -1.0f + 2.0f * (32767.0f / 32768.0f));
}

TEST(ScalarHelpers, MapRange) {
    // The output range comes before the input range in the arguments. The reversed row computes 4
    // + 1 * (2 - 4) / 2 = 3, so a falling output range needs no special case.
    expect_cases({
        {"middle", ai::map_range(5.0f, 0.0f, 10.0f, 0.0f, 10.0f), 5.0f},
        {"to a signed range", ai::map_range(0.5f, -1.0f, 1.0f, 0.0f, 1.0f), 0.0f},
        {"product first, then the division", ai::map_range(1.0f, 0.0f, 1.0f, 0.0f, 3.0f), 1.0f / 3.0f},
        {"reversed range", ai::map_range(1.0f, 4.0f, 2.0f, 0.0f, 2.0f), 3.0f},
    });
}

TEST(ScalarHelpers, RampClimbsByTheEstimateAndStopsAtOne) {
    float x = 0.5f;
    // A false flag drops the ramp to 0 at once; there is no gradual descent.
    ai::ramp_increment(x, false);
    EXPECT_EQ(x, 0.0f);
    ai::ramp_increment(x, true);
    EXPECT_EQ(x, ai::approx_reciprocal(g_time_scale));

    // One step from 0.9999 would pass 1, so this reaches the cap, and the second call shows that
    // the value then stays there.
    x = 0.9999f;
    ai::ramp_increment(x, true);
    EXPECT_EQ(x, 1.0f);
    ai::ramp_increment(x, true);
    EXPECT_EQ(x, 1.0f);

    // A NaN has to be replaced by 0, since adding to it would keep it NaN for good.
    x = nan;
    ai::ramp_increment(x, true);
    EXPECT_EQ(x, 0.0f);

    x = 0.0f;
    int calls = 0;
    // The call limit ends the loop if the step were ever 0. Between 295 and 305 calls to reach 1
    // means a step of roughly 1/300.
    while (x < 1.0f && calls < 1000) {
        ai::ramp_increment(x, true);
        ++calls;
    }
    EXPECT_GE(calls, 295);
    EXPECT_LE(calls, 305);
}

TEST(ScalarHelpers, LaneConventions) {
    // _mm_store_ps requires a 16-byte aligned address and may fault without it.
    alignas(16) float out[4];
    auto lanes = [&](__m128 v) {
        _mm_store_ps(out, v);
        // Bit patterns tell -0.0f from 0.0f, which compare equal as floats.
        return std::vector<std::uint32_t>{bits(out[0]), bits(out[1]), bits(out[2]), bits(out[3])};
    };
    auto expect = [&](__m128 v, std::initializer_list<float> e, const char* name) {
        std::vector<std::uint32_t> want;
        for (float f : e) want.push_back(bits(f));
        EXPECT_EQ(lanes(v), want) << name;
    };
    // _mm_setr_ps takes lane 0 first, so the literals read in the same order as out.
    const __m128 a = _mm_setr_ps(1.0f, 2.0f, 3.0f, 4.0f);
    const __m128 b = _mm_setr_ps(5.0f, 6.0f, 7.0f, 8.0f);
    expect(ai::lane0_add(a, b), {6.0f, 2.0f, 3.0f, 4.0f}, "lane0_add copies a's other lanes");
    expect(ai::lane0_sub(a, b), {-4.0f, 2.0f, 3.0f, 4.0f}, "lane0_sub");
    expect(ai::square_lane0(b), {25.0f, 0.0f, 0.0f, 0.0f}, "square_lane0 clears the other lanes");
    expect(ai::float_and(a, a), {1.0f, 0.0f, 0.0f, 0.0f}, "float_and");
    expect(ai::float_abs_lane0(_mm_setr_ps(-1.5f, -2.0f, 3.0f, 4.0f)), {1.5f, 0.0f, 0.0f, 0.0f}, "abs lane 0");
    expect(ai::negate_lane0(_mm_setr_ps(0.0f, 2.0f, 3.0f, 4.0f)), {-0.0f, 0.0f, 0.0f, 0.0f}, "negate_lane0");
    // Both zeros become +0, as 0 - x would give, while negate_lane0 above flips the sign bit and
    // turns 0 into -0. The two are not interchangeable for zeros.
    expect(ai::negate_lanes(_mm_setr_ps(0.0f, -0.0f, 1.0f, -1.0f)), {0.0f, 0.0f, -1.0f, 1.0f}, "negate_lanes");
    expect(ai::lanes_max(_mm_setr_ps(nan, 9.0f, 1.0f, 0.0f), b), {5.0f, 9.0f, 7.0f, 8.0f}, "lanes_max");
    // Equal operands yield the second one, so +0 against -0 gives -0; swapping the arguments would
    // change the bits.
    expect(ai::lanes_max(_mm_set1_ps(0.0f), _mm_set1_ps(-0.0f)), {-0.0f, -0.0f, -0.0f, -0.0f}, "max of zeros");
    expect(ai::lanes_second(a, b), {5.0f, 6.0f, 7.0f, 8.0f}, "lanes_second");
}

class DebugPrint : public testing::Test {
protected:
    void SetUp() override { setenv(platform::debug_output_variable, path.c_str(), 1); }
    void TearDown() override { unsetenv(platform::debug_output_variable); }

    // Must stay declared before path, whose initialiser calls dir.file().
    test_support::temp_dir dir;
    std::string path = dir.file("debug.txt");
};

TEST_F(DebugPrint, FormatsAndCutsAt256Characters) {
    ai::debug_print("energy %d: %.2f\n", 3, 0.5);
    const std::string long_text(300, 'x');
    // Of the 300 characters 256 arrive, with no newline or mark at the cut. The text follows the
    // first message in the same file, so a call appends.
    ai::debug_print("%s", long_text.c_str());
    EXPECT_EQ(test_support::read_file(path), "energy 3: 0.50\n" + std::string(256, 'x'));
}

TEST_F(DebugPrint, WritesNothingWhileTheChannelIsOff) {
    // SetUp has already set the variable, so this also shows that debug_print goes by its state at
    // the time of the call.
    unsetenv(platform::debug_output_variable);
    ai::debug_print("lost %d", 1);
    EXPECT_EQ(test_support::read_file(path), "<missing>");
}

}  // namespace
