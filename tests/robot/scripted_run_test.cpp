// kelvarom_robot against a scripted program: the frames its words make, the
// buttons' bytes step by step, the answers to a step's requests, its lines,
// and how it ends when the program fails it or cannot be reached.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "robot/scene.h"
#include "robot/words.h"
#include "tests/robot/scripted_program.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/silent_name_server.h"
#include "tests/support/simulator_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/paced_rounds.h"
#include "tests/support/pipe_ends.h"

namespace {

using namespace std::chrono_literals;
using test_support::program_script;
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

// A run of the robot's `words` against a scripted program of `how`, in a new
// round while the robot was too late to tell what the program did
// (tests/support/paced_rounds.h): the timely round's program and result, and
// whether that program saw its conversation end; none where no round was
// timely.
struct scripted_run {
    std::unique_ptr<scripted_program> program;
    test_support::child_result result;
    bool ended = false;
};

std::optional<scripted_run> paced_run(const program_script& how, const std::vector<std::string>& words,
                                      std::chrono::milliseconds within = 30s) {
    return test_support::paced_rounds(
        [&] {
            scripted_run run;
            run.program = std::make_unique<scripted_program>(how);
            run.result = start_robot(words, run.program->port())->wait(within);
            run.ended = run.program->wait_for_end();
            return run;
        },
        [](const scripted_run& run) { return test_support::robot_too_late(run.result.output); });
}

// The robot's waits for the scope, through the variable its tests set:
// "NOTICE_MS,GIVE_UP_MS[,AFTER_INTERRUPT_MS,INTERRUPT_MOST_MS[,CLOSING_MS]]".
class robot_waits {
public:
    explicit robot_waits(const std::string& set) { ::setenv("KELVAROM_TEST_ROBOT_WAITS", set.c_str(), 1); }
    ~robot_waits() { ::unsetenv("KELVAROM_TEST_ROBOT_WAITS"); }
    robot_waits(const robot_waits&) = delete;
    robot_waits& operator=(const robot_waits&) = delete;
};

// `text` with each span "(up to 0.031 s" as "(up to T s": the time between
// two exchanges varies from run to run.
std::string with_spans_as_t(std::string text) {
    const std::string head = "(up to ";
    for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        const std::size_t digits = at + head.size();
        const std::size_t end = text.find_first_not_of("0123456789.", digits);
        if (end == digits || end == std::string::npos || text.compare(end, 2, " s") != 0) continue;
        text.replace(digits, end - digits, "T");
    }
    return text;
}

std::vector<buttons> buttons_of(const std::vector<scripted_program::served_step>& steps) {
    std::vector<buttons> all;
    for (const auto& s : steps) all.push_back(s.buttons);
    return all;
}

// A click is up for a step, down for the next and up again, as a real click
// is: the program acts on a button that changes from up to down, and
// remembers its readings across connections, so a click held on, one made
// on a button an earlier connection left down, or two clicks without a step
// between them would count once. A click, a command or `end` after a click
// waits until the program is back at work (a step raising the flag twice),
// for at most 50 steps, so that each display state is seen. The program
// keeps one operator command until a working step runs it, a later one
// replacing it: each command waits for such a step before the next word
// acts, and one that no step of the words runs gets steps of its own. A
// command goes out after the connection's first step, whose number tells
// the controller that holds it from a new one. The program numbers the
// robot's first step 10 here, past the steps that only wait.
TEST(RobotAgainstScriptedProgram, TheWordsGoOutInOrderAndEachClickIsDownForOneStep) {
    struct Case {
        int display_steps;
        std::vector<std::string> words;
        std::vector<std::string> received;
        std::vector<buttons> buttons_per_step;
        std::vector<std::uint32_t> commands_run;
        std::string summary;
    };
    // A program that shows the save for good: predict comes 50 steps after.
    std::vector<buttons> long_wait = {up, save_down};
    long_wait.insert(long_wait.end(), 50, up);
    long_wait.insert(long_wait.end(), {predict_down, up});
    const Case cases[] = {
        // A click with no step after it gets three of its own.
        {1, {"save"}, {"step", "step", "step"}, {up, save_down, up}, {}, "buttons clicked: save\n"},
        {1, {"save", "save", "1"}, std::vector<std::string>(6, "step"), {up, save_down, up, up, save_down, up}, {},
         "buttons clicked: save, save\n"},
        // Each command has a working step before the next word acts; the
        // display steps of a click do not run it.
        {1, {"left", "save", "predict", "2", "right", "straight", "command", "5", "end"},
         {"step", "command 7", "step", "step", "step", "step", "step", "step", "step", "command 9", "step", "command 8",
          "step", "command 5", "step", "end"},
         {up, up, save_down, up, up, predict_down, up, up, up, up, up},
         {7, 9, 8, 5},
         "steps run: 11 ("},
        {0, {"left", "right", "straight", "command", "5", "end"},
         {"step", "command 7", "step", "command 9", "step", "command 8", "step", "command 5", "step", "end"},
         {up, up, up, up, up},
         {7, 9, 8, 5},
         "operator commands sent: left (7) in step 11, right (9) in step 12, straight (8) in step 13, 5\n"
         "conversation: ended (the program dropped its controller)\n"},
        {3, {"save", "1", "command", "1", "command", "0"},
         {"step", "step", "step", "step", "step", "step", "command 1", "step", "command 0", "step"},
         {up, save_down, up, up, up, up, up, up},
         {1, 0},
         "operator commands sent: 1, 0\n"},
        // The press step and three more show the save: predict comes after.
        {3, {"save", "predict", "9"}, std::vector<std::string>(9, "step"),
         {up, save_down, up, up, up, up, predict_down, up, up}, {}, "buttons clicked: save, predict\n"},
        {1000, {"save", "predict"}, std::vector<std::string>(54, "step"), long_wait, {}, "steps run: 54 ("},
        // The program ends after the exit button's step and closes.
        {0, {"2", "exit"}, {"step", "step", "step"}, {up, up, exit_down}, {},
         "conversation: closed by the program, which ends (exit button)\n"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& word : c.words) line += word + " ";
        SCOPED_TRACE(line);
        const std::optional<scripted_run> paced =
            paced_run({.display_steps = c.display_steps, .first_step_number = -10}, c.words);
        ASSERT_TRUE(paced);
        const auto& [run, result, ended] = *paced;
        const scripted_program& program = *run;
        ASSERT_TRUE(ended);
        EXPECT_EQ(result.exit_status, 0) << result.output;
        EXPECT_EQ(program.received(), c.received);
        EXPECT_EQ(buttons_of(program.steps()), c.buttons_per_step);
        EXPECT_EQ(program.commands_run(), c.commands_run);
        EXPECT_NE(result.output.find(c.summary), std::string::npos) << result.output;
        EXPECT_EQ(program.complaint(), "");
    }
}

// A controller's steps numbered below 10 (negative ones too) only wait, and
// a forced turn or straight on that one of them runs is used up without
// effect. So the robot sends one only once the program's next step is
// numbered 10 or more, stepping until then, at most 1000 steps; the summary
// names the step that ran it. Other commands act in any working step and go
// out at once. Beyond the bound the robot sends it all the same and tells
// it as not done.
TEST(RobotAgainstScriptedProgram, AForcedCommandGoesOutOnlyOnceTheProgramsNextStepIsPastTheWaiting) {
    struct Case {
        std::optional<std::int32_t> first_step_number;  // the controller's step 0; none: the robot's first
        std::vector<std::string> words;
        // The robot's commands, each after the number of steps before it.
        std::vector<std::pair<int, std::string>> sent;
        int status;
        std::string summary;  // from the commands' line to the end
    };
    const std::string left_open = "conversation: left open (the program keeps its controller for the next connection)\n";
    const Case cases[] = {
        {{}, {"right"}, {{10, "command 9"}}, 0, "operator commands sent: right (9) in step 10\n" + left_open},
        {{}, {"3", "command", "8", "1"}, {{10, "command 8"}}, 0, "operator commands sent: 8 in step 10\n" + left_open},
        {{}, {"command", "4", "left"}, {{1, "command 4"}, {9, "command 7"}}, 0,
         "operator commands sent: 4, left (7) in step 10\n" + left_open},
        // A count that began below the controller's first number.
        {50, {"straight"}, {{60, "command 8"}}, 0, "operator commands sent: straight (8) in step 10\n" + left_open},
        // Past the waiting steps already.
        {-12, {"right", "left"}, {{1, "command 9"}, {1, "command 7"}}, 0,
         "operator commands sent: right (9) in step 13, left (7) in step 14\n" + left_open},
        {5000, {"right"}, {{1001, "command 9"}}, 1,
         "operator commands sent: right (9) (not done: the program ran it in step -3999, and a controller's steps below "
         "10 only wait)\n" +
             left_open + "kelvarom_robot: operator commands not done: right (9)\n"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& word : c.words) line += word + " ";
        SCOPED_TRACE(line);
        const std::optional<scripted_run> paced = paced_run({.first_step_number = c.first_step_number}, c.words, 60s);
        ASSERT_TRUE(paced);
        const auto& [run, result, ended] = *paced;
        const scripted_program& program = *run;
        ASSERT_TRUE(ended);
        EXPECT_EQ(result.exit_status, c.status) << result.output;
        std::vector<std::pair<int, std::string>> sent;
        int steps = 0;
        for (const std::string& got : program.received()) {
            if (got == "step") {
                ++steps;
            } else {
                sent.push_back({steps, got});
                steps = 0;
            }
        }
        EXPECT_EQ(sent, c.sent);
        EXPECT_TRUE(result.output.ends_with(c.summary)) << result.output;
        EXPECT_EQ(program.complaint(), "");
    }
}

// What the program does with `words`, told by the scripted program's
// events, when each acts only once the one before has: a click acts, and
// its display state is over before any later word acts; a command comes,
// and runs before any later word acts. A click that is the last word gets
// its up step and no more.
std::vector<std::string> events_in_order(const std::vector<std::string>& words) {
    std::vector<std::string> events;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "command") {
            events.push_back("got " + words[i + 1]);
            events.push_back("ran " + words[i + 1]);
            ++i;
        } else if (words[i] == "end" || words[i] == "exit") {
            events.push_back(words[i]);
        } else if (!std::isdigit(static_cast<unsigned char>(words[i][0]))) {
            events.push_back(words[i]);
            if (i + 1 < words.size()) events.push_back("shown");
        }
    }
    return events;
}

// Where the words of EachWordActsOnlyOnceTheOneBeforeHasActedAndBeenShown
// begin: the scripted program as an earlier connection left it, and words
// run before.
struct order_situation {
    std::string name;
    scripted_program::script script;
    std::vector<std::string> words_before;
};

std::vector<order_situation> order_situations() {
    std::vector<order_situation> situations = {
        {"connection_start", {}, {}},
        {"earlier_display_state", {.display_at_start = 10}, {}},
        {"after_a_load", {}, {"load"}},
        {"after_a_save", {}, {"save"}},
    };
    for (int step = 0; step <= 12; ++step) {
        situations.push_back({"controller_step_" + std::to_string(step), {.first_step_number = -step}, {}});
    }
    return situations;
}

void PrintTo(const order_situation& where, std::ostream* os) { *os << where.name; }

class RobotWordOrder : public testing::TestWithParam<order_situation> {};

// The effect of each word lands in the order of the words, from a
// connection's first step and whatever the program is doing: a click goes
// down only once the command before has run, and a command, `end` or the
// exit button acts only once the click before has been shown (the program
// back at work). Every pair of kinds of word, alone and before `end` or the
// exit button, at a connection's start, inside a display state an earlier
// connection left, right after a load or a save, and at a controller's steps
// 0 to 12 (which wait, and run commands all the same).
TEST_P(RobotWordOrder, EachWordActsOnlyOnceTheOneBeforeHasActedAndBeenShown) {
    const order_situation& where = GetParam();
    const std::vector<std::string> pairs[] = {
        {"save", "load"}, {"save", "command", "4"}, {"command", "4", "save"}, {"command", "4", "command", "6"}};
    const std::vector<std::string> endings[] = {{}, {"end"}, {"exit"}};
    for (const std::vector<std::string>& pair : pairs) {
        for (const std::vector<std::string>& ending : endings) {
            std::vector<std::string> words = where.words_before;
            words.insert(words.end(), pair.begin(), pair.end());
            words.insert(words.end(), ending.begin(), ending.end());
            std::string line;
            for (const std::string& word : words) line += word + " ";
            SCOPED_TRACE(line);
            scripted_program::script script = where.script;
            script.display_steps = 10;
            const std::optional<scripted_run> paced = paced_run(script, words);
            ASSERT_TRUE(paced);
            const auto& [run, result, ended] = *paced;
            const scripted_program& program = *run;
            ASSERT_TRUE(ended);
            EXPECT_EQ(result.exit_status, 0) << result.output;
            EXPECT_EQ(program.events(), events_in_order(words)) << result.output;
            // The summary lists them in that order.
            std::string clicks, commands;
            for (std::size_t i = 0; i < words.size(); ++i) {
                std::string& list = words[i] == "command" ? commands : clicks;
                if (words[i] == "command") ++i;
                if (words[i] != "end") list += (list.empty() ? "" : ", ") + words[i];
            }
            if (clicks.empty()) clicks = "none";
            if (commands.empty()) commands = "none";
            EXPECT_NE(result.output.find("\nbuttons clicked: " + clicks + "\noperator commands sent: " + commands + "\n"),
                      std::string::npos)
                << result.output;
            EXPECT_EQ(program.complaint(), "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Situations, RobotWordOrder, testing::ValuesIn(order_situations()),
                         [](const testing::TestParamInfo<order_situation>& info) { return info.param.name; });

// The summary counts a click as done only when the program acted on it: a
// save or a load whose display state did not follow failed, and a learn or
// predict click in the mode the program already has changes nothing.
TEST(RobotAgainstScriptedProgram, TheSummarySaysOfEachClickWhetherTheProgramActedOnIt) {
    struct Case {
        scripted_program::script script;
        std::vector<std::string> words;
        int status;
        std::string clicked;
    };
    const Case cases[] = {
        // What an earlier connection left down cannot swallow the click.
        {{.earlier_readings = save_down}, {"save", "5"}, 0, "save"},
        {{.earlier_readings = {0, 1, 1, 1, 1}}, {"load", "learn", "predict", "5"}, 0,
         "load, learn (no change: the program was in learning mode already), predict"},
        {{.network_file_fails = true}, {"save", "5"}, 1,
         "save (not done: the program showed no NET SAVED; its console says why)"},
        // However long the click's own step took to fail.
        {{.network_file_fails = true, .network_file_time = 400ms, .step_pause = 25ms}, {"save", "5"}, 1,
         "save (not done: the program showed no NET SAVED; its console says why)"},
        {{.network_file_fails = true}, {"5", "load", "save"}, 1,
         "load (not done: the program showed no NET LOADED; its console says why), "
         "save (not done: the program showed no NET SAVED; its console says why)"},
        {{.predicting = true}, {"predict", "learn", "5"}, 0,
         "predict (no change: the program was in prediction mode already), learn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clicked);
        const std::optional<scripted_run> paced = paced_run(c.script, c.words);
        ASSERT_TRUE(paced);
        const auto& [run, result, ended] = *paced;
        const scripted_program& program = *run;
        ASSERT_TRUE(ended);
        EXPECT_EQ(result.exit_status, c.status) << result.output;
        EXPECT_NE(result.output.find("\nbuttons clicked: " + c.clicked + "\n"), std::string::npos) << result.output;
        const std::size_t told = result.output.find("kelvarom_robot: clicks not done: ");
        EXPECT_EQ(told != std::string::npos, c.status == 1) << result.output;
        EXPECT_EQ(program.complaint(), "");
    }
}

// Another simulator's steps between two of the robot's count the program's
// display state down as the robot's do, and its end of the conversation
// makes a new controller without one, whose first step may be the other
// simulator's, numbered as the old controller's first was: then the robot
// cannot tell a save that failed from one whose NET SAVED it did not see,
// and says so and why, never that the program failed. It can tell a click
// that the other simulator's button, down when the program read it,
// swallowed; and a command that a new controller may have lost, the first
// of the words too. The scripted steps end with the program's 25 ms pause.
TEST(RobotAgainstScriptedProgram, BesideAnotherSimulatorWhatCannotBeToldIsNotToldAsFailed) {
    struct Case {
        test_support::other_simulator beside;
        std::vector<std::string> words;
        int status;
        // From "buttons clicked: " to the end of the commands' line, with
        // "(up to T s" for the time between two of the robot's exchanges.
        std::string summary;
        std::string why;  // the last line, on standard error
    };
    const std::string room = "the program may have run another simulator's steps before ";
    const Case cases[] = {
        // Eleven steps of 25 ms after the click's: its display state is over.
        {{.after = 2, .steps = 11}, {"save", "5"}, 1,
         "save (not known: " + room + "the robot's next step (up to T s between them), which could have shown its NET "
         "SAVED or ended the conversation)\noperator commands sent: none\n",
         "kelvarom_robot: clicks not known to be done: save\n"},
        {{.after = 2, .ends = true}, {"load", "5"}, 1,
         "load (not known: the program counted its steps afresh before the robot's next step: another simulator ended "
         "the conversation)\noperator commands sent: none\n",
         "kelvarom_robot: clicks not known to be done: load\n"},
        // The new controller's first step is the other simulator's, its
        // number the old controller's first: the robot's next number follows.
        {{.after = 2, .ends = true, .then_steps = 1}, {"save", "5"}, 1,
         "save (not known: " + room + "the robot's next step (up to T s between them), which could have shown its NET "
         "SAVED or ended the conversation)\noperator commands sent: none\n",
         "kelvarom_robot: clicks not known to be done: save\n"},
        {{.after = 1, .steps = 1, .button = 2}, {"save", "5"}, 1,
         "save (not done: another simulator had it down when the program read it)\noperator commands sent: none\n",
         "kelvarom_robot: clicks not done: save\n"},
        // Fewer steps than the display state: the robot still sees it.
        {{.after = 2, .steps = 5}, {"save", "5"}, 0, "save\noperator commands sent: none\n", ""},
        {{.after = 3, .ends = true}, {"3", "command", "4", "5"}, 1,
         "none\noperator commands sent: 4 (not known: the program counted its steps afresh before a step ran it: another "
         "simulator ended the conversation)\n",
         "kelvarom_robot: operator commands not known to be run: 4\n"},
        // The conversation ended right after the first command of the words.
        {{.after_command = true, .ends = true}, {"command", "4", "5"}, 1,
         "none\noperator commands sent: 4 (not known: the program counted its steps afresh before a step ran it: another "
         "simulator ended the conversation)\n",
         "kelvarom_robot: operator commands not known to be run: 4\n"},
        {{.after_command = true, .ends = true, .then_steps = 1}, {"command", "4", "5"}, 1,
         "none\noperator commands sent: 4 (not known: " + room + "a step ran it (up to T s between two of the robot's), "
         "which could have ended the conversation)\n",
         "kelvarom_robot: operator commands not known to be run: 4\n"},
        // A forced command as well, sent once the program's step 10 is next:
        // the new controller numbers the robot's next step 0, or another
        // simulator's steps ran through the step 10 the robot waited for.
        {{.after_command = true, .ends = true}, {"right", "5"}, 1,
         "none\noperator commands sent: right (9) (not known: the program counted its steps afresh before a step ran "
         "it: another simulator ended the conversation)\n",
         "kelvarom_robot: operator commands not known to be run: right (9)\n"},
        {{.after_command = true, .steps = 2}, {"left", "5"}, 1,
         "none\noperator commands sent: left (7) (not known: " + room + "a step ran it (up to T s between two of the "
         "robot's), which could have ended the conversation)\n",
         "kelvarom_robot: operator commands not known to be run: left (7)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        scripted_program program({.display_steps = 10, .step_pause = 25ms, .beside = c.beside});
        const test_support::child_result result = start_robot(c.words, program.port())->wait(30s);
        ASSERT_TRUE(program.wait_for_end());
        EXPECT_EQ(result.exit_status, c.status) << result.output;
        const std::string output = with_spans_as_t(result.output);
        EXPECT_NE(output.find("\nbuttons clicked: " + c.summary), std::string::npos) << result.output;
        EXPECT_TRUE(result.output.ends_with("conversation: left open (the program keeps its controller for the next "
                                            "connection)\n" +
                                            c.why))
            << result.output;
        EXPECT_EQ(result.output.find("its console says why"), std::string::npos) << result.output;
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
                                 "step 99: wheels 115 115 2 2, \"TURN_RIGHT\"\n" +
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
        {scripted_program::fault::close_in_step, 3, {"5"}, "the program closed the connection during step 2"},
        {scripted_program::fault::out_of_bounds, 2, {"5"},
         "the program sent a frame out of bounds during step 1 (header_len 70000, payload_len 0)"},
        {scripted_program::fault::close_in_command, 0, {"2", "command", "5", "3"},
         "the program closed the connection during operator command 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        scripted_program program({.planned = c.fault, .fault_at = c.at});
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
    ASSERT_TRUE(robot->wait_for_output("step 99:"));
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

// After a Ctrl-C the robot finishes the step under way (held here until the
// robot has seen the Ctrl-C), releases a button still down and ends the
// conversation: no queued click, command, end or exit button follows. The
// summary names the words not run and the status is 1.
TEST(RobotAgainstScriptedProgram, CtrlCAmongTheWordsBeginsNothingNewAndEndsWithStatus1) {
    struct Case {
        std::vector<std::string> words;
        int held_step;
        std::vector<buttons> last_steps;  // the held step and those after it
        std::string summary;
        int display_at_start = 0;
    };
    const Case cases[] = {
        // The save is down in the held step, and released in the next.
        {{"100", "save", "load", "save", "load", "exit"}, 101, {save_down, up},
         "buttons clicked: save\noperator commands sent: none\nwords not run: load, save, load, exit\n"},
        {{"300", "save"}, 50, {up}, "buttons clicked: none\noperator commands sent: none\nwords not run: 250 of 300 steps, save\n"},
        // The command waits for the save's display state to end.
        {{"save", "1", "command", "1", "5", "end"}, 3, {up},
         "buttons clicked: save\noperator commands sent: none\nwords not run: command 1, 5, end\n"},
        // An earlier connection's display state holds the command: the
        // program never ran it.
        {{"command", "1", "5", "end"}, 3, {up},
         "buttons clicked: none\noperator commands sent: none\nwords not run: command 1 (sent, but the program had not "
         "run it), 3 of 5 steps, end\n",
         10},
    };
    // The rest of the conversation may not be cut short while the test
    // holds the step.
    const robot_waits waits("5000,60000,30000,60000");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        scripted_program program({.hold_at = c.held_step, .display_at_start = c.display_at_start});
        auto robot = start_robot(c.words, program.port());
        ASSERT_TRUE(program.wait_for_trouble());
        robot->send_signal(SIGINT);
        // The program numbers the robot's steps from 0.
        const std::string step = "step " + std::to_string(c.held_step - 1);
        ASSERT_TRUE(robot->wait_for_output("\nkelvarom_robot: ending the conversation after " + step +
                                           "; giving up once the program is idle for 30 s, or 60 s after " + step +
                                           " began (Ctrl-C again gives up at once)\n"));
        program.let_go();
        const test_support::child_result result = robot->wait(30s);
        ASSERT_TRUE(program.wait_for_end());
        EXPECT_EQ(result.exit_status, 1) << result.output;
        EXPECT_NE(result.output.find(c.summary + "conversation: ended after Ctrl-C (the program dropped its controller)\n"
                                                 "kelvarom_robot: words not run after Ctrl-C: "),
                  std::string::npos)
            << result.output;
        const std::vector<buttons> all = buttons_of(program.steps());
        ASSERT_EQ(all.size(), c.held_step + c.last_steps.size() - 1);
        EXPECT_EQ(std::vector<buttons>(all.end() - static_cast<std::ptrdiff_t>(c.last_steps.size()), all.end()),
                  c.last_steps);
        EXPECT_EQ(program.received().back(), "end");
        EXPECT_EQ(program.commands_run(), std::vector<std::uint32_t>{});
        EXPECT_EQ(program.complaint(), "");
    }
}

// A step that the program does not finish, whether it says nothing, stops
// reading what the robot sends, or talks on, is told after a while and given
// up after a bound (shortened here: 0.2 s and 1.5 s, where a user waits 5 s
// and 60 s). The robot's third step, whose number the program has not shown
// yet, is named by the program's numbers: step 2 from a fresh controller,
// step 42 from one whose first step was the robot's number -40.
TEST(RobotAgainstScriptedProgram, AStepThatDoesNotEndIsToldAndGivenUpWithStatus1) {
    struct Case {
        scripted_program::fault fault;
        std::string notice;
        std::string given_up;
        std::optional<std::int32_t> first_step_number{};
    };
    const auto bounds = [](const std::string& step) {
        return "; giving up 1.5 s after " + step +
               " began (Ctrl-C gives up once the program is idle for 1 s, or 5 s after the Ctrl-C)";
    };
    const Case cases[] = {
        {scripted_program::fault::silent_in_step,
         "the program has sent nothing for 0.2 s during step 2" + bounds("step 2"),
         "the program sent nothing for 1.5 s during step 2"},
        // The robot is held by it, or still answering its flood (slowly, in
        // a sanitizer's build): "(it stopped reading)" may follow.
        {scripted_program::fault::stops_reading,
         "the program has not finished step 2 after 0.2 s" + bounds("step 2"),
         "the program did not finish step 2 within 1.5 s"},
        {scripted_program::fault::talks_on,
         "the program has not finished step 2 after 0.2 s" + bounds("step 2"),
         "the program did not finish step 2 within 1.5 s"},
        {scripted_program::fault::drips,
         "the program has not finished step 2 after 0.2 s" + bounds("step 2"),
         "the program did not finish step 2 within 1.5 s"},
        {scripted_program::fault::silent_in_step,
         "the program has sent nothing for 0.2 s during step 42" + bounds("step 42"),
         "the program sent nothing for 1.5 s during step 42", -40},
        {scripted_program::fault::talks_on,
         "the program has not finished step 42 after 0.2 s" + bounds("step 42"),
         "the program did not finish step 42 within 1.5 s", -40},
    };
    const robot_waits waits("200,1500");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given_up);
        scripted_program program({.planned = c.fault, .fault_at = 3, .first_step_number = c.first_step_number});
        const test_support::child_result result = start_robot({"5"}, program.port())->wait(30s);
        ASSERT_FALSE(result.timed_out);
        EXPECT_EQ(result.exit_status, 1) << result.output;
        EXPECT_NE(result.output.find("\nkelvarom_robot: " + c.notice + "\n"), std::string::npos) << result.output;
        // The line just before the summary.
        const std::size_t summary = result.output.find("\nsteps run: 2 (");
        ASSERT_NE(summary, std::string::npos) << result.output;
        const std::size_t line_start = result.output.rfind('\n', summary - 1) + 1;
        const std::string line = result.output.substr(line_start, summary - line_start);
        EXPECT_TRUE(line.starts_with("kelvarom_robot: " + c.given_up) && line.ends_with(": given up")) << line;
        EXPECT_NE(result.output.find("\nwords not run: 3 of 5 steps\nconversation: lost\n"), std::string::npos)
            << result.output;
        EXPECT_TRUE(program.wait_for_end()) << "the connection stayed open";
    }
}

// After a first Ctrl-C a wait ends once the program has been idle for
// waits::after_interrupt since it, waits::interrupt_most after it, or at the
// wait's own bound if that comes first: the Ctrl-C's notice, and the notice
// of a step not finished or a close that does not come, name the bounds
// that will end it, counted from moments that stay true (the idleness is
// lengthened here to a minute, the other bounds shortened). The Ctrl-C
// comes as soon as the program holds the step up, well before the notice.
TEST(RobotAgainstScriptedProgram, ANoticeAfterCtrlCNamesTheBoundThatWillEndTheWait) {
    struct Case {
        scripted_program::fault fault;
        std::string waits;
        std::vector<std::string> words;
        std::string interrupt;  // the Ctrl-C's notice
        std::string notice;     // the wait's
        std::string given_up;   // the line before the summary
    };
    const std::string after_ctrl_c =
        "; giving up once the program is idle for 60 s, or 3 s after the Ctrl-C (Ctrl-C again gives up at once)";
    const std::string gave_up = "gave up 3 s after Ctrl-C, during step 2";
    const Case cases[] = {
        {scripted_program::fault::talks_on, "2000,60000,60000,3000", {"5"}, "ending the conversation after step 2" + after_ctrl_c,
         "the program has not finished step 2 after 2 s" + after_ctrl_c, gave_up},
        {scripted_program::fault::drips, "2000,60000,60000,3000", {"5"}, "ending the conversation after step 2" + after_ctrl_c,
         "the program has not finished step 2 after 2 s" + after_ctrl_c, gave_up},
        {scripted_program::fault::silent_in_step, "2000,60000,60000,3000", {"5"},
         "ending the conversation after step 2" + after_ctrl_c, "the program has sent nothing for 2 s during step 2" + after_ctrl_c,
         gave_up},
        // The bound of the step comes first.
        {scripted_program::fault::talks_on, "2000,3000,60000,60000", {"5"},
         "ending the conversation after step 2; giving up once the program is idle for 60 s, or 3 s after step 2 began "
         "(Ctrl-C again gives up at once)",
         "the program has not finished step 2 after 2 s; giving up once the program is idle for 60 s, or 3 s after step 2 "
         "began (Ctrl-C again gives up at once)",
         "the program did not finish step 2 within 3 s: given up"},
        {scripted_program::fault::open_after_end, "2000,60000,60000,3000", {"2", "end"},
         "waiting for the program to close the connection" + after_ctrl_c,
         "the program has not closed the connection 2 s after the end of the conversation" + after_ctrl_c,
         "gave up 3 s after Ctrl-C, during the end of the conversation"},
        // The bound of the close comes first.
        {scripted_program::fault::open_after_end, "2000,60000,60000,60000,3000", {"2", "end"},
         "waiting for the program to close the connection; giving up once the program is idle for 60 s, or 3 s after the "
         "end of the conversation (Ctrl-C again gives up at once)",
         "the program has not closed the connection 2 s after the end of the conversation; giving up once the program is "
         "idle for 60 s, or 3 s after the end of the conversation (Ctrl-C again gives up at once)",
         "the program did not close the connection within 3 s after the end of the conversation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        const robot_waits waits(c.waits);
        scripted_program program({.planned = c.fault, .fault_at = 3});
        auto robot = start_robot(c.words, program.port());
        ASSERT_TRUE(program.wait_for_trouble());
        robot->send_signal(SIGINT);
        const test_support::child_result result = robot->wait(20s);
        ASSERT_FALSE(result.timed_out) << result.output;
        EXPECT_EQ(result.exit_status, 1) << result.output;
        EXPECT_NE(result.output.find("\nkelvarom_robot: " + c.interrupt + "\n"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("\nkelvarom_robot: " + c.notice + "\n"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("\nkelvarom_robot: " + c.given_up + "\nsteps run: "), std::string::npos)
            << result.output;
    }
}

// A program that acknowledges the end of the conversation has dropped its
// controller, whether or not it then closes the connection: the wait for
// the close is told and bounded like any other (shortened here to 0.2 s and
// 1 s), and the summary tells the end as done, never as a word not run.
TEST(RobotAgainstScriptedProgram, AnEndAcknowledgedButNotClosedIsToldAsDoneAndTheCloseAsMissing) {
    const robot_waits waits("200,60000,1000,5000,1000");
    scripted_program program({.planned = scripted_program::fault::open_after_end});
    const test_support::child_result result = start_robot({"2", "end"}, program.port())->wait(20s);
    ASSERT_FALSE(result.timed_out) << result.output;
    EXPECT_EQ(result.exit_status, 1) << result.output;
    EXPECT_NE(result.output.find("\nkelvarom_robot: the program has not closed the connection 0.2 s after the end of "
                                 "the conversation; giving up 1 s after the end of the conversation (Ctrl-C gives up "
                                 "once the program is idle for 1 s, or 5 s after the Ctrl-C)\n"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("\nkelvarom_robot: the program did not close the connection within 1 s after the end "
                                 "of the conversation\nsteps run: 2 ("),
              std::string::npos)
        << result.output;
    EXPECT_TRUE(result.output.ends_with("\noperator commands sent: none\nconversation: ended (the program acknowledged "
                                        "the end, but did not close the connection)\n"))
        << result.output;
    EXPECT_TRUE(program.wait_for_end());
}

// Ctrl-C ends a wait for a program that holds a step up, with the summary:
// the first once the program has been idle for a second, or a few seconds
// after it whatever the program sends (shortened here to 1.5 s); a second at
// once (the first one's idleness lengthened here to a minute).
TEST(RobotAgainstScriptedProgram, CtrlCEndsAnyWaitForTheProgramWithTheSummary) {
    struct Case {
        scripted_program::fault fault;
        int interrupts;
        std::string waits;
        std::string gave_up;
    };
    const std::string idle = "gave up waiting for the program after Ctrl-C, during step 2";
    const Case cases[] = {
        {scripted_program::fault::silent_in_step, 1, "5000,60000,1000,60000", idle},
        {scripted_program::fault::silent_in_step, 2, "5000,60000,60000,60000", idle},
        // The robot waits to send, the program reading nothing.
        {scripted_program::fault::stops_reading, 1, "5000,60000,1000,3000", idle},
        {scripted_program::fault::talks_on, 1, "5000,60000,1000,1500", "gave up 1.5 s after Ctrl-C, during step 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.fault)) + " with " + std::to_string(c.interrupts) + " Ctrl-C");
        const robot_waits waits(c.waits);
        scripted_program program({.planned = c.fault, .fault_at = 3});
        auto robot = start_robot({}, program.port());
        ASSERT_TRUE(program.wait_for_trouble());
        robot->send_signal(SIGINT);
        if (c.interrupts == 2) {
            ASSERT_TRUE(robot->wait_for_output("ending the conversation after step 2"));
            robot->send_signal(SIGINT);
        }
        const test_support::child_result result = robot->wait(20s);
        ASSERT_FALSE(result.timed_out) << result.output;
        EXPECT_EQ(result.exit_status, 1) << result.output;
        EXPECT_NE(result.output.find("\nkelvarom_robot: " + c.gave_up + "\nsteps run: 2 ("),
                  std::string::npos)
            << result.output;
        EXPECT_NE(result.output.find("\nconversation: lost\n"), std::string::npos) << result.output;
        EXPECT_EQ(program.received().back(), "step") << "nothing begins after a Ctrl-C";
    }
}

// Standard output closed, full, a pipe without a reader, or a file at its
// size limit: the robot's lines never go into the conversation, and a write
// that fails ends the run with status 1, a line on standard error and no
// button left down (here the save button, down in the 100th step when the line of
// that step fails).
TEST(RobotAgainstScriptedProgram, AnOutputThatFailsEndsTheRunWithStatus1AndNoButtonDown) {
    struct Case {
        std::string name;
        // The shell's redirection of the robot's standard output, and of its
        // standard error to the file "err" where its output cannot take it.
        std::string redirect;
        // A pipe whose reader takes this many lines and goes; -1: no pipe.
        int lines_read;
        std::optional<rlim_t> file_size_limit;
        std::vector<std::string> words;
        int status;
        std::string error;  // its standard error
        std::size_t steps;
    };
    const Case cases[] = {
        {"closed", ">&-", -1, {}, {"5"}, 0, "", 5},
        {"full", ">/dev/full", -1, {}, {"5"}, 1,
         "kelvarom_robot: writing standard output failed: No space left on device\n", 0},
        // A pipe whose reader has gone, as after `| head -c 10`.
        {"no reader", "2>err", 0, {}, {"5"}, 1, "kelvarom_robot: writing standard output failed: Broken pipe\n", 0},
        // `| head -1` without words: the steps go on until a line fails.
        {"head -1", "2>err", 1, {}, {}, 1,
         "kelvarom_robot: writing standard output failed: Broken pipe; stopped after step 99 with no button down, the "
         "connection left open\n",
         100},
        {"size limit", ">out", -1, 40, {"99", "save", "5"}, 1,
         "kelvarom_robot: writing standard output failed: File too large; stopped after step 100 with no button down, "
         "the connection left open\n",
         101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted_program program;
        const test_support::temp_dir dir;
        int pipe_ends[2] = {-1, -1};
        test_support::child_options options;
        options.standard_error_too = true;
        options.file_size_limit = c.file_size_limit;
        if (c.lines_read >= 0) {
            ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
            options.standard_output = pipe_ends[1];
        }
        if (c.lines_read == 0) ::close(pipe_ends[0]);
        std::vector<std::string> arguments = {"-c", "exec \"$0\" \"$@\" " + c.redirect, KV_ROBOT, "--port",
                                              std::to_string(program.port())};
        arguments.insert(arguments.end(), c.words.begin(), c.words.end());
        test_support::child_process robot("/bin/sh", arguments, dir.path(), options);
        for (int line = 0; line < c.lines_read;) {
            char byte = 0;
            pollfd waiting{pipe_ends[0], POLLIN, 0};
            ASSERT_EQ(::poll(&waiting, 1, 10000), 1);
            ASSERT_EQ(::read(pipe_ends[0], &byte, 1), 1);
            if (byte == '\n') ++line;
        }
        if (c.lines_read > 0) ::close(pipe_ends[0]);
        const test_support::child_result result = robot.wait(30s);
        if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
        ASSERT_TRUE(program.wait_for_end());
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exit_status, c.status);
        const bool error_in_file = c.redirect.ends_with("2>err");
        EXPECT_EQ(error_in_file ? test_support::read_file(dir.file("err")) : result.output, c.error);
        EXPECT_EQ(program.complaint(), "");
        const auto steps = program.steps();
        ASSERT_EQ(steps.size(), c.steps);
        if (c.steps == 101) {
            EXPECT_EQ(steps[99].buttons, save_down);
            EXPECT_EQ(steps[100].buttons, up);
            EXPECT_EQ(program.received().back(), "step") << "the controller is kept";
        }
    }
}

// On a system without /dev/null (an empty /dev, a folder or a plain file at
// its name) a standard output or error closed at the start is /dev/null all
// the same: none of the robot's lines reaches the conversation, and the run
// is no failure.
TEST(RobotAgainstScriptedProgram, WithoutDevNullAClosedOutputIsDevNullAndNeverReachesTheWire) {
    if (!test_support::bare_devs_available()) GTEST_SKIP() << "no mount namespace of a test's own here";
    using test_support::dev_null_stand_in;
    struct Case {
        const char* name;
        dev_null_stand_in stand_in;
        // The shell's command: "$0" is the robot, "$@" its options and words.
        const char* command;
        std::string output;  // what the shell's output and error collect
    };
    const Case cases[] = {
        {"no /dev/null", dev_null_stand_in::nothing, "exec \"$0\" \"$@\" >&-", ""},
        {"a folder at /dev/null", dev_null_stand_in::folder, "exec \"$0\" \"$@\" >&- 2>&-", ""},
        // The plain file keeps its own line alone.
        {"a plain file at /dev/null", dev_null_stand_in::plain_file,
         "\"$0\" \"$@\" <&- >&-; status=$?; cat /dev/null; exit $status", "not the null device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted_program program;
        const test_support::temp_dir dir;
        test_support::child_options options;
        options.standard_error_too = true;
        options.without_dev_null = c.stand_in;
        test_support::child_process robot(
            "/bin/sh", {"-c", c.command, KV_ROBOT, "--port", std::to_string(program.port()), "5"}, dir.path(),
            options);
        const test_support::child_result result = robot.wait(30s);
        ASSERT_TRUE(program.wait_for_end());
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(program.complaint(), "");
        EXPECT_EQ(program.steps().size(), 5u);
    }
}

// A reader that stopped reading (a paused pager) holds a write as long as it
// likes; the first Ctrl-C is told on standard error with the bound that
// will end the write (not the program's, which waits for nothing), and the write is given up there, or at once at the
// second Ctrl-C, with status 1 (the third would kill it). Here the reader's
// pipe has room for "connected to" and then none: the line of step 99
// waits. The bound after the Ctrl-C is shortened to 1.5 s; with a second
// Ctrl-C it is a minute, which the robot must not wait out.
//
// The Ctrl-C comes once the program has had step 99. A robot that a busy
// machine kept from its write until then tells it as ending the
// conversation after that step: such a round is followed by a new one
// (tests/support/paced_rounds.h).
struct held_write_run {
    scripted_program program;
    test_support::temp_dir dir;
    test_support::pipe_ends out;
    std::unique_ptr<test_support::child_process> robot;
    std::string first_notice;  // standard error after the first Ctrl-C
};

void ctrl_c_with_a_held_write(held_write_run& run) {
    ASSERT_GE(run.out.write_end, 0);
    // Two pages, the first full: a pipe takes a write while a page is free.
    ASSERT_EQ(::fcntl(run.out.write_end, F_SETPIPE_SZ, 8192), 8192);
    const std::string page(4096, 'x');
    ASSERT_EQ(::write(run.out.write_end, page.data(), page.size()), 4096);
    test_support::child_options options;
    options.standard_output = run.out.write_end;
    run.robot = std::make_unique<test_support::child_process>(
        "/bin/sh", std::vector<std::string>{"-c", "exec \"$0\" \"$@\" 2>err", KV_ROBOT, "--port",
                                            std::to_string(run.program.port())},
        run.dir.path(), options);
    ASSERT_TRUE(test_support::eventually([&] { return run.program.steps().size() == 100; }));
    run.robot->send_signal(SIGINT);
    const std::string err = run.dir.file("err");
    EXPECT_TRUE(test_support::eventually([&] {
        run.first_notice = test_support::read_file(err);
        return run.first_notice.find("(Ctrl-C again gives up at once)\n") != std::string::npos;
    })) << run.first_notice;
}

TEST(RobotAgainstScriptedProgram, AWriteHeldByAPausedReaderEndsAtTheBoundAfterCtrlCOrTheSecondCtrlC) {
    const std::string too_early = "\nkelvarom_robot: ending the conversation after step 99; ";
    for (const bool second : {true, false}) {
        SCOPED_TRACE(second ? "a second Ctrl-C" : "the bound");
        const robot_waits waits(second ? "5000,60000,1000,60000" : "5000,60000,1000,1500");
        const std::string notice =
            "\nkelvarom_robot: standard output is held by its reader; the conversation ends once it reads on, or the "
            "robot gives up " +
            std::string(second ? "60" : "1.5") +
            " s after the Ctrl-C, leaving the connection open (Ctrl-C again gives up at once)\n";
        const std::optional<std::unique_ptr<held_write_run>> paced = test_support::paced_rounds(
            [] {
                auto run = std::make_unique<held_write_run>();
                ctrl_c_with_a_held_write(*run);
                return run;
            },
            [&](const std::unique_ptr<held_write_run>& run) {
                return run->first_notice.starts_with(too_early) ? "the Ctrl-C came before the write of step 99"
                                                                : std::string();
            });
        ASSERT_TRUE(paced);
        held_write_run& run = **paced;
        ASSERT_EQ(run.first_notice, notice);
        if (second) run.robot->send_signal(SIGINT);
        const test_support::child_result result = run.robot->wait(20s);
        run.out.close_read_end();
        run.out.close_write_end();
        ASSERT_FALSE(result.timed_out);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(test_support::read_file(run.dir.file("err")),
                  notice + "kelvarom_robot: writing standard output failed: given up " +
                      (second ? "after a second Ctrl-C" : "1.5 s after Ctrl-C") +
                      "; stopped after step 99 with no button down, the connection left open\n");
        EXPECT_TRUE(run.program.wait_for_end());
        EXPECT_EQ(run.program.steps().size(), 100u);
        EXPECT_EQ(run.program.received().back(), "step") << "the controller is kept";
    }
}

// Whatever the program sends is shown escaped: a text that would retitle
// and clear the terminal reaches it as plain characters.
TEST(RobotAgainstScriptedProgram, TheProgramsTextsAreShownWithTheirControlBytesEscaped) {
    scripted_program program({.step_text = "\x1b]0;title\a\x1b[2J\\\x9b"});
    const test_support::child_result result = start_robot({"100"}, program.port())->wait(30s);
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_NE(result.output.find("step 99: wheels 115 115 2 2, \"\\e]0;title\\a\\e[2J\\\\\\x9b\"\n"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("\nactions: \\e]0;title\\a\\e[2J\\\\\\x9b 100\n"), std::string::npos)
        << result.output;
    for (const char c : result.output) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte < 0x7F)) << static_cast<int>(byte);
    }
}

// The program's texts are short names. A program that ends each step with a
// long text of its own cannot swell the robot's memory or lines: a text is
// shown by its first 100 bytes, and the summary names 20 texts at most.
TEST(RobotAgainstScriptedProgram, LongTextsAllDifferentKeepTheLinesShort) {
    const std::string long_text(100000, 'x');
    scripted_program program({.step_text = long_text, .numbered = true});
    const test_support::child_result result = start_robot({"100"}, program.port())->wait(30s);
    EXPECT_EQ(result.exit_status, 0) << result.output.substr(0, 2000);
    const auto shown = [&](int step) { return (std::to_string(step) + " " + long_text).substr(0, 100) + "..."; };
    EXPECT_NE(result.output.find("\nstep 99: wheels 115 115 2 2, \"" + shown(100) + "\"\n"), std::string::npos)
        << result.output.substr(0, 2000);
    std::string named;
    for (int step = 1; step <= 20; ++step) named += shown(step) + " 1, ";
    EXPECT_NE(result.output.find("\nactions: " + named + "(other texts) 80\n"), std::string::npos)
        << result.output.substr(0, 2000);
    EXPECT_LT(result.output.size(), 5000u);
}

// Host names as the test gives them: the robot runs in a mount namespace of
// its own (in a user namespace of its own where not root), where /etc/hosts
// is `hosts` and names are looked up in that file alone, whatever this
// machine's files and network would say.
class named_hosts {
public:
    explicit named_hosts(const std::string& hosts) {
        std::ofstream(dir.file("hosts")) << hosts;
        std::ofstream(dir.file("nsswitch.conf")) << "hosts: files\n";
    }

    std::unique_ptr<test_support::child_process> start(const std::string& program,
                                                       const std::vector<std::string>& words) const {
        std::vector<std::string> arguments = {"--mount"};
        if (::geteuid() != 0) arguments.insert(arguments.begin(), "--map-root-user");
        arguments.insert(arguments.end(),
                         {"/bin/sh", "-c",
                          "mount --bind \"$0\" /etc/hosts && mount --bind \"$1\" /etc/nsswitch.conf && shift && "
                          "exec \"$@\"",
                          dir.file("hosts"), dir.file("nsswitch.conf"), program});
        arguments.insert(arguments.end(), words.begin(), words.end());
        test_support::child_options options;
        options.standard_error_too = true;
        return std::make_unique<test_support::child_process>("/usr/bin/unshare", arguments, "/", options);
    }

    // What stops the namespace from being had here; "" when nothing does.
    std::string unavailable() const {
        const test_support::child_result result = start("/bin/true", {})->wait(30s);
        return result.exit_status == 0 ? "" : "status " + std::to_string(result.exit_status) + ": " + result.output;
    }

private:
    const test_support::temp_dir dir;
};

// A host given by name is looked up aside, within the robot's bounded wait,
// and reached; a name the lookup does not know ends the run with status 1
// and the lookup's reason.
TEST(RobotAgainstScriptedProgram, AHostNameIsLookedUpAndReachedAndAnUnknownOneEndsWithStatus1AndTheReason) {
    const named_hosts hosts("127.0.0.1 kelvarom-test-host\n");
    if (const std::string why = hosts.unavailable(); !why.empty()) GTEST_SKIP() << "no mount namespace: " << why;
    struct Case {
        std::string host;
        int status;
        // The robot's first line, around the address.
        std::string before, after;
        std::size_t steps;
    };
    const Case cases[] = {
        {"kelvarom-test-host", 0, "connected to ", "\n", 5},
        {"kelvarom-unknown-host", 1, "kelvarom_robot: cannot connect to ", ": Name or service not known\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        scripted_program program;
        const std::string port = std::to_string(program.port());
        const test_support::child_result result =
            hosts.start(KV_ROBOT, {"--host", c.host, "--port", port, "5"})->wait(30s);
        EXPECT_EQ(result.exit_status, c.status) << result.output;
        EXPECT_TRUE(result.output.starts_with(c.before + c.host + ":" + port + c.after)) << result.output;
        if (c.steps > 0) {
            ASSERT_TRUE(program.wait_for_end());
        }
        EXPECT_EQ(program.steps().size(), c.steps);
        EXPECT_EQ(program.complaint(), "");
    }
}

TEST(RobotAgainstScriptedProgram, ARefusedConnectionEndsWithStatus1AndTheAddressAndReason) {
    const test_support::unlistened_port nobody;
    ASSERT_NE(nobody.number(), 0);
    const std::uint16_t port = nobody.number();
    const test_support::child_result result = start_robot({"5"}, port)->wait(30s);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output,
              "kelvarom_robot: cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused\n");
}

// A loopback port that never answers a connect: its listen queue is full,
// so the system drops a new connection's first packet. On `address`
// (numeric), at `port` or one of the system's choosing.
class unanswered_port {
public:
    explicit unanswered_port(const std::string& address = "127.0.0.1", std::uint16_t port = 0) {
        sockaddr_storage where{};
        socklen_t length = test_support::numeric_address(address, port, where);
        auto* any = reinterpret_cast<sockaddr*>(&where);
        listener = ::socket(where.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        queued = ::socket(where.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (length == 0 || listener < 0 || queued < 0 || ::bind(listener, any, length) != 0 || ::listen(listener, 0) != 0 ||
            ::getsockname(listener, any, &length) != 0 || ::connect(queued, any, length) != 0) {
            close_both();
            throw std::runtime_error("no port to fill at " + address);
        }
        number = test_support::port_of(where);
    }
    ~unanswered_port() { close_both(); }
    unanswered_port(const unanswered_port&) = delete;
    unanswered_port& operator=(const unanswered_port&) = delete;

    std::uint16_t port() const { return number; }

private:
    void close_both() {
        if (queued >= 0) ::close(queued);
        if (listener >= 0) ::close(listener);
    }

    int listener = -1;
    int queued = -1;
    std::uint16_t number = 0;
};

// A connect that is never answered is told, and given up after the bound
// (shortened here: 0.2 s and 1.5 s, where a user waits 5 s and 60 s) or at
// a Ctrl-C, which says that it gave the connect up: no conversation began.
TEST(RobotAgainstScriptedProgram, AConnectThatIsNeverAnsweredIsGivenUpAfterTheBoundOrAtCtrlC) {
    for (const bool interrupted : {false, true}) {
        SCOPED_TRACE(interrupted ? "Ctrl-C" : "the bound");
        const unanswered_port nobody;
        const robot_waits waits(interrupted ? "200,60000" : "200,1500");
        auto robot = start_robot({"5"}, nobody.port());
        const std::string address = "127.0.0.1:" + std::to_string(nobody.port());
        const std::string notice = "kelvarom_robot: no answer from " + address + " for 0.2 s; giving up " +
                                   (interrupted ? "60" : "1.5") +
                                   " s after the robot began to connect (Ctrl-C gives up at once)\n";
        if (interrupted) {
            ASSERT_TRUE(robot->wait_for_output(notice));
            robot->send_signal(SIGINT);
        }
        const test_support::child_result result = robot->wait(20s);
        ASSERT_FALSE(result.timed_out) << result.output;
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.output, notice + "kelvarom_robot: cannot connect to " + address + ": " +
                                     (interrupted ? "given up after Ctrl-C" : "no answer within 1.5 s") + "\n");
    }
}

// A name lookup of the host that does not answer is told as a lookup, not as
// a connect, and given up at the connect's bound (shortened here: 0.2 s and
// 1.5 s) or at a Ctrl-C, beside a name server that never answers.
TEST(RobotAgainstScriptedProgram, ANameLookupThatDoesNotAnswerIsToldAsALookupAndGivenUpAtTheBoundOrAtCtrlC) {
    for (const bool interrupted : {false, true}) {
        SCOPED_TRACE(interrupted ? "Ctrl-C" : "the bound");
        std::string why_not;
        const std::optional<std::string> answer = test_support::run_beside_a_silent_name_server(
            [interrupted]() -> std::string {
                const robot_waits waits(interrupted ? "200,60000" : "200,1500");
                test_support::child_options options;
                options.standard_error_too = true;
                test_support::child_process robot(KV_ROBOT, {"--host", "nowhere.example", "5"}, "/", options);
                const std::string notice = std::string("kelvarom_robot: the name lookup of nowhere.example has not "
                                                       "answered for 0.2 s; giving up ") +
                                           (interrupted ? "60" : "1.5") +
                                           " s after the robot began to connect, or when the system's resolver gives "
                                           "up (Ctrl-C gives up at once)\n";
                if (interrupted) {
                    if (!robot.wait_for_output(notice)) return "no notice of the lookup";
                    robot.send_signal(SIGINT);
                }
                const test_support::child_result result = robot.wait(20s);
                const std::string expected = notice + "kelvarom_robot: cannot connect to nowhere.example:1230: " +
                                             (interrupted ? "given up after Ctrl-C"
                                                          : "the name lookup did not answer within 1.5 s") +
                                             "\n";
                if (result.timed_out || result.exit_status != 1 || result.output != expected) {
                    return "status " + std::to_string(result.exit_status) + ", output:\n" + result.output;
                }
                return "ok";
            },
            why_not);
        if (!answer) GTEST_SKIP() << "no place with a silent name server here: " << why_not;
        EXPECT_EQ(*answer, "ok");
    }
}

// Whether this machine has the IPv6 loopback address to listen on.
bool has_ipv6_loopback() {
    try {
        const unanswered_port probe("::1");
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// The addresses the resolver gives for `name` where `hosts` runs programs,
// in its order.
std::vector<std::string> resolved(const named_hosts& hosts, const std::string& name) {
    const test_support::child_result result = hosts.start("/usr/bin/getent", {"ahosts", name})->wait(30s);
    std::vector<std::string> addresses;
    std::istringstream lines(result.output);
    for (std::string address, kind, rest; lines >> address >> kind && std::getline(lines, rest);) {
        if (kind == "STREAM") addresses.push_back(address);
    }
    return addresses;
}

// A hosts file that gives `name` each of `addresses`.
std::string hosts_naming(const std::string& name, const std::vector<std::string>& addresses) {
    std::string text;
    for (const std::string& address : addresses) text += address + " " + name + "\n";
    return text;
}

// "::1" and 127.0.0.1 up to 127.0.0.`last`.
std::vector<std::string> loopback_addresses(int last) {
    std::vector<std::string> all = {"::1"};
    for (int i = 1; i <= last; ++i) all.push_back("127.0.0." + std::to_string(i));
    return all;
}

// A name whose first addresses drop every connect (a full listen queue) and
// whose last serves is reached within the robot's bound, which they would
// use up one after the other (shortened here to 20 s): the next address is
// tried a moment after the one before, which goes on waiting beside it and
// is kept where it answers first, late as it may be.
TEST(RobotAgainstScriptedProgram, ANameIsReachedAtAnAddressAfterOthersThatDropTheConnect) {
    if (!has_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback address here";
    struct Case {
        std::string name;
        std::vector<std::string> addresses;
        // The resolver's first address serves once its queue frees after a
        // while, the others drop; else its last serves.
        bool first_answers_late = false;
    };
    const Case cases[] = {
        {"multi", {"::1", "127.0.0.1"}},
        {"many", loopback_addresses(9)},
        {"multi", {"::1", "127.0.0.1"}, true},
    };
    const robot_waits waits("5000,20000");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (c.first_answers_late ? ", the first late" : ""));
        const named_hosts hosts(hosts_naming(c.name, c.addresses));
        if (const std::string why = hosts.unavailable(); !why.empty()) GTEST_SKIP() << "no mount namespace: " << why;
        std::vector<std::string> order = resolved(hosts, c.name);
        ASSERT_EQ(order.size(), c.addresses.size());
        if (c.first_answers_late) std::rotate(order.begin(), order.begin() + 1, order.end());
        scripted_program program(
            {.address = order.back(), .answers_after = c.first_answers_late ? 500ms : 0ms});
        std::vector<std::unique_ptr<unanswered_port>> dropping;
        for (std::size_t i = 0; i + 1 < order.size(); ++i) {
            dropping.push_back(std::make_unique<unanswered_port>(order[i], program.port()));
        }
        const std::string port = std::to_string(program.port());
        const test_support::child_result result =
            hosts.start(KV_ROBOT, {"--host", c.name, "--port", port, "5"})->wait(40s);
        EXPECT_EQ(result.exit_status, 0) << result.output;
        EXPECT_TRUE(result.output.starts_with("connected to " + c.name + ":" + port + "\n")) << result.output;
        ASSERT_TRUE(program.wait_for_end());
        EXPECT_EQ(program.steps().size(), 5u);
    }
}

// The smallest limit of open descriptors under which the robot, started
// where `hosts` runs programs, reaches a program at the one address of
// `name`: room for its own descriptors and one connect. 0 when none up to
// 64 does.
int descriptors_for_one_connect(const named_hosts& hosts, const std::string& name, const std::string& address) {
    for (int limit = 3; limit <= 64; ++limit) {
        scripted_program program({.address = address});
        const test_support::child_result result =
            hosts
                .start("/usr/bin/prlimit", {"--nofile=" + std::to_string(limit) + ":" + std::to_string(limit), KV_ROBOT,
                                            "--host", name, "--port", std::to_string(program.port()), "1"})
                ->wait(30s);
        if (result.exit_status == 0) return limit;
    }
    return 0;
}

// Where the descriptors allow one connect at a time, an address that drops
// the connect gives its descriptor up to the next address once its turn is
// over, so that every address is tried within the bound (shortened here to
// 10 s) and the last one is reached; where none answers, each address tells
// its own reason, none is left untried.
TEST(RobotAgainstScriptedProgram, DescriptorsForOneConnectAtATimeStillLetEveryAddressOfANameBeTried) {
    const std::vector<std::string> addresses = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    const named_hosts hosts(hosts_naming("many", addresses) + "127.0.0.9 one\n");
    if (const std::string why = hosts.unavailable(); !why.empty()) GTEST_SKIP() << "no mount namespace: " << why;
    const std::vector<std::string> order = resolved(hosts, "many");
    ASSERT_EQ(order.size(), addresses.size());
    const int limit = descriptors_for_one_connect(hosts, "one", "127.0.0.9");
    ASSERT_NE(limit, 0) << "no limit up to 64 lets the robot connect";
    const robot_waits waits("5000,10000");
    for (const bool last_serves : {true, false}) {
        SCOPED_TRACE(last_serves ? "the last serves" : "none answers");
        // The port: the scripted program's on the last address, or one
        // that drops there too.
        std::optional<scripted_program> program;
        std::vector<std::unique_ptr<unanswered_port>> dropping;
        if (last_serves) {
            program.emplace(program_script{.address = order.back()});
        } else {
            dropping.push_back(std::make_unique<unanswered_port>(order.back()));
        }
        const std::uint16_t number = last_serves ? program->port() : dropping.front()->port();
        for (std::size_t i = 0; i + 1 < order.size(); ++i) {
            dropping.push_back(std::make_unique<unanswered_port>(order[i], number));
        }
        const std::string port = std::to_string(number);
        const test_support::child_result result =
            hosts
                .start("/usr/bin/prlimit", {"--nofile=" + std::to_string(limit) + ":" + std::to_string(limit), KV_ROBOT,
                                            "--host", "many", "--port", port, "1"})
                ->wait(40s);
        ASSERT_FALSE(result.timed_out) << result.output;
        if (last_serves) {
            EXPECT_EQ(result.exit_status, 0) << result.output;
            EXPECT_TRUE(result.output.starts_with("connected to many:" + port + "\n")) << result.output;
            ASSERT_TRUE(program->wait_for_end());
            EXPECT_EQ(program->steps().size(), 1u);
            continue;
        }
        EXPECT_EQ(result.exit_status, 1) << result.output;
        std::string given_way;
        for (std::size_t i = 0; i + 1 < order.size(); ++i) given_way += (i == 0 ? "" : ", ") + order[i] + ":" + port;
        EXPECT_TRUE(result.output.ends_with("kelvarom_robot: cannot connect to many:" + port + ": " + given_way +
                                            ": given up for the next address (Too many open files); " + order.back() +
                                            ":" + port + ": no answer within 10 s\n"))
            << result.output;
    }
}

// The addresses that each reason of a failed connect counts, from
// "A, B: why; C, D, E and 4 more: other": {why: 2, other: 7}.
std::map<std::string, std::size_t> counted_reasons(const std::string& reasons) {
    std::map<std::string, std::size_t> counted;
    std::size_t from = 0;
    while (from < reasons.size()) {
        std::size_t end = reasons.find("; ", from);
        if (end == std::string::npos) end = reasons.size();
        const std::string group = reasons.substr(from, end - from);
        const std::size_t colon = group.find(": ");
        if (colon == std::string::npos) return {{"(no reason: " + group + ")", 0}};
        std::string addresses = group.substr(0, colon);
        std::size_t count = 1;
        if (const std::size_t more = addresses.find(" and "); more != std::string::npos) {
            count += std::stoul(addresses.substr(more + 5));
            addresses.erase(more);
        }
        for (std::size_t comma = addresses.find(", "); comma != std::string::npos; comma = addresses.find(", ", comma + 2)) {
            ++count;
        }
        counted[group.substr(colon + 2)] += count;
        from = end + 2;
    }
    return counted;
}

// When no address of a name connects, the robot tells each one's reason,
// those with the same reason together, three named and the rest counted:
// one that drops the connect has no answer within the bound (shortened here
// to 3 s or 1.5 s) or is given up at a Ctrl-C, one that refuses it says so,
// and those that the bound left no turn were not tried. The notice names
// the addresses still waited on.
TEST(RobotAgainstScriptedProgram, WhenNoAddressOfANameConnectsEachOnesReasonIsTold) {
    if (!has_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback address here";
    struct Case {
        std::string name;
        std::vector<std::string> addresses;
        std::vector<std::string> dropping;  // the others refuse
        std::string waits;
        bool interrupted;
        // The notice and the reasons, with P for the port; or the reasons'
        // counts where which addresses the bound reached varies.
        std::string notice, reasons;
        std::map<std::string, std::size_t> counts{};
    };
    const std::string bound = "; giving up 3 s after the robot began to connect (Ctrl-C gives up at once)\n";
    const Case cases[] = {
        {"multi", {"::1", "127.0.0.1"}, {"::1"}, "1000,3000", false,
         "no answer from multi:P for 1 s (waiting on [::1]:P; 1 failed)" + bound,
         "[::1]:P: no answer within 3 s; 127.0.0.1:P: Connection refused"},
        {"multi", {"::1", "127.0.0.1"}, {"::1"}, "1000,60000", true,
         "no answer from multi:P for 1 s (waiting on [::1]:P; 1 failed); giving up 60 s after the robot began to "
         "connect (Ctrl-C gives up at once)\n",
         "[::1]:P: given up after Ctrl-C; 127.0.0.1:P: Connection refused"},
        {"many", loopback_addresses(9), {}, "1000,3000", false, "", "", {{"Connection refused", 10}}},
        // Each address tried 250 ms after the one before: some 6 within the
        // bound, and the rest not.
        {"many", loopback_addresses(15), loopback_addresses(15), "60000,1500", false, "", "",
         {{"no answer within 1.5 s", 0}, {"not tried", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.waits);
        const robot_waits waits(c.waits);
        const named_hosts hosts(hosts_naming(c.name, c.addresses));
        if (const std::string why = hosts.unavailable(); !why.empty()) GTEST_SKIP() << "no mount namespace: " << why;
        // The port: one that drops on 127.0.0.1, or that refuses there.
        std::vector<std::unique_ptr<unanswered_port>> dropping;
        std::optional<test_support::unlistened_port> refusing;
        const bool first_drops = std::ranges::find(c.dropping, "127.0.0.1") != c.dropping.end();
        if (first_drops) {
            dropping.push_back(std::make_unique<unanswered_port>("127.0.0.1"));
        } else {
            refusing.emplace();
        }
        const std::uint16_t number = first_drops ? dropping.front()->port() : refusing->number();
        ASSERT_NE(number, 0);
        for (const std::string& address : c.dropping) {
            if (address != "127.0.0.1") dropping.push_back(std::make_unique<unanswered_port>(address, number));
        }
        const std::string port = std::to_string(number);
        const auto with_port = [&](std::string text) {
            for (std::size_t at = text.find(":P"); at != std::string::npos; at = text.find(":P", at)) {
                text.replace(at + 1, 1, port);
            }
            return text;
        };
        auto robot = hosts.start(KV_ROBOT, {"--host", c.name, "--port", port, "5"});
        const std::string notice = c.notice.empty() ? "" : "kelvarom_robot: " + with_port(c.notice);
        if (c.interrupted) {
            ASSERT_TRUE(robot->wait_for_output(notice));
            robot->send_signal(SIGINT);
        }
        const test_support::child_result result = robot->wait(30s);
        ASSERT_FALSE(result.timed_out) << result.output;
        EXPECT_EQ(result.exit_status, 1) << result.output;
        const std::string failure = "kelvarom_robot: cannot connect to " + c.name + ":" + port + ": ";
        ASSERT_TRUE(result.output.starts_with(notice + failure)) << result.output;
        const std::string reasons = result.output.substr(notice.size() + failure.size());
        if (c.counts.empty()) {
            EXPECT_EQ(reasons, with_port(c.reasons) + "\n");
            continue;
        }
        ASSERT_TRUE(reasons.ends_with("\n"));
        const std::map<std::string, std::size_t> counted = counted_reasons(reasons.substr(0, reasons.size() - 1));
        // Every address counted once, under the reasons expected (each as
        // many times as given, where given).
        std::size_t all = 0;
        for (const auto& [reason, count] : counted) all += count;
        EXPECT_EQ(all, c.addresses.size()) << reasons;
        EXPECT_EQ(counted.size(), c.counts.size()) << reasons;
        for (const auto& [reason, count] : c.counts) {
            EXPECT_TRUE(counted.contains(reason)) << reasons;
            if (count > 0 && counted.contains(reason)) {
                EXPECT_EQ(counted.at(reason), count) << reasons;
            }
        }
        // The addresses named: three a reason at most, the line short.
        EXPECT_LT(reasons.size(), 200u) << reasons;
    }
}

// An address in brackets is that address, never a name, shown as given:
// reached, or refused as any address is; a name in brackets is no address.
TEST(RobotAgainstScriptedProgram, AnAddressInBracketsIsTakenAsThatAddress) {
    struct Case {
        std::string host;
        std::string listening;  // the scripted program's address; none: refused
        int status;
        std::string line;  // the first, with P for the port
    };
    const Case cases[] = {
        {"[::1]", "::1", 0, "connected to [::1]:P"},
        {"::1", "::1", 0, "connected to [::1]:P"},
        {"[127.0.0.1]", "127.0.0.1", 0, "connected to [127.0.0.1]:P"},
        {"[::1]", "", 1, "kelvarom_robot: cannot connect to [::1]:P: Connection refused"},
        {"[localhost]", "", 1, "kelvarom_robot: cannot connect to [localhost]:P: not a numeric address in brackets"},
        // A scope the system takes for none is told as such, in brackets or not.
        {"[fe80::1%kv-none]", "", 1,
         "kelvarom_robot: cannot connect to [fe80::1%kv-none]:P: no interface named kv-none here"},
        {"fe80::1%kv-none", "", 1,
         "kelvarom_robot: cannot connect to [fe80::1%kv-none]:P: no interface named kv-none here"},
        {"[::1%lo]", "", 1,
         "kelvarom_robot: cannot connect to [::1%lo]:P: the scope lo is no interface number, and only a link-local "
         "address takes an interface's name"},
    };
    const bool ipv6 = has_ipv6_loopback();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        if (!ipv6 && c.host.find("::") != std::string::npos) continue;
        std::optional<scripted_program> program;
        std::optional<test_support::unlistened_port> refusing;
        if (c.listening.empty()) {
            refusing.emplace();
        } else {
            program.emplace(program_script{.address = c.listening});
        }
        const std::uint16_t port = program ? program->port() : refusing->number();
        ASSERT_NE(port, 0);
        std::string line = c.line;
        line.replace(line.find(":P") + 1, 1, std::to_string(port));
        const test_support::child_result result = start_robot({"--host", c.host, "5"}, port)->wait(30s);
        EXPECT_EQ(result.exit_status, c.status) << result.output;
        EXPECT_TRUE(result.output.starts_with(line + "\n")) << result.output;
        if (program) {
            ASSERT_TRUE(program->wait_for_end());
            EXPECT_EQ(program->steps().size(), 5u);
        }
    }
}

// What the robot echoes of its own arguments is escaped as the program's
// bytes are: a word or a host that would retitle or clear the terminal
// reaches it as plain characters, and a long one cannot swell its line.
TEST(RobotAgainstScriptedProgram, ItsOwnArgumentsAreEchoedEscaped) {
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string begins;
    };
    const std::string try_help = "\nTry 'kelvarom_robot --help' for more information.\n";
    const Case cases[] = {
        {{"x\x1b]0;TITLE\a"}, 2, "kelvarom_robot: unknown word \"x\\e]0;TITLE\\a\"" + try_help},
        {{"--\x1b[2J"}, 2, "kelvarom_robot: unknown option \"--\\e[2J\"" + try_help},
        // A name that no resolver has: given up within the bound at worst.
        {{"--host", "x\x1b" "c\a\x9b", "5"}, 1, "kelvarom_robot: cannot connect to x\\ec\\a\\x9b:1230: "},
        // A bracket outside [ADDRESS] names no host: refused as written.
        {{"--host", "x\x1b]0;TITLE\a\x9b", "5"}, 2,
         "kelvarom_robot: --host \"x\\e]0;TITLE\\a\\x9b\": an address in brackets is written [ADDRESS]" + try_help},
        // A long one is cut to 100 bytes as shown.
        {{std::string(99, 'y') + "\x1b" + std::string(200, 'y')}, 2,
         "kelvarom_robot: unknown word \"" + std::string(99, 'y') + "...\"" + try_help},
        {{"--host", std::string(300, 'h'), "5"}, 1,
         "kelvarom_robot: cannot connect to " + std::string(100, 'h') + "...:1230: "},
        {{std::string(150, '9')}, 2,
         "kelvarom_robot: a number of steps is from 1 to 1000000000, not " + std::string(100, '9') + "..." + try_help},
    };
    const robot_waits waits("200,1500");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.begins);
        test_support::child_options options;
        options.standard_error_too = true;
        test_support::child_process robot(KV_ROBOT, c.words, "/", options);
        const test_support::child_result result = robot.wait(30s);
        EXPECT_EQ(result.exit_status, c.status) << result.output;
        EXPECT_TRUE(result.output.starts_with(c.begins)) << result.output;
        for (const char byte : result.output) {
            EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7F)) << static_cast<int>(static_cast<unsigned char>(byte));
        }
    }
}

// A wrong word or option gets its reason and a pointer to --help on
// standard error, not the usage, which would push the reason off a small
// screen; --help prints the usage on standard output.
TEST(RobotAgainstScriptedProgram, AWrongWordGetsItsReasonAndAPointerToHelpWithStatus2) {
    struct Case {
        std::vector<std::string> words;
        std::string why;
    };
    const Case cases[] = {
        {{"bogusword"}, "unknown word \"bogusword\""},
        {{"--nosuch"}, "unknown option \"--nosuch\""},
        {{"5", "--host"}, "--host needs a host name or address"},
        {{"command", "99"}, "\"command\" needs an operator command from 0 to 10"},
        {{"--port"}, "--port needs a port number from 1 to 65535"},
    };
    // Each run twice: standard output alone (standard error closed, so
    // /dev/null), then with standard error.
    const auto run = [](const std::vector<std::string>& words, bool with_errors) {
        test_support::child_options options;
        options.standard_error_too = with_errors;
        if (!with_errors) options.closed_descriptors = {2};
        return test_support::child_process(KV_ROBOT, words, "/", options).wait(30s);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const test_support::child_result alone = run(c.words, false);
        EXPECT_EQ(alone.exit_status, 2);
        EXPECT_EQ(alone.output, "");
        const test_support::child_result both = run(c.words, true);
        EXPECT_EQ(both.exit_status, 2);
        EXPECT_EQ(both.output, "kelvarom_robot: " + c.why + "\nTry 'kelvarom_robot --help' for more information.\n")
            << "the reason and the pointer, nothing more";
    }
    for (const std::string help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        for (const bool with_errors : {false, true}) {
            const test_support::child_result result = run({"5", help}, with_errors);
            EXPECT_EQ(result.exit_status, 0);
            EXPECT_EQ(result.output, robot::usage_text());
        }
    }
}

}  // namespace
