// kelvarom_robot against a scripted program: the frames its words make, the
// buttons' bytes step by step, the answers to a step's requests, its lines,
// and how it ends when the program fails it or cannot be reached.
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "robot/scene.h"
#include "tests/robot/scripted_program.h"
#include "tests/support/child_process.h"
#include "tests/support/simulator_peer.h"

namespace {

using namespace std::chrono_literals;
using test_support::scripted_program;
using buttons = std::array<std::uint8_t, 5>;  // exit, load, save, predict, learn

constexpr buttons up = {0, 0, 0, 0, 0};
constexpr buttons exit_down = {1, 0, 0, 0, 0};
constexpr buttons save_down = {0, 0, 1, 0, 0};
constexpr buttons predict_down = {0, 0, 0, 1, 0};

std::unique_ptr<test_support::child_process> start_robot(std::vector<std::string> words, std::uint16_t port) {
    words.insert(words.begin(), {"--port", std::to_string(port)});
    test_support::child_options options;
    options.standard_error_too = true;
    return std::make_unique<test_support::child_process>(KV_ROBOT, words, "/", options);
}

std::vector<buttons> buttons_of(const std::vector<scripted_program::served_step>& steps) {
    std::vector<buttons> all;
    for (const auto& s : steps) all.push_back(s.buttons);
    return all;
}

// A click is down for one step and up the next, as a real click is: the
// controller acts on a button that changes from up to down, so a click held
// on, or two clicks without a step between them, would count once. A click
// after another waits until the program is back at work (a step raising the
// flag twice), for at most 50 steps, so that each display state is seen.
TEST(RobotAgainstScriptedProgram, TheWordsGoOutInOrderAndEachClickIsDownForOneStep) {
    struct Case {
        int hold;
        std::vector<std::string> words;
        std::vector<std::string> received;
        std::vector<buttons> buttons_per_step;
        std::string summary;
    };
    // A program that shows the save for good: predict comes 50 steps after.
    std::vector<buttons> long_wait = {save_down};
    long_wait.insert(long_wait.end(), 50, up);
    long_wait.insert(long_wait.end(), {predict_down, up});
    const Case cases[] = {
        // A click with no step after it gets two of its own.
        {0, {"save"}, {"step", "step"}, {save_down, up}, "buttons clicked: save\n"},
        {0, {"save", "save", "1"}, {"step", "step", "step", "step"}, {save_down, up, save_down, up},
         "buttons clicked: save, save\n"},
        {0, {"left", "save", "predict", "2", "right", "straight", "command", "5", "end"},
         {"command 7", "step", "step", "command 9", "command 8", "command 5", "step", "step", "end"},
         {save_down, up, predict_down, up},
         "steps run: 4"},
        {0, {"left", "right", "straight", "command", "5", "end"},
         {"command 7", "command 9", "command 8", "command 5", "end"},
         {},
         "operator commands sent: left (7), right (9), straight (8), 5\n"
         "conversation: ended (the program dropped its controller)\n"},
        // The press step and three more show the save: predict comes after.
        {3, {"save", "predict", "9"}, std::vector<std::string>(9, "step"),
         {save_down, up, up, up, up, predict_down, up, up, up},
         "buttons clicked: save, predict\n"},
        {1000, {"save", "predict"}, std::vector<std::string>(53, "step"), long_wait, "steps run: 53 ("},
        // The program ends after the exit button's step and closes.
        {0, {"2", "exit"}, {"step", "step", "step"}, {up, up, exit_down},
         "conversation: closed by the program, which ends (exit button)\n"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& word : c.words) line += word + " ";
        SCOPED_TRACE(line);
        scripted_program program(scripted_program::fault::none, 0, c.hold);
        auto robot = start_robot(c.words, program.port());
        const test_support::child_result result = robot->wait(30s);
        ASSERT_TRUE(program.wait_for_end());
        EXPECT_EQ(result.exit_status, 0) << result.output;
        EXPECT_EQ(program.received(), c.received);
        EXPECT_EQ(buttons_of(program.steps()), c.buttons_per_step);
        EXPECT_NE(result.output.find(c.summary), std::string::npos) << result.output;
        EXPECT_EQ(program.complaint(), "");
    }
}

TEST(RobotAgainstScriptedProgram, EveryRequestOfAStepIsAnsweredFromTheScene) {
    scripted_program program;
    auto robot = start_robot({"100"}, program.port());
    const test_support::child_result result = robot->wait(30s);
    ASSERT_TRUE(program.wait_for_end());
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(program.complaint(), "");
    const auto steps = program.steps();
    ASSERT_EQ(steps.size(), 100u);
    const robot::scene scene;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        // The step number goes up by one a step.
        EXPECT_EQ(steps[i].number, static_cast<std::int32_t>(i));
        for (int b = 0; b < 5; ++b) {
            EXPECT_EQ(steps[i].button_ids[static_cast<std::size_t>(b)], scene.id_of(robot::button_names[b]));
        }
        for (int w = 0; w < 4; ++w) {
            EXPECT_EQ(steps[i].wheel_handles[static_cast<std::size_t>(w)], scene.handle_of(robot::motor_names[w]));
        }
        EXPECT_EQ(steps[i].unknown_id, robot::unknown_object);
        EXPECT_EQ(steps[i].camera_bytes, robot::camera_image_bytes);
    }
    // Ids and handles tell the objects apart.
    std::set<std::uint32_t> distinct(steps[0].button_ids.begin(), steps[0].button_ids.end());
    distinct.insert(steps[0].wheel_handles.begin(), steps[0].wheel_handles.end());
    EXPECT_EQ(distinct.size(), 9u);
    // The hundredth step's line: the wheels and the last text it was sent;
    // without end the connection is left open for the controller.
    EXPECT_EQ(result.output, "connected to 127.0.0.1:" + std::to_string(program.port()) +
                                 "\n"
                                 "step 100: wheels 115 115 2 2, \"TURN_RIGHT\"\n" +
                                 result.output.substr(result.output.find("steps run: 100 (")));
    EXPECT_NE(result.output.find("\nactions: TURN_RIGHT 100\nbuttons clicked: none\noperator commands sent: none\n"
                                 "conversation: left open (the program keeps its controller for the next connection)\n"),
              std::string::npos)
        << result.output;
}

TEST(RobotAgainstScriptedProgram, AProgramThatFailsItInTheMiddleEndsItWithStatus1AndOneLine) {
    struct Case {
        scripted_program::fault fault;
        int at;
        std::vector<std::string> words;
        std::string line;
    };
    const Case cases[] = {
        {scripted_program::fault::close_in_step, 3, {"5"}, "the program closed the connection during step 3"},
        {scripted_program::fault::out_of_bounds, 2, {"5"},
         "the program sent a frame out of bounds during step 2 (header_len 70000, payload_len 0)"},
        {scripted_program::fault::close_in_command, 0, {"2", "command", "5", "3"},
         "the program closed the connection during operator command 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        scripted_program program(c.fault, c.at);
        auto robot = start_robot(c.words, program.port());
        const test_support::child_result result = robot->wait(30s);
        EXPECT_EQ(result.exit_status, 1) << result.output;
        EXPECT_NE(result.output.find("\nkelvarom_robot: " + c.line + "\n"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("conversation: lost\n"), std::string::npos) << result.output;
    }
}

TEST(RobotAgainstScriptedProgram, CtrlCFinishesTheStepAndEndsTheConversation) {
    scripted_program program;
    auto robot = start_robot({}, program.port());
    ASSERT_TRUE(robot->wait_for_output("connected to"));
    ASSERT_TRUE(robot->wait_for_output("step 100:"));
    robot->send_signal(SIGINT);
    const test_support::child_result result = robot->wait(30s);
    ASSERT_TRUE(program.wait_for_end());
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_NE(result.output.find("conversation: ended after Ctrl-C (the program dropped its controller)\n"),
              std::string::npos)
        << result.output;
    const std::vector<std::string> received = program.received();
    ASSERT_GE(received.size(), 101u);
    EXPECT_EQ(received.back(), "end");
    // Every step sent was served whole.
    EXPECT_EQ(program.steps().size(), received.size() - 1);
    EXPECT_EQ(program.complaint(), "");
}

TEST(RobotAgainstScriptedProgram, ARefusedConnectionEndsWithStatus1AndTheAddressAndReason) {
    const std::uint16_t port = test_support::free_loopback_port();
    const test_support::child_result result = start_robot({"5"}, port)->wait(30s);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output,
              "kelvarom_robot: cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused\n");
}

TEST(RobotAgainstScriptedProgram, AWordItDoesNotKnowEndsWithStatus2AndTheUsage) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"10", "jump"}, std::vector<std::string>{"--port"}}) {
        test_support::child_options options;
        options.standard_error_too = true;
        test_support::child_process robot(KV_ROBOT, words, "/", options);
        const test_support::child_result result = robot.wait(30s);
        EXPECT_EQ(result.exit_status, 2);
        const std::string why = words[0] == "10" ? "unknown word \"jump\"" : "--port needs a port number from 1 to 65535";
        EXPECT_TRUE(result.output.starts_with("kelvarom_robot: " + why + "\nusage: kelvarom_robot [--host HOST]"))
            << result.output;
        EXPECT_EQ(result.output.find("connected"), std::string::npos);
    }
}

}  // namespace
