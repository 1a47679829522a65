// The per-cell work of the net step: the clean rule, the delay-line sums
// against a brute-force sum, delay lines longer than their ring, and what
// the input, output and pipeline-13 steps change.
#include <cfloat>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "net/output_element.h"
#include "passes/cell_steps.h"
#include "passes/classifier_claims.h"
#include "tests/passes/owned_list.h"
#include "tests/support/float_bits.h"

namespace {

using ai::cell_value;
using container_tests::describe;
using container_tests::nan;
using container_tests::same_pair;
using pass_tests::owned_list;

// The threshold lies between 0.0003 and 0.0004 for weights and between 0.0003 and 0.0005 for sums,
// and both go by magnitude, so signs don't matter. The weight is decided first: {0.5, 0.0003}
// loses its sum as well and becomes the empty pair {0, FLT_MIN}, while {0.0003, 0.0004} keeps its
// weight and loses only the sum. A NaN sum has to pass through rather than count as small.
TEST(CleanRule, SmallWeightsEmptyThePairSmallSumsBecomeZero) {
    struct row {
        cell_value in;
        cell_value out;
    };
    const row rows[] = {
        {{0.5f, 0.0003f}, {0.0f, FLT_MIN}},
        {{0.5f, -0.0003f}, {0.0f, FLT_MIN}},
        {{0.0003f, 1.0f}, {0.0f, 1.0f}},
        {{-0.0003f, 1.0f}, {0.0f, 1.0f}},
        {{-0.0f, 1.0f}, {0.0f, 1.0f}},
        {{-0.0005f, 1.0f}, {-0.0005f, 1.0f}},
        {{0.0003f, 0.0004f}, {0.0f, 0.0004f}},
        {{nan, 1.0f}, {nan, 1.0f}},
    };
    for (const row& r : rows) {
        const cell_value got = ai::clean_pair(r.in);
        EXPECT_TRUE(same_pair(got, r.out)) << describe(r.in) << " gave " << describe(got);
    }
}

// Delay element k holds the sum of the last 2^k pushed pairs. Pairs are
// multiples of 1/64 with weights 1 and 2, or empty, so every sum is exact
// and the running sums must equal the plain sums bit for bit.
TEST(DelayLineDifferences, RunningSumsEqualPlainSumsOverTheLastPushes) {
    // The seed fixes the generator's output, but the standard leaves the algorithm of
    // uniform_int_distribution to the library, so the drawn pairs can differ between standard
    // libraries.
    std::mt19937 random(20260513);
    // Sums lie between -2 and 2 in steps of 1/64. The smallest nonzero one, about 0.0156, is well
    // above the clean rule's threshold, so cleaning never swallows a real sum and leaves the
    // running total off.
    std::uniform_int_distribution<int> numerator(-128, 128);
    std::uniform_int_distribution<int> kind(0, 9);
    for (int sequence = 0; sequence < 20; ++sequence) {
        SCOPED_TRACE(sequence);
        ai::operants_delay_echoline_class<pipelines::CS<13, 6>> block;
        ai::delay_block_ctor<13>(block);
        // The widest window, 32, takes out the record 32 pushes back, which a ring of 33 still
        // holds beside the newest one.
        block.delay_lines.grow_to(6);  // windows 1 to 32 over a ring of 33
        // These 33 entries also keep the window start below from going under zero: after the first
        // push there are 34, and element 5 starts at 34 - 32 = 2.
        std::vector<cell_value> pushed(33, cell_value{});  // what the fresh ring holds
        // 120 pushes take the ring of 33 round more than three times, so the removed records also
        // come from across the wrap.
        for (int step = 0; step < 120; ++step) {
            const int k = kind(random);
            // Kinds 0 and 1 push an empty pair, 2 to 5 a weight of 1, and 6 to 9 a weight of 2.
            const cell_value d = k < 2 ? cell_value{} : cell_value{numerator(random) / 64.0f, k < 6 ? 1.0f : 2.0f};
            pushed.push_back(d);
            // The push has to come before the differences, which add the record at the ring's
            // current position and remove an older one.
            ai::ring_push_value_pair<13>(block.ring, d);
            ai::delay_line_differences<13>(block.delay_lines, block.ring);
            for (std::int32_t e = 0; e < 6; ++e) {
                cell_value sum{0.0f, 0.0f};
                for (std::size_t i = pushed.size() - (std::size_t{1} << e); i < pushed.size(); ++i) {
                    sum = {sum.weighted_sum + pushed[i].weighted_sum, sum.weight + pushed[i].weight};
                }
                // The plain sum needs the same cleaning as the cells: 32 empty pairs add up to a
                // weight of 32 * FLT_MIN, which the rule turns back into FLT_MIN.
                const cell_value expected = ai::clean_pair(sum);
                const cell_value& got = block.delay_lines.at(e)->cell_11.value;
                ASSERT_TRUE(same_pair(got, expected))
                    << "step " << step << " element " << e << ": " << describe(got) << " != " << describe(expected);
            }
        }
        ai::delay_block_dtor<13>(block);
    }
}

TEST(DelayLineDifferences, FirstStepAfterConstruction) {
    ai::operants_delay_echoline_class<pipelines::CS<1, 6>> block;
    ai::delay_block_ctor<1>(block);
    // Records are addressed by position in the ring, not by age. The first push lands on 0, so
    // element 0 looks back 1 to record 32 and element 3 looks back 8 to record 25.
    ai::ring_record(block.ring, 32) = {0.25f, 2.0f};  // the record element 0 removes
    ai::ring_record(block.ring, 25) = {0.125f, 4.0f};  // the one element 3 removes
    ai::ring_push_value_pair<1>(block.ring, {0.5f, 1.0f});
    EXPECT_EQ(block.ring.position, 0);
    ai::delay_line_differences<1>(block.delay_lines, block.ring);
    // 0.5 - 0.25 and 1 - 2: the negative weight stays, since cleaning looks at its magnitude.
    EXPECT_TRUE(same_pair(block.delay_lines.at(0)->cell_11.value, {0.25f, -1.0f}));
    // Element 1 looks back 2, to record 31, which is still empty, so only the push shows.
    EXPECT_TRUE(same_pair(block.delay_lines.at(1)->cell_11.value, {0.5f, 1.0f}));
    EXPECT_TRUE(same_pair(block.delay_lines.at(3)->cell_11.value, {0.375f, -3.0f}));
    ai::delay_block_dtor<1>(block);
}

// Offsets are 2^k modulo the ring's length: on a ring of 32 records every
// element from k = 5 on adds and removes the same record, and 40 elements
// (2^39 fits no 32-bit offset) are served without overflow.
TEST(DelayLineDifferences, LinesLongerThanTheRing) {
    ai::operants_delay_echoline_class<pipelines::CS<13, 6>> block;
    ai::delay_block_ctor<13>(block);
    block.ring.resize(32, true, true);
    block.delay_lines.grow_to(40);
    // 1.5 and 3 are exact in binary, so adding and removing {0.5, 1} must give back the same bits.
    for (std::int32_t e = 0; e < 40; ++e) block.delay_lines.at(e)->cell_11.value = {1.5f, 3.0f};
    ai::ring_push_value_pair<13>(block.ring, {0.5f, 1.0f});
    ai::delay_line_differences<13>(block.delay_lines, block.ring);
    for (std::int32_t e = 5; e < 40; ++e) {
        EXPECT_TRUE(same_pair(block.delay_lines.at(e)->cell_11.value, {1.5f, 3.0f})) << e;
    }
    // Element 0 gains the change and loses record 31, which is empty.
    EXPECT_TRUE(same_pair(block.delay_lines.at(0)->cell_11.value, {2.0f, 4.0f}));
    ai::delay_block_dtor<13>(block);
}

TEST(DelayLineDifferences, EmptyLineOrRingChangesNothing) {
    ai::operants_delay_echoline_class<pipelines::CS<13, 6>> block;
    ai::delay_block_ctor<13>(block);
    block.delay_lines.at(0)->cell_11.value = {1.0f, 1.0f};
    block.ring.clear();
    // An empty ring has no length to reduce the offsets by, so the call must return before it
    // takes a modulo by zero.
    ai::delay_line_differences<13>(block.delay_lines, block.ring);
    EXPECT_TRUE(same_pair(block.delay_lines.at(0)->cell_11.value, {1.0f, 1.0f}));
    owned_list<ai::operants_echoline_outputcell_a<pipelines::CS<13, 9>>> no_elements;
    // The ring gets its records back so that the empty line alone is tested; returning normally is
    // the whole check.
    block.ring.resize(33);
    ai::delay_line_differences<13>(no_elements, block.ring);
    ai::delay_block_dtor<13>(block);
}

// Delay element k of a line, 18 to a segment; null for a line without
// segments and for an index outside the line.
TEST(DelayElementAt, ThePositionInTheLineOrNull) {
    owned_list<ai::operants_echoline_outputcell_a<pipelines::CS<13, 9>>> none;
    owned_list<ai::operants_echoline_outputcell_a<pipelines::CS<13, 9>>> forty;
    forty.grow_to(40);
    struct row {
        const char* what;
        ai::delay_element<13>* got;
        ai::delay_element<13>* expected;
    };
    // Addresses are compared, not contents. With 18 to a segment, index 39 is 2 * 18 + 3, slot 3
    // of the third and last segment.
    const row rows[] = {
        {"no segments, index 0", ai::delay_element_at(none, 0), nullptr},
        {"no segments, index 3", ai::delay_element_at(none, 3), nullptr},
        {"first of forty", ai::delay_element_at(forty, 0), forty.first->slot(0)},
        {"the last of the first segment", ai::delay_element_at(forty, 17), forty.first->slot(17)},
        {"the first of the second segment", ai::delay_element_at(forty, 18), forty.first->next->slot(0)},
        {"the last of forty", ai::delay_element_at(forty, 39), forty.last->slot(3)},
        {"past the last", ai::delay_element_at(forty, 40), nullptr},
        {"a negative index", ai::delay_element_at(forty, -1), nullptr},
    };
    for (const row& r : rows) EXPECT_EQ(r.got, r.expected) << r.what;
}

class CellSteps : public ::testing::Test {
protected:
    // Runs after each test whatever its outcome, so the test bodies leave their elements in the
    // lists.
    ~CellSteps() override {
        inputs.clear();
        outputs.clear();
        pipeline13.clear();
    }
    linked_list::segmented_linked_list_customsize<ai::input_element> inputs;
    linked_list::segmented_linked_list_customsize<ai::output_element> outputs;
    linked_list::segmented_linked_list_customsize<ai::pipeline13_element> pipeline13;
};

TEST_F(CellSteps, InputStepEncodesAndRecordsTheChange) {
    struct row {
        const char* name;
        cell_value value, previous, change;
        std::size_t lane;
    };
    // When one side is absent the change is the other side's pair, negated if only the previous
    // value is there: {0.5, 2} gives {-0.5, 2}. An absent value lights lane 0, just as a value of
    // 0 does.
    const row rows[] = {
        {"switched on", {1.0f, 1.0f}, {0.25f, 1.0f}, {0.75f, 1.0f}, 7},
        {"absent this step", {0.0f, FLT_MIN}, {0.5f, 2.0f}, {-0.5f, 2.0f}, 0},
        {"absent before", {0.0f, 1.0f}, {0.0f, FLT_MIN}, {0.0f, 1.0f}, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new element for each row, so its rings are untouched and the first push lands on
        // position 0.
        ai::input_element& e = *inputs.emplace_back();
        e.input_cell.value = r.value;
        e.input_cell.previous_value = r.previous;
        ai::input_cell_step(e);
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(e.input_cell.classifier.activation[i], i == r.lane ? 1.0f : 0.0f) << i;
        }
        EXPECT_EQ(e.input_cell.classifier.echolines.ring.position, 0);
        EXPECT_EQ(e.delay_block.ring.position, 0);
        EXPECT_TRUE(same_pair(ai::ring_record(e.delay_block.ring, 0), r.change));
        // After one push onto an empty ring, the windows of 1, 2, 4 and 8 all hold just that
        // change.
        for (std::int32_t k = 0; k < 4; ++k) {
            EXPECT_TRUE(same_pair(e.delay_block.delay_lines.at(k)->cell_11.value, ai::clean_pair(r.change))) << k;
        }
        // The step only reads the two values; it does not move the current one into the previous
        // one.
        EXPECT_TRUE(same_pair(e.input_cell.value, r.value));
        EXPECT_TRUE(same_pair(e.input_cell.previous_value, r.previous));
    }
}

TEST_F(CellSteps, OutputStepMovesTheRingWithoutWriting) {
    ai::output_element& e = *outputs.emplace_back();
    auto& ring = e.classifier.echolines.ring;
    // Each record is marked with its own index in lane 0, the lane that is active below. A step
    // that stored the activation would leave 1 in record 5, for instance, instead of 5.
    for (std::int32_t i = 0; i < 33; ++i) ai::ring_record(ring, i)[0] = static_cast<float>(i);
    e.classifier.activation[0] = 1.0f;
    // The first step reaches position 0 and 33 more go once round, so every record has been the
    // current one.
    for (std::int32_t step = 0; step < 34; ++step) ai::output_cell_step(e.classifier.echolines, e.classifier.activation);
    EXPECT_EQ(ring.position, 0);
    for (std::int32_t i = 0; i < 33; ++i) EXPECT_EQ(ai::ring_record(ring, i)[0], static_cast<float>(i)) << i;
}

TEST_F(CellSteps, Pipeline13StepPushesTheReferenceChangeEachCall) {
    ai::pipeline13_element& e = *pipeline13.emplace_back();
    e.reference_cell.value = {0.75f, 1.0f};
    e.reference_cell.previous_value = {0.25f, 1.0f};
    ai::pipeline13_cell_step(e);
    // The step leaves the previous value alone, so the second call finds the same change, 0.75 -
    // 0.25, and pushes it again.
    ai::pipeline13_cell_step(e);
    EXPECT_EQ(e.delay_block.ring.position, 1);
    EXPECT_TRUE(same_pair(ai::ring_record(e.delay_block.ring, 0), {0.5f, 1.0f}));
    EXPECT_TRUE(same_pair(ai::ring_record(e.delay_block.ring, 1), {0.5f, 1.0f}));
    EXPECT_TRUE(same_pair(e.delay_block.delay_lines.at(0)->cell_11.value, {0.5f, 1.0f}));
    // A window of 2 holds both pushes, while the window of 1 above has already dropped the first.
    EXPECT_TRUE(same_pair(e.delay_block.delay_lines.at(1)->cell_11.value, {1.0f, 2.0f}));
}

}  // namespace
