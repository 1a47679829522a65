#include "passes/echoline_windows.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pass_test_network.h"
#include "containers/approx.h"
#include "passes/ring_records.h"

namespace {

using ai::input_echoline_block;
using ai::output_echoline_block;

template <class Block>
constexpr std::size_t lanes = sizeof(std::declval<Block&>().ring.at(0)->value) / sizeof(float);

void echolines_step(output_echoline_block& b) { ai::output_echolines_step(b); }
void echolines_step(input_echoline_block& b) { ai::input_echolines_step(b); }

// The net step's part (advance, windows), then the encoders' (the record into
// the ring slot and into the head of the lines).
void run_step(output_echoline_block& b, const ai::weights_A<4>& v) {
    ai::ring_push_record16(b.ring, v, true, false);
    ai::output_echolines_step(b);
    ai::ring_push_record16(b.ring, v, false, true);
    ai::write_current_records16(b, v);
}
void run_step(input_echoline_block& b, const ai::weights_A<8>& v) {
    ai::input_cell_echo_step(b, v);
    ai::ring_push_record32(b.ring, v, false, true);
    ai::write_current_records32(b, v);
}

// The net step's advance of the ring alone, before the windows follow it.
void advance_ring(output_echoline_block& b) { ai::ring_push_record16(b.ring, ai::weights_A<4>{}, true, false); }
void advance_ring(input_echoline_block& b) { ai::ring_push_record32(b.ring, ai::weights_A<8>{}, true, false); }

// One line of a block as the table names it: the operant line (skip 1,
// delay 0) or output line k (skip 0, delay 2^(k+1) - 1).
struct line_id {
    int output_line;  // -1: the operant line
    std::int32_t delay() const { return output_line < 0 ? 0 : (2 << output_line) - 1; }
    std::int32_t skip() const { return output_line < 0 ? 1 : 0; }
    std::string name() const {
        return output_line < 0 ? "operant line" : "output line " + std::to_string(output_line);
    }
};
const line_id all_lines[] = {{-1}, {0}, {1}, {2}, {3}};

// A block run step by step as the net step and the encoders run it. Records
// of steps 1, 2, ... are kept to compute the windows' means directly.
template <class Block>
class scripted_block {
public:
    static constexpr std::size_t N = lanes<Block>;
    using record = std::array<float, N>;

    scripted_block() {
        ai::echoline_block_ctor(block);
        history.push_back(record{});  // step 0: nothing written
    }
    ~scripted_block() { ai::echoline_block_dtor(block); }
    scripted_block(const scripted_block&) = delete;
    scripted_block& operator=(const scripted_block&) = delete;

    void step(const record& v) {
        ai::weights_A<N> r;
        for (std::size_t i = 0; i < N; ++i) r[i] = v[i];
        run_step(block, r);
        history.push_back(v);
    }

    std::int32_t now() const { return static_cast<std::int32_t>(history.size()) - 1; }

    float element(const line_id& line, std::int32_t n, std::size_t lane) {
        auto& cells = block.outputcells;
        return line.output_line < 0 ? cells.operant_line.at(n)->value[lane]
                                    : cells.output_lines[line.output_line].at(n)->value[lane];
    }

    // Element n's window: records j = first .. first + 2^n - 1 steps back.
    struct window {
        float mean;
        float bound;  // the reciprocal's error on the terms, and rounding
    };
    window expected(const line_id& line, std::int32_t n, std::size_t lane) const {
        const std::int32_t length = 1 << n;
        const std::int32_t first = line.delay() + line.skip() + length - (1 << line.skip());
        double sum = 0.0;
        double magnitude = 0.0;
        for (std::int32_t j = first; j < first + length; ++j) {
            const std::int32_t t = now() - j;
            const float h = t >= 1 ? history[t][lane] : 0.0f;
            sum += h;
            magnitude += std::fabs(h);
        }
        return {static_cast<float>(sum / length), static_cast<float>(magnitude / length * 0x1p-11 + 1e-5)};
    }

    Block block{};
    std::vector<record> history;
};

template <class Block>
void expect_every_window(scripted_block<Block>& s, std::int32_t operant_elements = 4) {
    for (const line_id& line : all_lines) {
        const std::int32_t elements = line.output_line < 0 ? operant_elements : 4;
        for (std::int32_t n = line.skip(); n < elements; ++n) {
            for (std::size_t lane = 0; lane < scripted_block<Block>::N; ++lane) {
                const auto want = s.expected(line, n, lane);
                ASSERT_NEAR(s.element(line, n, lane), want.mean, want.bound)
                    << line.name() << ", element " << n << ", lane " << lane << ", step " << s.now();
            }
        }
    }
}

template <class Block>
class EcholineWindows : public ::testing::Test {};
using block_kinds = ::testing::Types<output_echoline_block, input_echoline_block>;
TYPED_TEST_SUITE(EcholineWindows, block_kinds);

TYPED_TEST(EcholineWindows, AConstantRecordFillsEachWindowInEqualIncrements) {
    scripted_block<TypeParam> s;
    typename scripted_block<TypeParam>::record v{};
    v.fill(0.75f);
    v[1] = 0.0f;
    // Element n of a line with delay d is full from step d + 2^(n+1) - 1 on.
    struct full_from {
        line_id line;
        std::int32_t element;
        std::int32_t step;
    };
    const full_from table[] = {{{-1}, 1, 3},  {{-1}, 2, 7},  {{-1}, 3, 15}, {{0}, 0, 2},
                               {{1}, 0, 4},   {{1}, 2, 10},  {{2}, 1, 10},  {{3}, 3, 30}};
    for (std::int32_t step = 1; step <= 40; ++step) {
        s.step(v);
        expect_every_window(s);
        for (const full_from& row : table) {
            const float got = s.element(row.line, row.element, 0);
            const std::int32_t before_full = row.step - step;  // steps still missing
            const float want = before_full <= 0 ? 0.75f
                                                : 0.75f * std::max(0, (1 << row.element) - before_full) /
                                                      static_cast<float>(1 << row.element);
            EXPECT_NEAR(got, want, 0.75f * 0x1p-11) << row.line.name() << ", element " << row.element << ", step "
                                                    << step;
            EXPECT_EQ(s.element(row.line, row.element, 1), 0.0f);
        }
    }
}

TYPED_TEST(EcholineWindows, ASpikeMovesThroughTheWindowsAndLeavesThem) {
    scripted_block<TypeParam> s;
    typename scripted_block<TypeParam>::record zero{};
    typename scripted_block<TypeParam>::record spike{};
    spike[0] = 2.0f;
    spike[s.N - 1] = -1.0f;
    const std::int32_t t = 5;
    // (line, element, first and last step after t showing spike / 2^element)
    struct shows {
        line_id line;
        std::int32_t element;
        std::int32_t from, to;
    };
    const shows table[] = {{{-1}, 0, 0, 0}, {{-1}, 1, 1, 2},  {{-1}, 2, 3, 6},   {{-1}, 3, 7, 14},
                           {{0}, 0, 1, 1},  {{1}, 0, 3, 3},   {{1}, 3, 10, 17},  {{3}, 0, 15, 15},
                           {{3}, 3, 22, 29}};
    for (std::int32_t step = 1; step <= 45; ++step) {
        s.step(step == t ? spike : zero);
        expect_every_window(s);
        for (const shows& row : table) {
            const bool inside = step - t >= row.from && step - t <= row.to;
            const float want = inside ? 2.0f / static_cast<float>(1 << row.element) : 0.0f;
            EXPECT_NEAR(s.element(row.line, row.element, 0), want, 0x1p-10)
                << row.line.name() << ", element " << row.element << ", step " << step;
        }
    }
    // Each record entered and left through the same product: nothing is left.
    for (const line_id& line : all_lines) {
        for (std::int32_t n = 0; n < 4; ++n) EXPECT_EQ(s.element(line, n, 0), 0.0f) << line.name() << " " << n;
    }
}

TYPED_TEST(EcholineWindows, ARandomScriptKeepsTheMeansOfTheTableAlsoOnALongerLine) {
    scripted_block<TypeParam> s;
    s.block.outputcells.operant_line.resize(5);  // element 4 covers 15 .. 30 steps back
    std::mt19937 random(15);
    std::uniform_real_distribution<float> draw(-1.0f, 1.0f);
    for (std::int32_t step = 1; step <= 120; ++step) {
        typename scripted_block<TypeParam>::record v{};
        for (float& lane : v) lane = random() % 3 == 0 ? 0.0f : draw(random);
        s.step(v);
        expect_every_window(s, 5);
    }
}

TYPED_TEST(EcholineWindows, ShortLinesAndAnEmptyRing) {
    scripted_block<TypeParam> s;
    auto& cells = s.block.outputcells;
    cells.operant_line.resize(1, true, false);
    cells.output_lines[1].resize(1, true, false);
    typename scripted_block<TypeParam>::record v{};
    for (std::int32_t step = 1; step <= 12; ++step) {
        v[0] = static_cast<float>(step);
        s.step(v);
        // Delayed line 1 keeps R[p - 3] alone.
        EXPECT_NEAR(cells.output_lines[1].at(0)->value[0], step > 3 ? static_cast<float>(step - 3) : 0.0f,
                    step * 0x1p-11);
    }

    const auto head = *cells.operant_line.at(0);
    ai::echoline_window_update(cells.operant_line, s.block.ring, 0, true);
    for (std::size_t i = 0; i < s.N; ++i) EXPECT_EQ(cells.operant_line.at(0)->value[i], head.value[i]);

    const auto before = *cells.output_lines[0].at(2);
    s.block.ring.clear();
    ai::echoline_window_update(cells.output_lines[0], s.block.ring, 1, false);
    echolines_step(s.block);
    for (std::size_t i = 0; i < s.N; ++i) EXPECT_EQ(cells.output_lines[0].at(2)->value[i], before.value[i]);
}

// One update of output line 0 (delay 1), bit for bit: element n gains the
// record that enters its window and loses the one that leaves it, each
// times the approximate reciprocal r of 2^n, the sum formed first:
// (L + R[c]·r) − R[o]·r. Dividing exactly by 2^n gives other bits.
TYPED_TEST(EcholineWindows, AnUpdateAddsAndSubtractsThroughTheApproximateReciprocal) {
    scripted_block<TypeParam> s;
    typename scripted_block<TypeParam>::record v{};
    constexpr std::int32_t steps_before = 20;
    for (std::int32_t step = 1; step <= steps_before; ++step) {
        for (std::size_t i = 0; i < s.N; ++i) v[i] = 0.3f * static_cast<float>(step) + 0.1f * static_cast<float>(i);
        s.step(v);
    }
    const line_id line{0};
    const std::int32_t now = steps_before + 1;  // the step whose update this is
    advance_ring(s.block);
    std::vector<std::array<float, scripted_block<TypeParam>::N>> before;
    for (std::int32_t n = 0; n < 4; ++n) {
        before.emplace_back();
        for (std::size_t i = 0; i < s.N; ++i) before.back()[i] = s.element(line, n, i);
    }
    ai::echoline_window_update(s.block.outputcells.output_lines[0], s.block.ring, line.delay(), false);
    for (std::int32_t n = 0; n < 4; ++n) {
        const float r = ai::approx_reciprocal(static_cast<float>(1 << n));
        // Element n's window holds the records 2^n to 2^(n+1) - 1 steps back.
        const auto& entering = s.history[static_cast<std::size_t>(now - (1 << n))];
        const auto& leaving = s.history[static_cast<std::size_t>(now - (2 << n))];
        for (std::size_t i = 0; i < s.N; ++i) {
            const float want = (before[n][i] + entering[i] * r) - leaving[i] * r;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(s.element(line, n, i)), std::bit_cast<std::uint32_t>(want))
                << "element " << n << ", lane " << i << ": " << s.element(line, n, i) << " instead of " << want;
        }
    }
}

// Lengths and positions that only a damaged or foreign file can hold.
TYPED_TEST(EcholineWindows, LoadedPositionsAndLengthsStayInsideTheRing) {
    scripted_block<TypeParam> s;
    auto& cells = s.block.outputcells;
    auto& ring = s.block.ring;
    typename scripted_block<TypeParam>::record v{};
    v.fill(1.0f);
    for (std::int32_t step = 1; step <= 8; ++step) s.step(v);

    cells.output_lines[2].resize(40);
    ring.resize(5, true, false);  // windows wrap around five records
    for (const std::int32_t position : {INT_MIN, -7, 4, 1000, INT_MAX}) {
        ring.position = position;
        echolines_step(s.block);
        EXPECT_EQ(ring.position, position);
    }
    for (std::int32_t n = 0; n < 40; ++n) {
        for (std::size_t i = 0; i < s.N; ++i) {
            const float x = cells.output_lines[2].at(n)->value[i];
            EXPECT_TRUE(std::isfinite(x)) << "element " << n;
            if (n > 30) {
                EXPECT_EQ(x, 0.0f) << "element " << n << " has no window";
            }
        }
    }
    // Records that differ: element 30, of the last window there is, moves.
    for (std::int32_t k = 0; k < 5; ++k) {
        for (std::size_t i = 0; i < s.N; ++i) ai::ring_record(ring, k)[i] = static_cast<float>(k + 1);
    }
    ring.position = 4;
    echolines_step(s.block);
    EXPECT_NE(cells.output_lines[2].at(30)->value[0], 0.0f);
    EXPECT_EQ(cells.output_lines[2].at(31)->value[0], 0.0f);
}

}  // namespace
