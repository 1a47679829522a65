// The step histories and the status texts.
#include <cfloat>
#include <string>

#include <gtest/gtest.h>

#include "controller/status_text.h"
#include "tests/controller/controller_test_env.h"

namespace {

using controller_test::ControllerTest;

using StepHistories = ControllerTest;

TEST_F(StepHistories, ANewControllerHoldsZerosAndRecordsOfStateOneWeightZero) {
    // The three histories have the same length, so one index walks them all.
    for (std::int32_t i = 0; i < step_ring<InputRecord>::length; ++i) {
        EXPECT_EQ(controller->input_history.at(i), InputRecord{}) << i;
        EXPECT_EQ(controller->level_history.at(i), LevelRecord{}) << i;
        for (const step_history_slot& slot : controller->action_history.at(i)) {
            EXPECT_EQ(slot.state, 1) << i;
            EXPECT_EQ(slot.weight, 0.0f) << i;
        }
    }
    // The newest record is the one before the next write index, and from 0 that step back wraps
    // round to 255.
    EXPECT_EQ(controller->input_history.next_write_index(), 0);
    // Before any push the newest record is the last one.
    EXPECT_EQ(&controller->input_history.newest(), &controller->input_history.at(255));
}

TEST_F(StepHistories, PushesWrapAfter256Records) {
    for (int i = 0; i < 256; ++i) {
        // The first value marks each record with its push number, so an overwritten record can be
        // told from one that was kept.
        controller->push_input_record({static_cast<float>(i), 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(controller->input_history.newest()[0], static_cast<float>(i));
    }
    EXPECT_EQ(controller->input_history.next_write_index(), 0);
    EXPECT_EQ(&controller->input_history.newest(), &controller->input_history.at(255));
    // The 257th push replaces the oldest record, at index 0, while index 1 still holds the mark of
    // the second push.
    controller->push_input_record({1000.0f, 0, 0, 0, 0, 0, 0, 7.0f});
    EXPECT_EQ(controller->input_history.next_write_index(), 1);
    EXPECT_EQ(controller->input_history.at(0), (InputRecord{1000.0f, 0, 0, 0, 0, 0, 0, 7.0f}));
    EXPECT_EQ(controller->input_history.at(1)[0], 1.0f);
}

TEST_F(StepHistories, LevelAndActionRecordsKeepTheirShape) {
    controller->push_level_record(-0.99f);
    EXPECT_EQ(controller->level_history.newest(), (LevelRecord{-0.99f, 0.0f, 0.0f, 0.0f}));

    // A slot made from a state alone has weight 1.0. The other three slots of the record keep
    // state 1 with weight 0.0, so it is the weight that tells an unused slot from a recorded state
    // 1.
    controller->push_action_record(step_history_slot(PAUSE));
    const ActionRecord& newest = controller->action_history.newest();
    EXPECT_EQ(newest[0].state, PAUSE);
    EXPECT_EQ(newest[0].weight, 1.0f);
    for (int k = 1; k < 4; ++k) {
        EXPECT_EQ(newest[k].state, 1);
        EXPECT_EQ(newest[k].weight, 0.0f);
    }
}

TEST(StatusText, TextsOfAnyLengthAreFormattedWhole) {
    EXPECT_EQ(format_text("--> step nr: %d", 12), "--> step nr: 12");
    EXPECT_EQ(format_text("%s", ""), "");
    // The largest float in %f has 46 characters; five of them and their
    // labels pass the 256 bytes a fixed buffer would hold.
    std::string expected = "net status predictions:";
    const std::string largest = "340282346638528859811704183484516925440.000000";
    for (const char* state : {"TURN_LEFT", "STRAIGHT", "TURN_RIGHT", "STOP", "WAIT_FOR_START"}) {
        expected += std::string("\r\n") + state + " = " + largest;
    }
    // A float passed through variable arguments becomes a double in any case, and the widening is
    // exact, so the digits remain those of FLT_MAX.
    const double f = FLT_MAX;
    EXPECT_EQ(format_text("net status predictions:\r\nTURN_LEFT = %f\r\nSTRAIGHT = %f\r\nTURN_RIGHT = %f\r\nSTOP = "
                          "%f\r\nWAIT_FOR_START = %f",
                          f, f, f, f, f),
              expected);
    EXPECT_GT(expected.size(), 256u);
    // Far beyond any small buffer: all 5001 characters, including the final "!", must come back.
    const std::string long_text(5000, 'x');
    EXPECT_EQ(format_text("%s!", long_text.c_str()), long_text + "!");
}

}  // namespace
