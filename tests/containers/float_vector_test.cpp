/*
 * Checks the SSE vector operations against plain scalar formulas, element by element. filled
 * builds the operands, an operation runs on whole vectors, and expect_elements recomputes each
 * element through a lambda, so the two ways of computing must agree. The main tests run at lengths
 * 1 to 32, which covers full chunks of four floats together with tails of each size. Division
 * means multiplication by ai::approx_reciprocal, so the formulas use that estimate and not the
 * exact quotient. The last tests cover denormal results and the start values and layout of the
 * fixed arrays.
 */
#include "containers/float_vector.h"

#include <xmmintrin.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "containers/cell_value.h"
#include "containers/float_modes.h"
#include "tests/containers/for_lengths.h"
#include "tests/support/float_bits.h"

namespace {

using container_tests::describe;
using container_tests::for_lengths;
using container_tests::same_float;
using sse_vector::float_vector;

template <std::size_t N>
float_vector<N> filled(float start, float step) {
    float_vector<N> v;
    // The sign alternates to mix positive and negative elements: filled<4>(0.3f, 1.7f) gives about
    // 0.3, -1.4, 3.7, -4.8.
    for (std::size_t i = 0; i < N; ++i) v[i] = start + step * static_cast<float>(i) * ((i & 1) ? -1.0f : 1.0f);
    return v;
}

// Out of the template below, so that it is compiled once for the hundreds of
// lengths and operations.
void report_mismatch(const std::string& what, std::size_t n, std::size_t i, float got, float expected) {
    ADD_FAILURE() << what << " N=" << n << " element " << i << ": " << describe(got) << ", expected "
                  << describe(expected);
}

template <std::size_t N, class Reference>
void expect_elements(const float_vector<N>& got, Reference reference, const std::string& what) {
    for (std::size_t i = 0; i < N; ++i) {
        const float expected = reference(i);
        if (!same_float(got[i], expected)) {
            report_mismatch(what, N, i, got[i], expected);
            // One report per vector is enough; with 32 lengths and many operations, a broken one
            // would otherwise flood the log.
            return;
        }
    }
}

TEST(FloatVector, OperationsMatchTheirElementDefinitions) {
    for_lengths(
        [](auto length) {
            constexpr std::size_t N = decltype(length)::value;
            const float_vector<N> x = filled<N>(0.3f, 1.7f);
            const float_vector<N> y = filled<N>(-2.1f, 0.9f);
            for (float s : {1.0f, 2.0f, 0.5f, 3.0f, 1024.0f, -7.0f}) {
                // The vector code is expected to multiply by this same estimate, so a reference of
                // y[i] / s could differ in the low bits.
                const float r = ai::approx_reciprocal(s);
                const std::string what = "s=" + std::to_string(s);
                expect_elements(sse_vector::sse_vector_add_quotient(x, y, s),
                                [&](std::size_t i) { return x[i] + y[i] * r; }, "add_quotient " + what);
                expect_elements(sse_vector::sse_vector_sub_quotient(x, y, s),
                                [&](std::size_t i) { return x[i] - y[i] * r; }, "sub_quotient " + what);
                expect_elements(sse_vector::sse_vector_quotient(y, s), [&](std::size_t i) { return y[i] * r; },
                                "quotient " + what);
            }
            expect_elements(sse_vector::sse_vector_sum(x, y), [&](std::size_t i) { return x[i] + y[i]; }, "sum");
            expect_elements(sse_vector::sse_vector_difference(x, y), [&](std::size_t i) { return x[i] - y[i]; },
                            "difference");
            float_vector<N> copy;
            expect_elements(sse_vector::sse_vector_copy(copy, y), [&](std::size_t i) { return y[i]; }, "copy");
            float_vector<N> scaled;
            sse_vector::sse_vector_scale(x, 3.0f, scaled);
            expect_elements(scaled, [&](std::size_t i) { return x[i] * 3.0f; }, "scale by s itself");
        },
        std::make_index_sequence<32>{});
}

// Any operand may also be where the result goes, and a divisor taken from
// the destination is read before anything is written.
TEST(FloatVector, ResultsMayReplaceTheirOperands) {
    for_lengths(
        [](auto length) {
            constexpr std::size_t N = decltype(length)::value;
            const float_vector<N> x0 = filled<N>(1.25f, 0.5f);
            const float_vector<N> y0 = filled<N>(-3.0f, 0.25f);
            const float r = ai::approx_reciprocal(4.0f);

            float_vector<N> x = x0;
            x = sse_vector::sse_vector_add_quotient(x, x, 4.0f);
            // x no longer holds the operand, so the reference reads the untouched copy x0; the
            // same goes for y0 below.
            expect_elements(x, [&](std::size_t i) { return x0[i] + x0[i] * r; }, "x = x + x / s");

            x = x0;
            float_vector<N> y = y0;
            y = sse_vector::sse_vector_sub_quotient(x, y, 4.0f);
            expect_elements(y, [&](std::size_t i) { return x0[i] - y0[i] * r; }, "y = x - y / s");

            x = x0;
            sse_vector::sse_vector_assign_sum(x, x, y0);
            expect_elements(x, [&](std::size_t i) { return x0[i] + y0[i]; }, "dst = a");
            y = y0;
            sse_vector::sse_vector_assign_difference(y, x0, y);
            expect_elements(y, [&](std::size_t i) { return x0[i] - y0[i]; }, "dst = b");

            x = x0;
            const std::size_t k = N - 1;
            // The call below overwrites x[k], so the reference needs the divisor in a local of its
            // own. At N = 4 it is 1.25 - 3 * 0.5 = -0.25.
            const float divisor = x0[k];
            sse_vector::sse_vector_assign_quotient(x, x, x[k]);
            const float rk = ai::approx_reciprocal(divisor);
            expect_elements(x, [&](std::size_t i) { return x0[i] * rk; }, "divisor from the destination");
        },
        std::make_index_sequence<32>{});
}

TEST(FloatVector, DivisionMultipliesByTheEstimate) {
    const float inf = std::numeric_limits<float>::infinity();
    float_vector<5> v;
    const float values[5] = {2.0f, -3.0f, 0.0f, 1.0f, -0.0f};
    for (std::size_t i = 0; i < 5; ++i) v[i] = values[i];

    // The estimate for 0 is infinite, so 2 and -3 give infinities with their own signs, while
    // either zero times infinity is NaN. Element 4 lies beyond the first four floats and so checks
    // the tail as well.
    const float_vector<5> by_zero = sse_vector::sse_vector_quotient(v, 0.0f);
    EXPECT_EQ(by_zero[0], inf);
    EXPECT_EQ(by_zero[1], -inf);
    EXPECT_TRUE(std::isnan(by_zero[2]));
    EXPECT_TRUE(std::isnan(by_zero[4]));

    const float_vector<5> by_one = sse_vector::sse_vector_add_quotient(v, v, 1.0f);
    EXPECT_NE(by_one[3], 2.0f);  // 1 + 1 * 0.99987793
    EXPECT_EQ(by_one[3], 1.0f + ai::approx_reciprocal(1.0f));
}

TEST(FloatVector, DenormalResultsAreZeroUnderTheNetworkModes) {
    const unsigned saved = _mm_getcsr();
    ASSERT_TRUE(ai::setup_sse_float_modes());
    volatile float smallest = FLT_MIN;  // keeps the compiler from folding without the modes
    volatile float two = 2.0f;
    float_vector<5> v;
    for (std::size_t i = 0; i < 5; ++i) v[i] = smallest;
    // FLT_MIN times about 0.5 falls below the smallest normal float, so flush-to-zero must turn it
    // into 0.
    const float_vector<5> half = sse_vector::sse_vector_quotient(v, two);
    // The old modes return before the checks: with denormals-are-zero still on, a denormal left in
    // half would compare equal to 0.0f and the test could not fail.
    _mm_setcsr(saved);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(half[i], 0.0f) << i;  // chunk and tail alike
}

TEST(FixedArrays, ElementsStartAsTheirTypesDefine) {
    const type_array::T_A<4, ai::cell_value> pairs;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(pairs[i].weighted_sum, 0.0f);
        EXPECT_EQ(pairs[i].weight, FLT_MIN);
    }
    // 256 / 32 is 8 bytes a cell, and the array needs no more than float alignment. A float_vector
    // is aligned to 16 even at length 1, as aligned SSE loads need.
    static_assert(sizeof(type_array::T_A<32, ai::cell_value>) == 256 && alignof(type_array::T_A<4, ai::cell_value>) == 4);
    static_assert(alignof(float_vector<1>) == 16);

    type_array::NT_W<float> a;
    EXPECT_EQ(a.value, 0.0f);
    const type_array::NT_W<float> b{2.5f};
    type_array::nt_w_assign(a, b);
    EXPECT_EQ(type_array::nt_w_multiply(a, b), 6.25f);
}

}  // namespace
