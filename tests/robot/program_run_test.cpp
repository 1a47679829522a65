// kelvarom_robot against the real program on its port: every word served,
// words acting in their order, a connection left open for the next robot,
// clicks the program did or did not act on, robots beside each other, the
// exit button, Ctrl-C, a program that ends in the middle of a step, and no
// program at all. What
// the program made of the words is read from its files: "server.log" logs
// each save and load, the test series has a line for every working step
// (none while a button's display state holds) with the switches and the
// turning times, and gets its footer once the controller is gone.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/log_lines.h"
#include "tests/support/program_port.h"
#include "tests/support/robot_simulator.h"
#include "tests/support/temp_dir.h"
#include "tests/support/paced_rounds.h"

namespace {

using namespace std::chrono_literals;

const std::string k_net_file = "net_o_30_6_4_insightful_operant_7.dat";

class RobotAgainstProgram : public testing::Test {
protected:
    ~RobotAgainstProgram() override {
        if (program) program->send_signal(SIGKILL);
    }

    void start_program() { start_program_in(dir->path()); }

    void start_program_in(const std::string& folder) {
        ASSERT_TRUE(test_support::program_port_free());
        program = std::make_unique<test_support::child_process>(KV_PROGRAM, std::vector<std::string>{}, folder);
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!test_support::port_listened_on()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the program never listened";
            std::this_thread::sleep_for(20ms);
        }
    }

    std::unique_ptr<test_support::child_process> start_robot(const std::vector<std::string>& words) {
        test_support::child_options options;
        options.standard_error_too = true;
        return std::make_unique<test_support::child_process>(KV_ROBOT, words, dir->path(), options);
    }

    test_support::child_result run_robot(const std::vector<std::string>& words) {
        return start_robot(words)->wait(120s);
    }

    // The robot's run of `words` against a program started for it in a new
    // folder (after `prepare` there, a folder's content), the program before
    // killed; a new round while the robot was too late to tell what the
    // program did (tests/support/paced_rounds.h). None where no round was
    // timely or a start failed.
    std::optional<test_support::child_result> paced_run(const std::vector<std::string>& words,
                                                        const std::function<void()>& prepare = {}) {
        return test_support::paced_rounds(
            [&] {
                program.reset();
                dir = std::make_unique<test_support::temp_dir>();
                if (prepare) prepare();
                start_program();
                return HasFatalFailure() ? test_support::child_result{} : run_robot(words);
            },
            [](const test_support::child_result& result) { return test_support::robot_too_late(result.output); });
    }

    // The test series' file of the one controller so far.
    std::string test_series_name() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir->path())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("testseries ")) names.push_back(name);
        }
        EXPECT_EQ(names.size(), 1u) << "one controller";
        return names.empty() ? "" : names[0];
    }

    // Its lines once the controller has gone (the footer written); nothing
    // while it lives.
    std::optional<std::vector<std::string>> closed_test_series() const {
        const std::string name = test_series_name();
        return test_support::content_lines(test_support::read_file(dir->file(name)), name);
    }

    std::unique_ptr<test_support::temp_dir> dir = std::make_unique<test_support::temp_dir>();
    std::unique_ptr<test_support::child_process> program;
};

// The fields of a test-series line (13, each followed by a tab).
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    for (std::size_t from = 0; from < line.size();) {
        const std::size_t tab = line.find('\t', from);
        if (tab == std::string::npos) break;
        fields.push_back(line.substr(from, tab - from));
        from = tab + 1;
    }
    return fields;
}

TEST_F(RobotAgainstProgram, EveryWordIsServedAndEndTakesTheControllerAway) {
    // Switch B on after the first step (the step whose number tells a new
    // controller from the one that took the command); a forced turn each way
    // after the ten waiting steps; then each button, with time for its
    // display state (the press step and ten more at least) before the next.
    const std::optional<test_support::child_result> run =
        paced_run({"command", "5", "12", "left", "6", "right", "6", "straight", "save", "20", "predict", "20", "learn",
                   "20", "load", "20", "end"});
    ASSERT_TRUE(run);
    const test_support::child_result& result = *run;
    ASSERT_EQ(result.exit_status, 0) << result.output;
    const std::string summary = "steps run: 105 (";
    EXPECT_NE(result.output.find("\nstep 99: wheels "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(summary), std::string::npos) << result.output;
    // The forced turns drove the wheels.
    const std::size_t actions = result.output.find("\nactions: ");
    ASSERT_NE(actions, std::string::npos) << result.output;
    const std::string action_line = result.output.substr(actions, result.output.find('\n', actions + 1) - actions);
    EXPECT_NE(action_line.find(", TURN_LEFT "), std::string::npos) << action_line;
    EXPECT_NE(action_line.find(", TURN_RIGHT "), std::string::npos) << action_line;
    EXPECT_NE(result.output.find("\nbuttons clicked: save, predict, learn, load\n"
                                 "operator commands sent: 5, left (7) in step 13, right (9) in step 19, straight (8) in "
                                 "step 25\n"
                                 "conversation: ended (the program dropped its controller)\n"),
              std::string::npos)
        << result.output;

    // The save, then the load of what it saved.
    EXPECT_TRUE(std::filesystem::exists(dir->file(k_net_file)));
    const std::string log = test_support::read_file(dir->file("server.log"));
    const std::string file_line = "network file \"" + k_net_file + "\": ";
    const std::size_t saved = log.find(file_line + "saved\r\n");
    EXPECT_NE(saved, std::string::npos) << log;
    EXPECT_NE(log.find(file_line + "loaded\r\n", saved), std::string::npos) << log;

    const auto lines = closed_test_series();
    ASSERT_TRUE(lines) << "the conversation did not end: the controller still writes its test series";
    // Four display states of eleven steps or more: no line of their own.
    EXPECT_GE(lines->size(), 24u);
    EXPECT_LE(lines->size(), 105u - 4 * 11);
    // The turning times go up in each step that goes on with a turn (and
    // back to 0 with the load).
    double turned[2] = {0.0, 0.0};
    for (std::size_t i = 0; i < lines->size(); ++i) {
        const std::string& line = (*lines)[i];
        const std::vector<std::string> fields = fields_of(line);
        ASSERT_EQ(fields.size(), 13u) << line;
        EXPECT_EQ(fields[1], i == 0 ? "0" : "1") << "switch B: " << line;
        turned[0] = std::max(turned[0], std::atof(fields[11].c_str()));
        turned[1] = std::max(turned[1], std::atof(fields[12].c_str()));
    }
    EXPECT_GT(turned[0], 0.0) << "right";
    EXPECT_GT(turned[1], 0.0) << "left";
}

// A controller's first 10 steps only wait: a forced turn that one of them
// runs is lost. From a fresh program's first step the robot steps until the
// program's step 10 is next before it sends one, so that the turn drives the
// wheels (eight steps of it, then a step with the motors off and the pause),
// and the summary names the step that turned.
TEST_F(RobotAgainstProgram, AForcedTurnFromTheFirstStepDrivesTheWheels) {
    struct Case {
        std::vector<std::string> words;
        std::string summary;
    };
    const Case cases[] = {
        {{"right", "20"}, "actions: MOTORS OFF 22, TURN_RIGHT 8\nbuttons clicked: none\n"
                          "operator commands sent: right (9) in step 10\n"},
        {{"left", "20"}, "actions: MOTORS OFF 22, TURN_LEFT 8\nbuttons clicked: none\n"
                         "operator commands sent: left (7) in step 10\n"},
        // The last word: the step that runs it is the robot's last.
        {{"command", "9"}, "actions: MOTORS OFF 10, TURN_RIGHT 1\nbuttons clicked: none\n"
                           "operator commands sent: 9 in step 10\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0]);
        const std::optional<test_support::child_result> run = paced_run(c.words);
        ASSERT_TRUE(run);
        const test_support::child_result& result = *run;
        EXPECT_EQ(result.exit_status, 0) << result.output;
        EXPECT_NE(result.output.find("\n" + c.summary), std::string::npos) << result.output;
    }
}

// The level of each working step (the test series' tenth field) of the
// controllers whose test series are in `folder`, the oldest controller's
// first.
std::vector<std::vector<double>> levels_of_each_controller(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("testseries ")) files.push_back(entry.path());
    }
    // Each is last written when its controller goes.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return std::filesystem::last_write_time(a) < std::filesystem::last_write_time(b);
    });
    std::vector<std::vector<double>> levels;
    for (const std::filesystem::path& file : files) {
        const auto lines = test_support::content_lines(test_support::read_file(file.string()), file.filename().string());
        levels.emplace_back();
        if (!lines) continue;
        for (const std::string& line : *lines) levels.back().push_back(std::atof(fields_of(line).at(9).c_str()));
    }
    return levels;
}

// The words act in their order from a connection's first step, which runs
// its working part: a command after a click is sent only once the click's
// display state is over, and a click after a command waits until the
// command has run. Here a save among level commands, whose network the next
// controller loads: it runs at the level the save saw. Each controller gets
// a test series of its own (they are made seconds apart).
TEST_F(RobotAgainstProgram, TheNextControllerRunsAtTheLevelTheSaveSaw) {
    struct Case {
        std::vector<std::string> words;
        double saved_level;  // the level of the steps before the words is -1
    };
    const Case cases[] = {
        {{"save", "command", "4", "command", "4", "5"}, -1.0},
        {{"save", "command", "6", "5"}, -1.0},
        {{"command", "4", "save", "5"}, -1.01},
        {{"command", "6", "save", "command", "4", "end"}, -0.99},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& word : c.words) line += word + " ";
        SCOPED_TRACE(line);
        // The robots' runs one after another, until one's status is not 0:
        // that status, and the output of them all.
        const std::optional<test_support::child_result> runs_of_a_round = test_support::paced_rounds(
            [&] {
                program.reset();
                dir = std::make_unique<test_support::temp_dir>();
                start_program();
                test_support::child_result runs;
                runs.exit_status = 0;
                const auto run = [&](const std::vector<std::string>& words) {
                    if (HasFatalFailure() || runs.exit_status != 0) return;
                    const test_support::child_result one = run_robot(words);
                    runs.exit_status = one.exit_status;
                    runs.output += one.output;
                };
                run({"1", "end"});
                std::this_thread::sleep_for(1100ms);
                run({"30"});
                run(c.words);
                if (c.words.back() != "end") run({"end"});
                std::this_thread::sleep_for(1100ms);
                run({"20", "end"});
                return runs;
            },
            [](const test_support::child_result& runs) { return test_support::robot_too_late(runs.output); });
        ASSERT_TRUE(runs_of_a_round);
        const test_support::child_result& result = *runs_of_a_round;
        ASSERT_EQ(result.exit_status, 0) << result.output;
        program.reset();
        const std::vector<std::vector<double>> levels = levels_of_each_controller(dir->path());
        // The program's first, the one the words drove, the one that loaded.
        ASSERT_EQ(levels.size(), 3u);
        ASSERT_GE(levels[1].size(), 31u);
        EXPECT_NEAR(levels[1][29], -1.0, 1e-6);
        ASSERT_EQ(levels[2].size(), 20u);
        for (const double level : levels[2]) EXPECT_NEAR(level, c.saved_level, 1e-6);
    }
}

TEST_F(RobotAgainstProgram, WithoutEndTheNextRobotFindsTheSameController) {
    ASSERT_NO_FATAL_FAILURE(start_program());
    const test_support::child_result first = run_robot({"15"});
    ASSERT_EQ(first.exit_status, 0) << first.output;
    EXPECT_NE(first.output.find("conversation: left open"), std::string::npos) << first.output;
    EXPECT_FALSE(closed_test_series()) << "the controller went with the connection";
    const test_support::child_result second = run_robot({"5", "end"});
    ASSERT_EQ(second.exit_status, 0) << second.output;
    const auto lines = closed_test_series();
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->size(), 20u) << "one controller served both";
}

// The program keeps one operator command until its next working step runs
// it: two commands without such a step between them would lose the first,
// though the robot sent both.
TEST_F(RobotAgainstProgram, EveryOperatorCommandSentIsRunByTheProgram) {
    const std::optional<test_support::child_result> run =
        paced_run({"command", "1", "5", "command", "5", "5", "command", "0", "command", "2", "5", "end"});
    ASSERT_TRUE(run);
    const test_support::child_result& result = *run;
    ASSERT_EQ(result.exit_status, 0) << result.output;
    EXPECT_NE(result.output.find("\noperator commands sent: 1, 5, 0, 2\n"), std::string::npos) << result.output;
    const auto lines = closed_test_series();
    ASSERT_TRUE(lines);
    // Switches A and B, step by step.
    std::vector<std::string> switches;
    for (const std::string& line : *lines) {
        const std::vector<std::string> fields = fields_of(line);
        ASSERT_EQ(fields.size(), 13u) << line;
        if (switches.empty() || switches.back() != fields[0] + fields[1]) switches.push_back(fields[0] + fields[1]);
    }
    // The step before the first command, then each command in turn.
    EXPECT_EQ(switches, (std::vector<std::string>{"00", "10", "11", "01", "00"}));
}

// The program remembers the buttons' last readings for its whole life: a
// simulator that went with the save button down would swallow the next
// click, were the button not up in the click's step before.
TEST_F(RobotAgainstProgram, AClickIsSeenWhateverAnEarlierConnectionLeftDown) {
    ASSERT_NO_FATAL_FAILURE(start_program());
    {
        test_support::robot_simulator earlier(test_support::connect_when_listening());
        earlier.set_button("button_save.click", 1);
        ASSERT_TRUE(earlier.run_step());
    }
    const test_support::child_result result = run_robot({"save", "20"});
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_NE(result.output.find("\nbuttons clicked: save\n"), std::string::npos) << result.output;
    const std::string log = test_support::read_file(dir->file("server.log"));
    const std::string saved = "network file \"" + k_net_file + "\": saved\r\n";
    const std::size_t first = log.find(saved);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(saved, first + 1), std::string::npos) << "the robot's save was swallowed:\n" << log;
}

// A save or a load that fails shows no display state: the summary says so
// and the status is 1. A mode click in the mode the program has changes
// nothing and is said so.
TEST_F(RobotAgainstProgram, ClicksTheProgramDidNotActOnAreNotCountedAsDone) {
    // A folder where the network file goes: neither written nor read.
    const std::optional<test_support::child_result> run = paced_run(
        {"learn", "save", "load", "predict", "20"}, [&] { std::filesystem::create_directory(dir->file(k_net_file)); });
    ASSERT_TRUE(run);
    const test_support::child_result& result = *run;
    EXPECT_EQ(result.exit_status, 1) << result.output;
    EXPECT_NE(result.output.find("\nbuttons clicked: learn (no change: the program was in learning mode already), "
                                 "save (not done: the program showed no NET SAVED; its console says why), "
                                 "load (not done: the program showed no NET LOADED; its console says why), predict\n"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("kelvarom_robot: clicks not done: save, load\n"), std::string::npos) << result.output;
}

// Robots beside each other share one controller: another's steps can run
// through a click's display state, and another's button be down when the
// program reads this one's. A robot then says that it cannot tell, or that
// another simulator swallowed its click; none tells a save that the program
// did as failed, nor one that it did not as done.
TEST_F(RobotAgainstProgram, RobotsBesideEachOtherNeverTellASaveTheProgramDidAsFailed) {
    ASSERT_NO_FATAL_FAILURE(start_program());
    std::vector<std::unique_ptr<test_support::child_process>> robots;
    for (int i = 0; i < 8; ++i) {
        robots.push_back(start_robot({"save", "3", "save", "3", "save", "3", "save", "3", "save"}));
    }
    std::size_t told_done = 0;
    for (auto& robot : robots) {
        const test_support::child_result result = robot->wait(120s);
        ASSERT_FALSE(result.timed_out);
        EXPECT_EQ(result.output.find("its console says why"), std::string::npos) << result.output;
        const std::size_t clicked = result.output.find("\nbuttons clicked: ");
        ASSERT_NE(clicked, std::string::npos) << result.output;
        const std::string line = result.output.substr(clicked, result.output.find('\n', clicked + 1) - clicked) + ",";
        for (std::size_t at = line.find(" save,"); at != std::string::npos; at = line.find(" save,", at + 1)) ++told_done;
        EXPECT_EQ(result.exit_status, line.find('(') == std::string::npos ? 0 : 1) << result.output;
    }
    const std::string log = test_support::read_file(dir->file("server.log"));
    EXPECT_EQ(log.find("not saved"), std::string::npos) << log;
    std::size_t saves = 0;
    for (std::size_t at = log.find("\": saved\r\n"); at != std::string::npos; at = log.find("\": saved\r\n", at + 1)) ++saves;
    EXPECT_LE(told_done, saves);
}

TEST_F(RobotAgainstProgram, TheExitButtonEndsTheProgramWithStatus0) {
    ASSERT_NO_FATAL_FAILURE(start_program());
    const test_support::child_result robot = run_robot({"3", "exit"});
    EXPECT_EQ(robot.exit_status, 0) << robot.output;
    EXPECT_NE(robot.output.find("steps run: 4 ("), std::string::npos) << robot.output;
    EXPECT_NE(robot.output.find("conversation: closed by the program, which ends (exit button)\n"), std::string::npos)
        << robot.output;
    const test_support::child_result ended = program->wait(30s);
    program.reset();
    EXPECT_FALSE(ended.timed_out);
    EXPECT_EQ(ended.exit_status, 0);
}

TEST_F(RobotAgainstProgram, CtrlCFinishesTheStepAndEndsTheConversation) {
    ASSERT_NO_FATAL_FAILURE(start_program());
    auto robot = start_robot({});
    ASSERT_TRUE(robot->wait_for_output("connected to 127.0.0.1:1230\n"));
    robot->send_signal(SIGINT);
    const test_support::child_result result = robot->wait(60s);
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_NE(result.output.find("conversation: ended after Ctrl-C (the program dropped its controller)\n"),
              std::string::npos)
        << result.output;
    EXPECT_TRUE(closed_test_series()) << "the controller stayed";
}

TEST_F(RobotAgainstProgram, AProgramThatEndsDuringTheStepsEndsTheRobotWithStatus1) {
    ASSERT_NO_FATAL_FAILURE(start_program());
    auto robot = start_robot({});
    ASSERT_TRUE(robot->wait_for_output("\nstep 99: "));
    program->send_signal(SIGTERM);
    const test_support::child_result result = robot->wait(60s);
    EXPECT_EQ(result.exit_status, 1) << result.output;
    EXPECT_NE(result.output.find("\nkelvarom_robot: the program closed the connection during step "), std::string::npos)
        << result.output;
    const test_support::child_result ended = program->wait(30s);
    program.reset();
    EXPECT_EQ(ended.exit_status, 0);
}

TEST_F(RobotAgainstProgram, WithNoProgramTheRobotSaysWhereItTriedAndWhy) {
    ASSERT_TRUE(test_support::program_port_free());
    const test_support::child_result result = run_robot({"10"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, "kelvarom_robot: cannot connect to 127.0.0.1:1230: Connection refused\n");
}

}  // namespace
