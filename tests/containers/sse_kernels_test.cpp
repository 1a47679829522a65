/*
 * Compares the SSE vector kernels with plain element loops over many lengths and index ranges.
 * Each test hands check_binary a kernel and a one-element reference as captureless lambdas.
 * check_binary runs both on the arrays from data_sets() under the two float modes that KernelModes
 * sets, then lets expect_same compare the whole array, including elements the kernel must not
 * touch. A few direct tests add small cases with known numbers for aliasing, alignment and lane
 * order.
 */
#include "containers/sse_kernels.h"

#include <xmmintrin.h>

#include <cfloat>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/containers/for_lengths.h"
#include "tests/support/float_bits.h"

namespace {

using container_tests::describe;
using container_tests::for_lengths;
using container_tests::from_bits;
using container_tests::same_float;

constexpr std::size_t k_room = 40;  // vectors of up to 32 floats, then untouched room
const float k_untouched = from_bits(0x7F8DEAD1u);  // a NaN pattern no kernel produces

// The 16-byte alignment lets kernels use packed aligned loads and stores on whole chunks, also
// when one of these arrays serves as the output.
struct operands {
    alignas(16) float a[k_room];
    alignas(16) float b[k_room];
};

// Ordinary values, IEEE specials, values near the denormal range (flushed
// or not by the float modes), and sums that overflow.
std::vector<operands> data_sets() {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float specials[] = {0.0f, -0.0f, inf, -inf, nan, FLT_MIN, -FLT_MIN, from_bits(3), FLT_MAX, -1.5f, 1e-30f};
    std::vector<operands> sets(4);
    // A fixed start state gives the same data on every run, so a failing element can be
    // reproduced.
    std::uint32_t state = 99;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state;
    };
    for (std::size_t i = 0; i < k_room; ++i) {
        // The raw 32-bit values are scaled to about -215 to 215 for a and -64 to 64 for b, where
        // sums and products round but do not overflow.
        sets[0].a[i] = static_cast<float>(static_cast<std::int32_t>(next())) * 1e-7f;
        sets[0].b[i] = static_cast<float>(static_cast<std::int32_t>(next())) * 3e-8f;
        sets[1].a[i] = specials[next() % std::size(specials)];
        sets[1].b[i] = specials[next() % std::size(specials)];
        // These bit patterns run from FLT_MIN to just under four times FLT_MIN. The factor 0.75
        // takes some of b below FLT_MIN, and differences of such values can be denormal too, so
        // the flush modes change results here.
        sets[2].a[i] = from_bits(0x00800000u + (next() & 0x00FFFFFFu)) * ((i & 1) ? -1.0f : 1.0f);
        sets[2].b[i] = from_bits(0x00800000u + (next() & 0x00FFFFFFu)) * 0.75f;
        // The sign of a flips every two elements, so each group of four has lanes that overflow
        // next to lanes that do not: 0.75 + 0.5 exceeds FLT_MAX in the sum, and -0.75 - 0.5 does
        // so in the difference.
        sets[3].a[i] = FLT_MAX * 0.75f * ((i & 2) ? -1.0f : 1.0f);
        sets[3].b[i] = FLT_MAX * 0.5f;
    }
    return sets;
}

// MXCSR without and with flush-to-zero and denormals-are-zero.
class KernelModes {
public:
    // Saves the caller's control register, and the destructor puts it back. Between calls of
    // each() the last mode stays in force, so the object has to live as long as the checks that
    // use it.
    KernelModes() : saved(_mm_getcsr()) {}
    ~KernelModes() { _mm_setcsr(saved); }
    template <class F>
    void each(F f) {
        for (unsigned modes : {0x0000u, 0x8040u}) {
            // Only the two flush bits are replaced; rounding and exception masks keep the caller's
            // settings.
            _mm_setcsr((saved & ~0x8040u) | modes);
            f(modes);
        }
    }

private:
    unsigned saved;
};

// Goes over the full k_room elements, so a write past the vector is caught as well. It uses
// same_float because with == a NaN, such as the untouched pattern, would differ from itself. It
// stops at the first mismatch to keep the output to one message per vector.
void expect_same(const float* got, const float* expected, const std::string& what) {
    for (std::size_t i = 0; i < k_room; ++i) {
        if (!same_float(got[i], expected[i])) {
            ADD_FAILURE() << what << ": element " << i << " is " << describe(got[i]) << ", expected "
                          << describe(expected[i]);
            return;
        }
    }
}

using kernel_fn = void (*)(const float* a, const float* b, float* out);
using reference_fn = float (*)(std::size_t i, const float* a, const float* b);

// Runs kernel(a, b, out) on every data set in both float modes: with a
// separate out, and (when allowed) with out being a or b. Elements [begin,
// end) must equal reference(i, a, b), computed by the plain element loop;
// every other element must stay as it was. (Function pointers, so that the
// checking is compiled once for the hundreds of kernels.)
void check_binary(const std::string& name, std::size_t begin, std::size_t end, bool alias_b, kernel_fn kernel,
                  reference_fn reference) {
    KernelModes modes;
    // The data sets are built once, before the first mode switch, so their denormals are not
    // flushed by the modes under test.
    for (const operands& data : data_sets()) {
        modes.each([&](unsigned mode) {
            const std::string what = name + " mode " + std::to_string(mode);
            alignas(16) float expected[k_room];
            alignas(16) float out[k_room];
            std::fill(std::begin(expected), std::end(expected), k_untouched);
            // The reference runs inside the same float mode as the kernel, so both flush denormals
            // alike.
            for (std::size_t i = begin; i < end; ++i) expected[i] = reference(i, data.a, data.b);

            std::fill(std::begin(out), std::end(out), k_untouched);
            kernel(data.a, data.b, out);
            expect_same(out, expected, what);

            operands in_place = data;
            kernel(in_place.a, in_place.b, in_place.a);
            // In place, the elements outside [begin, end) hold the old values of a instead of the
            // untouched pattern. The expected elements inside the range still come from the
            // original data and remain valid.
            std::copy(data.a, data.a + begin, expected);
            std::copy(data.a + end, data.a + k_room, expected + end);
            expect_same(in_place.a, expected, what + " out = a");

            // Kernels whose second operand is a scale factor or a set of lanes pass false, since
            // that operand is not a vector matched element by element with the output. The return
            // leaves only this mode's lambda; the next mode still runs.
            if (!alias_b) return;
            // A fresh copy is needed because the run before overwrote a.
            in_place = data;
            kernel(in_place.a, in_place.b, in_place.b);
            std::copy(data.b, data.b + begin, expected);
            std::copy(data.b + end, data.b + k_room, expected + end);
            expect_same(in_place.b, expected, what + " out = b");
        });
    }
}

TEST(SseKernels, WholeVectorsMatchTheElementLoop) {
    for_lengths(
        [](auto length) {
            constexpr std::size_t N = decltype(length)::value;
            const std::string n = " N=" + std::to_string(N);
            check_binary(
                "add" + n, 0, N, true, [](const float* a, const float* b, float* out) { sse_vector::sse_vector_add<N>(a, b, out); },
                [](std::size_t i, const float* a, const float* b) { return a[i] + b[i]; });
            check_binary(
                "sub" + n, 0, N, true, [](const float* a, const float* b, float* out) { sse_vector::sse_vector_sub<N>(a, b, out); },
                [](std::size_t i, const float* a, const float* b) { return a[i] - b[i]; });
            // The factor is read from b + 5, an address off the 16-byte boundary, so the kernel
            // must load it as a single float.
            check_binary(
                "scale" + n, 0, N, false,
                [](const float* a, const float* b, float* out) { sse_vector::sse_vector_scale<N>(a, b + 5, out); },
                [](std::size_t i, const float* a, const float* b) { return a[i] * b[5]; });
        },
        std::make_index_sequence<32>{});
}

TEST(SseKernels, ScaleInPlaceByItsOwnElementUsesTheValueBeforeTheCall) {
    for_lengths(
        [](auto length) {
            constexpr std::size_t N = decltype(length)::value;
            for (std::size_t k = 0; k < N; ++k) {
                alignas(16) float v[N];
                for (std::size_t i = 0; i < N; ++i) v[i] = static_cast<float>(i) + 1.5f;
                const float s = v[k];
                // The factor lies inside the output. With N=8 and k=0 it is 1.5, and v[0] becomes
                // 2.25; a kernel that read the factor again for the second chunk would turn v[4] =
                // 5.5 into 12.375 instead of 8.25.
                sse_vector::sse_vector_scale<N>(v, &v[k], v);
                for (std::size_t i = 0; i < N; ++i) {
                    ASSERT_EQ(v[i], (static_cast<float>(i) + 1.5f) * s) << "N=" << N << " k=" << k << " i=" << i;
                }
            }
        },
        std::make_index_sequence<32>{});
}

// Members below four elements use scalar operations only, so their operands
// need no 16-byte boundary (a packed aligned load would fault here).
TEST(SseKernels, ShortVectorsNeedOnlyFloatAlignment) {
    alignas(16) float storage[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Offsets 1, 5 and 9 each lie one float past a 16-byte boundary. Three elements from storage +
    // 9 end exactly at the array's last float.
    float* a = storage + 1;
    float* b = storage + 5;
    float* out = storage + 9;
    sse_vector::sse_vector_add<3>(a, b, out);
    EXPECT_EQ(out[0], 8.0f);
    EXPECT_EQ(out[2], 12.0f);
    sse_vector::sse_vector_sub<2>(b, a, out);
    EXPECT_EQ(out[1], 4.0f);
    sse_vector::sse_vector_scale<3>(a, b, out);
    EXPECT_EQ(out[2], 24.0f);
    // The scale before this left 2 * 6 = 12 in out[0], so the 8 can only come from this call.
    sse_vector::scalar_add(a, b, out);
    EXPECT_EQ(out[0], 8.0f);
}

// Below four elements the whole vector is multiplied by m[0]; from four on, element i uses m[i %
// 4].
template <std::size_t N>
void check_mul_lanes() {
    check_binary(
        "mul_lanes N=" + std::to_string(N), 0, N, false,
        [](const float* a, const float* m, float* out) { sse_vector::sse_vector_mul_lanes<N>(a, m, out); },
        [](std::size_t i, const float* a, const float* m) { return a[i] * m[N < 4 ? 0 : i % 4]; });
}

TEST(SseKernels, MulLanesUsesLaneIModFourOrLaneZeroBelowFour) {
    check_mul_lanes<1>();
    check_mul_lanes<2>();
    check_mul_lanes<3>();
    // From four elements on, only whole chunks are checked: lengths 4, 8 and so on up to 32.
    for_lengths([](auto chunks) { check_mul_lanes<4 * decltype(chunks)::value>(); }, std::make_index_sequence<8>{});

    alignas(16) float a[4] = {1, 2, 3, 4};
    alignas(16) const float m[4] = {2, 3, 4, 5};
    alignas(16) float out[4];
    sse_vector::sse_vector_mul4(a, m, out);
    EXPECT_EQ(out[3], 20.0f);

    // With four equal lanes the lane product must match scaling by s[0] bit for bit, which memcmp
    // checks without any tolerance.
    alignas(16) float s[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    alignas(16) float by_lanes[8];
    alignas(16) float by_scale[8];
    alignas(16) float v[8] = {1, -2, 3, -4, 5, -6, 7, -8};
    sse_vector::sse_vector_mul_lanes<8>(v, s, by_lanes);
    sse_vector::sse_vector_scale<8>(v, s, by_scale);
    EXPECT_EQ(std::memcmp(by_lanes, by_scale, sizeof by_lanes), 0);
}

// The lane is chosen by the element's index in the full vector, not by its distance from B, and
// the end E decides whether lane 0 serves the whole range. So [1, 3) multiplies both of its
// elements by m[0].
template <std::size_t B, std::size_t E>
void check_range() {
    const std::string range = " [" + std::to_string(B) + ", " + std::to_string(E) + ")";
    check_binary(
        "add" + range, B, E, true,
        [](const float* a, const float* b, float* out) { sse_vector::sse_vector_add_range<B, E>(a, b, out); },
        [](std::size_t i, const float* a, const float* b) { return a[i] + b[i]; });
    check_binary(
        "sub" + range, B, E, true,
        [](const float* a, const float* b, float* out) { sse_vector::sse_vector_sub_range<B, E>(a, b, out); },
        [](std::size_t i, const float* a, const float* b) { return a[i] - b[i]; });
    check_binary(
        "mul_lanes" + range, B, E, false,
        [](const float* a, const float* m, float* out) { sse_vector::sse_vector_mul_lanes_range<B, E>(a, m, out); },
        [](std::size_t i, const float* a, const float* m) { return a[i] * m[E <= 3 ? 0 : i % 4]; });
}

TEST(SseKernels, RangesTouchOnlyTheirElements) {
    check_range<0, 1>();
    check_range<1, 2>();
    check_range<1, 3>();
    check_range<2, 3>();
    // An empty range must write nothing: the output keeps its pattern and the in-place operand its
    // old values.
    check_range<2, 2>();
    for_lengths(
        [](auto end_chunk) {
            // for_lengths counts from 1, so taking 1 off makes the ends, and the begins below, run
            // over 0, 4, up to 32.
            constexpr std::size_t E = 4 * (decltype(end_chunk)::value - 1);
            for_lengths(
                [](auto begin_chunk) {
                    constexpr std::size_t B = 4 * (decltype(begin_chunk)::value - 1);
                    // if constexpr keeps kernels with B > E from being instantiated at all; B == E
                    // stays in as a further empty range.
                    if constexpr (B <= E) check_range<B, E>();
                },
                std::make_index_sequence<9>{});
        },
        std::make_index_sequence<9>{});
}

TEST(SseKernels, SubtractsChunksAsFourLaneValues) {
    alignas(16) float out[4];
    // _mm_setr_ps puts its first argument in lane 0, so lane 0 is 1 - 4 = -3 and lane 3 is 4 - 1 =
    // 3. Swapped operands or reversed lanes would flip both signs.
    _mm_store_ps(out, sse_vector::sse_vector_sub4(_mm_setr_ps(1, 2, 3, 4), _mm_setr_ps(4, 3, 2, 1)));
    EXPECT_EQ(out[0], -3.0f);
    EXPECT_EQ(out[3], 3.0f);
}

}  // namespace
