// The network's values by count: which elements a member writes or reads,
// the weight 1.0 of every written pair, a null array, the fallback of the
// predicted pair, and absent lists. Arrays are heap blocks of exactly the
// size a call may use, so the sanitizer build sees any access beyond.
#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "pass_test_network.h"
#include "passes/values_by_count.h"
#include "tests/support/float_bits.h"

namespace {

using ai::cell_value;
using container_tests::same_pair;
using pc = ai::pipelines_collection;

// Copies the list into a block with no spare element, so the length of the list is the bound under
// test: floats({9.0f}) passed to a count of 1 leaves no room for a second access.
std::unique_ptr<float[]> floats(std::initializer_list<float> values) {
    auto a = std::make_unique<float[]>(values.size());
    std::size_t i = 0;
    for (float v : values) a[i++] = v;
    return a;
}

TEST(ValuesByCount, SetInputsWritesTheFirstElementsWithWeightOne) {
    pass_tests::test_network net(3, 0);
    // This pair differs from an empty one, from {0, 1} and from both values written below, so any
    // write to the third element shows.
    const cell_value untouched{0.125f, 3.0f};
    pc::input_element_at(2)->input_cell.value = untouched;
    // The 0.0 is deliberate input: a zero value must still receive weight 1.0, which tells a known
    // zero from an empty pair.
    const auto two = floats({0.0f, -0.5f});
    ai::set_inputs_n<2>(two.get());
    EXPECT_TRUE(same_pair(pc::input_element_at(0)->input_cell.value, {0.0f, 1.0f}));
    EXPECT_TRUE(same_pair(pc::input_element_at(1)->input_cell.value, {-0.5f, 1.0f}));
    EXPECT_TRUE(same_pair(pc::input_element_at(2)->input_cell.value, untouched));

    const auto three = floats({1.0f, 0.0f, 0.0f});  // a count of 8 reads only the three it writes
    ai::set_inputs_n<8>(three.get());
    EXPECT_TRUE(same_pair(pc::input_element_at(0)->input_cell.value, {1.0f, 1.0f}));
    EXPECT_TRUE(same_pair(pc::input_element_at(2)->input_cell.value, {0.0f, 1.0f}));

    // The call before left weight 1.0 everywhere, so element 1 gets a foreign pair again;
    // otherwise a skipped write could go unnoticed there.
    pc::input_element_at(1)->input_cell.value = untouched;
    // A null array stands for zeros and does not mean "do nothing": the three existing elements
    // become {0, 1}, and the count of 32 does not reach past them.
    ai::set_inputs_n<32>(nullptr);
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_TRUE(same_pair(pc::input_element_at(i)->input_cell.value, {0.0f, 1.0f}));
}

TEST(ValuesByCount, SetOperantValuesWritesThreePairs) {
    pass_tests::test_network net(0, 2);
    const auto one = floats({0.75f});
    ai::set_operant_values_n<1>(one.get());
    // The one input value goes to the predicted value, the trial value and the operant value. The
    // converging cell's own value is a result of the network and has to stay empty.
    const ai::output_element& first = *pc::output_element_at(0);
    EXPECT_TRUE(same_pair(first.predicted_cell.value, {0.75f, 1.0f}));
    EXPECT_TRUE(same_pair(first.converging_cell.trial_value, {0.75f, 1.0f}));
    EXPECT_TRUE(same_pair(first.operant_value, {0.75f, 1.0f}));
    EXPECT_TRUE(same_pair(first.converging_cell.value, {}));
    EXPECT_TRUE(same_pair(pc::output_element_at(1)->predicted_cell.value, {}));
}

TEST(ValuesByCount, GetOutputsStopsAtNAndFallsBackToTheTrialValue) {
    pass_tests::test_network net(0, 3);
    // A pair reads as sum divided by weight: 0.5 / 2.0 = 0.25.
    pc::output_element_at(0)->converging_cell.value = {0.5f, 2.0f};
    // A weight of FLT_MIN counts as empty, so the 7.0 is ignored and the trial pair answers
    // instead with 0.6 / 2.0 = 0.3. Dividing by that weight would overflow a float.
    pc::output_element_at(1)->converging_cell.value = {7.0f, FLT_MIN};
    pc::output_element_at(1)->converging_cell.trial_value = {0.6f, 2.0f};
    // Two slots for three elements: here the count ends the loop, not the list.
    auto out = floats({9.0f, 9.0f});
    ai::get_outputs_n<2>(out.get(), pc::pipeline3_level2);
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_EQ(out[1], 0.3f);
    auto one = floats({9.0f});
    ai::get_outputs_n<1>(one.get(), pc::pipeline3_level2);
    EXPECT_EQ(one[0], 0.25f);
    // Four slots for three elements: now the list ends first, and the last slot keeps its 9.0.
    auto all = floats({9.0f, 9.0f, 9.0f, 9.0f});
    ai::get_outputs_n<4>(all.get(), pc::pipeline3_level2);
    EXPECT_EQ(all[2], 0.0f);  // both pairs empty
    EXPECT_EQ(all[3], 9.0f);
}

TEST(ValuesByCount, GetInputValuesStopsAtItsLimit) {
    pass_tests::test_network net(3, 0);
    pc::input_element_at(0)->input_cell.value = {1.0f, 2.0f};
    pc::input_element_at(1)->input_cell.value = {0.25f, 1.0f};
    struct row {
        const char* name;
        // Instantiations with different counts share this signature, which lets one table drive
        // them.
        void (*read)(float*, std::int32_t);
        std::int32_t limit;
        std::vector<float> expected;  // the array starts as 9.0s, so a write shows
    };
    // In the first row the count is 1 but the limit is 2, and both elements are read, so the limit
    // decides. The values are 1.0 / 2.0 = 0.5 and 0.25 / 1.0 = 0.25.
    const row rows[] = {
        {"a limit beyond N", &ai::get_input_values_n<1>, 2, {0.5f, 0.25f}},
        // An empty pair reads 0.0; no fourth element exists.
        {"a limit beyond the elements", &ai::get_input_values_n<8>, 8, {0.5f, 0.25f, 0.0f, 9.0f}},
        {"limit 0", &ai::get_input_values_n<8>, 0, {9.0f, 9.0f, 9.0f, 9.0f}},
        {"limit 0 of a count of 32", &ai::get_input_values_n<32>, 0, {9.0f, 9.0f, 9.0f, 9.0f}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto out = std::make_unique<float[]>(r.expected.size());
        // make_unique zeroes the block, and 0.0 is a legitimate reading, so the slots are refilled
        // with a value that no element produces.
        std::fill_n(out.get(), r.expected.size(), 9.0f);
        r.read(out.get(), r.limit);
        EXPECT_EQ(std::vector<float>(out.get(), out.get() + r.expected.size()), r.expected);
    }
}

TEST(ValuesByCount, AbsentOrEmptyListsReadAndWriteNothing) {
    const auto values = floats({1.0f});
    auto out = floats({9.0f});
    // These four calls run before this test builds a network, so they have to cope with lists that
    // are not there.
    ai::set_inputs_n<1>(values.get());
    ai::set_operant_values_n<1>(values.get());
    ai::get_outputs_n<1>(out.get(), pc::pipeline3_level2);
    ai::get_input_values_n<1>(out.get(), 1);
    EXPECT_EQ(out[0], 9.0f);
    // With a network of no elements the same two readers must again leave the 9.0 in place.
    pass_tests::test_network net(0, 0);
    ai::get_outputs_n<1>(out.get(), pc::pipeline3_level2);
    ai::get_input_values_n<1>(out.get(), 1);
    EXPECT_EQ(out[0], 9.0f);
}

TEST(ValuesByCount, CursorEndsAtN) {
    float a[3] = {1.0f, 2.0f, 3.0f};
    ai::float_cursor_n<3> cursor(a);
    EXPECT_EQ(cursor.current(), &a[0]);
    cursor.advance();
    cursor.advance();
    // Two advances put the index at 2, the last valid element of three; the end is reached one
    // step later, at index 3.
    EXPECT_FALSE(cursor.at_end());
    EXPECT_EQ(*cursor.current(), 3.0f);
    cursor.advance();
    EXPECT_TRUE(cursor.at_end());
    // A cursor made without an array must have a null base and index 0, not indeterminate members.
    const ai::float_cursor_n<32> empty;
    EXPECT_EQ(empty.base, nullptr);
    EXPECT_EQ(empty.index, 0);
}

}  // namespace
