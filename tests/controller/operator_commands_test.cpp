// Operator commands, the test-series log line and the threshold function.
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "tests/controller/controller_test_env.h"

namespace {

using controller_test::ControllerTest;

using OperatorCommands = ControllerTest;

// Each row runs one command from the same starting values and checks every field, so a command
// that also touches a neighbouring switch, the level or the state fails too.
TEST_F(OperatorCommands, EachCommandChangesItsSwitchLevelOrForcedState) {
    struct Case {
        std::int32_t command;
        float a, b, c, level;
        std::int32_t state;
        bool forced, raised;
    };
    constexpr float k = 0.5f;  // switch values no command sets
    // Commands 0 and 1 set switch_a to 0 and 1, 2 and 5 do so for switch_b, 10 and 3 for switch_c.
    // 4 and 6 move the level by 0.01, and 7 to 9 set a state together with the forced flag. The
    // levels are written as float sums because EXPECT_EQ compares exactly and a literal such as
    // -1.01f may round differently.
    const Case cases[] = {
        {0, 0.0f, k, k, -1.0f, STOP, false, false},
        {1, 1.0f, k, k, -1.0f, STOP, false, false},
        {2, k, 0.0f, k, -1.0f, STOP, false, false},
        {3, k, k, 1.0f, -1.0f, STOP, false, false},
        {4, k, k, k, -1.0f - 0.01f, STOP, false, false},
        {5, k, 1.0f, k, -1.0f, STOP, false, false},
        {6, k, k, k, -1.0f + 0.01f, STOP, false, true},
        {7, k, k, k, -1.0f, TURN_LEFT, true, false},
        {8, k, k, k, -1.0f, STRAIGHT, true, false},
        {9, k, k, k, -1.0f, TURN_RIGHT, true, false},
        {10, k, k, 0.0f, -1.0f, STOP, false, false},
    };
    for (const Case& c : cases) {
        // The controller is shared by all rows, so everything a command may change is put back
        // first.
        controller->switch_a = controller->switch_b = controller->switch_c = k;
        controller->level = -1.0f;
        controller->max_level = -1.0f;
        controller->state = STOP;
        bool forced = false;
        bool raised = false;
        controller->execute_operator_command(c.command, &forced, &raised);
        EXPECT_EQ(controller->switch_a, c.a) << "command " << c.command;
        EXPECT_EQ(controller->switch_b, c.b) << "command " << c.command;
        EXPECT_EQ(controller->switch_c, c.c) << "command " << c.command;
        EXPECT_EQ(controller->level, c.level) << "command " << c.command;
        // Command 6 lifts level to -0.99, above max_level, yet max_level must stay put; the raise
        // is reported through the flag alone.
        EXPECT_EQ(controller->max_level, -1.0f) << "command " << c.command;
        EXPECT_EQ(controller->state, c.state) << "command " << c.command;
        EXPECT_EQ(forced, c.forced) << "command " << c.command;
        EXPECT_EQ(raised, c.raised) << "command " << c.command;
    }
}

// -1 stands for no command pending, and 11 is the first value refused.
TEST_F(OperatorCommands, OnlyCommandsUpToTenAreStoredAndTheLastOneWins) {
    EXPECT_EQ(controller->pending_command, -1);
    controller->setOperatorCommand(11);
    controller->setOperatorCommand(0xFFFFFFFFu);
    EXPECT_EQ(controller->pending_command, -1);
    controller->setOperatorCommand(10);
    EXPECT_EQ(controller->pending_command, 10);
    // 0 is a real command and must replace the 10, not count as none.
    controller->setOperatorCommand(0);
    EXPECT_EQ(controller->pending_command, 0);
    controller->setOperatorCommand(7);
    controller->setOperatorCommand(3);
    // A refused command leaves the pending one alone: 3 has replaced 7 and survives the 12.
    controller->setOperatorCommand(12);
    EXPECT_EQ(controller->pending_command, 3);
}

TEST_F(OperatorCommands, TheTestSeriesLineHasThirteenTabTerminatedFields) {
    // A working step after commands 1, 3 and 6 that drives TURN_RIGHT.
    controller->switch_a = 1.0f;
    controller->switch_c = 1.0f;
    controller->level = -1.0f + 0.01f;
    // About 33.3333 / 300 = 0.111111, the twelfth field below.
    controller->turning_time_right = static_cast<float>(static_cast<double>(1.0f / 300.0f) * 33.333332008785725);
    const InputRecord record{1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    controller->write_test_series_line(record, true);
    // Field order: the record's eight values, pipeline13_value, level, the flag as 1 or 0, then
    // the right turning time before the left. The last field also ends in a tab.
    const std::string first = "1\t0\t1\t0\t0\t0\t0\t0\t0\t-0.99\t1\t0.111111\t0\t\r\n";
    EXPECT_TRUE(test_series_log().ends_with(first)) << test_series_log();

    // Six significant digits in the stream's default notation.
    controller->pipeline13_value = 1234567.0f;
    controller->level = -1.0f - 0.01f;
    controller->turning_time_left = 1.2345678f;
    // These values differ from switch_a and switch_c, still 1, so the line must take them from the
    // record.
    const InputRecord other{0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1e-7f};
    controller->write_test_series_line(other, false);
    EXPECT_TRUE(test_series_log().ends_with(first + "0.5\t1\t0\t0\t0\t0\t0\t1e-07\t1.23457e+06\t-1.01\t0\t0.111111\t1.23457\t\r\n"))
        << test_series_log();
}

TEST_F(OperatorCommands, TheTestSeriesLogIsNamedForTheControllersCreation) {
    const std::string log = test_series_log();
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.starts_with("DATE: ")) << log;
    // The time of creation varies, so only the length is compared; it holds only if date and time
    // parts keep their two digits.
    EXPECT_EQ(controller->test_series_log.getFileName().size(), std::string("testseries 12.31.25 - 23-59-59.txt").size());
    EXPECT_TRUE(controller->test_series_log.getFileName().starts_with("testseries "));
    EXPECT_TRUE(controller->test_series_log.getFileName().ends_with(".txt"));
}

TEST_F(OperatorCommands, TheThresholdPassesOnlyATurnOnItsOwnOutput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value;
        int index;
        float expected;
    };
    // The value passes unchanged, even 1.25, when it is strictly above 0.25 and the index is 0 or
    // 1. Exactly 0.25, an index of 2 or -1, and NaN all give 0.
    const Case cases[] = {
        {0.3f, 0, 0.3f},  {0.26f, 1, 0.26f}, {1.25f, 0, 1.25f}, {0.25f, 0, 0.0f},  {0.25f, 1, 0.0f},
        {0.9f, 2, 0.0f},  {0.9f, -1, 0.0f},  {-0.5f, 1, 0.0f},  {-0.5f, 0, 0.0f},  {nan, 0, 0.0f},
    };
    const auto bound = controller->threshold();
    for (const Case& c : cases) {
        // Comparing bits also tells -0.0 from 0.0, which EXPECT_EQ on floats would accept as
        // equal.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(controller->thresholdOutput(c.value, c.index)),
                  std::bit_cast<std::uint32_t>(c.expected))
            << c.value << " on output " << c.index;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(bound(c.value, c.index)), std::bit_cast<std::uint32_t>(c.expected))
            << c.value << " on output " << c.index << " through the bound function";
    }
}

}  // namespace
