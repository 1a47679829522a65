// The program's console in a real terminal (tmux): the status header, the
// table labels, the label block, the mode texts and the scroll keys; the
// terminal's flow-control keys, the ways out and the terminal left as it
// was; a terminal that cannot show the console.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/program/console_start.h"
#include "tests/support/program_port.h"
#include "tests/support/robot_simulator.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminfo_entry.h"
#include "tests/support/tmux_session.h"

namespace {

using screen_lines = std::vector<std::string>;

using test_support::connect_when_listening;

std::string received(const test_support::robot_simulator& sim) {
    std::string types = "received:";
    for (const std::uint32_t type : sim.received_types()) types += " " + std::to_string(type);
    return types + "\n";
}

// A step answered whole, then a step whose first request gets a reply of the
// wrong type: the program reports it and ends the connection.
testing::AssertionResult step_then_faulty_reply(std::unique_ptr<test_support::simulator_peer> peer) {
    if (!peer) return testing::AssertionFailure() << "no connection";
    test_support::robot_simulator sim(std::move(peer));
    if (!sim.run_step(std::chrono::seconds(30))) return testing::AssertionFailure() << received(sim);
    sim.set_reply_fault(test_support::reply_fault::wrong_type);
    if (!sim.peer().send_frame(test_support::sim_wire::run_step)) return testing::AssertionFailure() << "no send";
    if (!sim.peer().wait_for_end(std::chrono::seconds(30))) {
        return testing::AssertionFailure() << "the faulty reply kept the connection";
    }
    return testing::AssertionSuccess();
}

class ProgramConsole : public testing::Test {
protected:
    // A 60 x 100 terminal holds one row block and two column groups: the
    // label block starts at row 40.
    ProgramConsole() : ProgramConsole(60, 100, "tmux-256color") {}
    ProgramConsole(int rows, int cols, std::string terminal) : rows(rows), cols(cols), terminal(std::move(terminal)) {}

    // The program in a new folder, started again while it could not set its
    // console up in time (tests/program/console_start.h).
    void SetUp() override {
        std::optional<program_test::pane_start> paced =
            program_test::paced_start([&](const test_support::temp_dir& folder) {
                return std::make_unique<test_support::tmux_session>(KV_PROGRAM, folder.path(), rows, cols, terminal);
            });
        ASSERT_TRUE(paced);
        dir = std::move(paced->dir);
        tmux = std::move(paced->tmux);
    }

    // The next test binds port 1230 again: the program must be gone, not
    // just told to go. Ctrl-C ends it at once.
    void TearDown() override {
        if (!tmux) return;
        tmux->send_keys("C-c");
        bool ended = false;
        for (int i = 0; i < 200 && !ended; ++i) {
            ended = tmux->pane_variable("pane_dead") == "1";
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(ended) << dump();
    }

    bool shows(int row, int col, const std::string& text) {
        return tmux->wait_for_screen([&](const screen_lines& lines) {
            return tmux->text_at(lines, row, col, static_cast<int>(text.size())) == text;
        });
    }
    std::string dump() {
        std::string all;
        for (const std::string& line : tmux->screen()) all += line + "\n";
        return all;
    }

    const int rows;
    const int cols;
    const std::string terminal;
    std::unique_ptr<test_support::temp_dir> dir;
    std::unique_ptr<test_support::tmux_session> tmux;
};

// Whether a row of the screen holds `text` and nothing else but blanks.
bool has_line(const screen_lines& lines, const std::string& text) {
    for (const std::string& line : lines) {
        const std::size_t first = line.find_first_not_of(' ');
        const std::size_t last = line.find_last_not_of(' ');
        if (first != std::string::npos && line.substr(first, last - first + 1) == text) return true;
    }
    return false;
}

TEST_F(ProgramConsole, ShowsTheStepTheModeAndTheLabelsAndScrollsWithTheKeys) {
    auto peer = connect_when_listening();
    ASSERT_TRUE(peer) << dump();
    test_support::robot_simulator sim(std::move(peer));

    const char* const labels[] = {"preferred value:",   "actual value:",
                                  "discrepancy:",       "actual value diff:",
                                  "anticipated discrepancy diff:", "unanticipated discrepancy diff:"};
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(shows(40 + 2 * i, 10, labels[i])) << labels[i] << "\n" << dump();

    ASSERT_TRUE(sim.run_step(std::chrono::seconds(30))) << received(sim) << dump();
    EXPECT_TRUE(shows(1, 1, "step: 0 complete")) << dump();
    EXPECT_TRUE(shows(1, 30, "mode: MODE_LEARN")) << dump();
    EXPECT_TRUE(shows(3, 1, "R 0 ")) << dump();

    // The tables scroll by a row with the arrow keys, by a page with the
    // page keys (one block here).
    tmux->send_keys("Down");
    EXPECT_TRUE(shows(3, 1, "R 1 ")) << dump();
    tmux->send_keys("Up");
    EXPECT_TRUE(shows(3, 1, "R 0 ")) << dump();
    tmux->send_keys("NPage");
    EXPECT_TRUE(shows(3, 1, "R 1 ")) << dump();
    tmux->send_keys("PPage");
    EXPECT_TRUE(shows(3, 1, "R 0 ")) << dump();

    // The predict button switches the mode, shown until the state ends.
    sim.set_button("button_predict.click", 1);
    ASSERT_TRUE(sim.run_step(std::chrono::seconds(30)));
    EXPECT_TRUE(shows(1, 30, "mode: MODE_PREDICT")) << dump();
    EXPECT_TRUE(shows(1, 50, "MODE SWITCHING")) << dump();
    EXPECT_TRUE(shows(1, 1, "step: 1 complete")) << dump();
}

// A resize lays the console out as a start at the new size would, with no
// step needed: 72 columns hold one column group (a window of 40 columns,
// which cuts the header, and nothing is left beside it); 100 columns hold
// two again, and the header is whole.
TEST_F(ProgramConsole, AResizeLaysTheConsoleOutAsAStartAtThatSizeWould) {
    auto peer = connect_when_listening();
    ASSERT_TRUE(peer) << dump();
    test_support::robot_simulator sim(std::move(peer));
    ASSERT_TRUE(sim.run_step(std::chrono::seconds(30))) << received(sim) << dump();
    EXPECT_TRUE(shows(1, 30, "mode: MODE_LEARN")) << dump();

    tmux->resize(60, 72);
    const auto cut_at_40 = [&](const screen_lines& lines) {
        for (const std::string& line : lines) {
            const std::size_t last = line.find_last_not_of(' ');
            if (last != std::string::npos && last >= 40) return false;
        }
        return tmux->text_at(lines, 1, 30, 10) == "mode: MODE" &&
               tmux->text_at(lines, 50, 10, 30) == "unanticipated discrepancy diff";
    };
    EXPECT_TRUE(tmux->wait_for_screen(cut_at_40)) << dump();

    tmux->resize(60, 100);
    EXPECT_TRUE(shows(1, 30, "mode: MODE_LEARN")) << dump();
    EXPECT_TRUE(shows(50, 10, "unanticipated discrepancy diff:")) << dump();
    EXPECT_TRUE(shows(1, 1, "step: 0 complete")) << dump();
}

// The rows that a report takes on the screen: from row 6 on, between the
// first table row and the step's drawings, each from column 1.
constexpr int k_report_row = 6;

// Whether the screen shows `rows` from the report's first row on, each alone
// on its row within the window's `width`, and a blank row after them.
bool shows_report(const screen_lines& lines, const std::vector<std::string>& rows, int width) {
    const auto at = [&](int row) {
        std::string text = row < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(row)] : "";
        text.resize(static_cast<std::size_t>(width), ' ');
        return text.substr(0, static_cast<std::size_t>(width));
    };
    const auto padded = [&](const std::string& row) {
        std::string text = " " + row;
        text.resize(static_cast<std::size_t>(width), ' ');
        return text;
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (at(k_report_row + static_cast<int>(i)) != padded(rows[i])) return false;
    }
    return at(k_report_row + static_cast<int>(rows.size())) == std::string(static_cast<std::size_t>(width), ' ');
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The faulty reply's report as "server.log" keeps it.
const std::string k_logged_faulty_reply =
    "Error detect: \r\n\t\t==> error code: 10054\r\n\t\t==> error message: wrong reply cmd_id\r\n";

// A simulator's faulty reply ends its connection with an error report. While
// the console is shown, the report is in its rows below the first table row,
// whole, and no line of it anywhere else: not over the tables, not left
// behind by a redraw, and still there once the next simulator is served.
// "server.log" keeps it.
TEST_F(ProgramConsole, AnErrorReportGoesToItsRowsAndNowhereElse) {
    ASSERT_TRUE(step_then_faulty_reply(connect_when_listening())) << dump();
    auto peer = connect_when_listening();
    ASSERT_TRUE(peer) << dump();
    test_support::robot_simulator sim(std::move(peer));
    ASSERT_TRUE(sim.run_step(std::chrono::seconds(30))) << received(sim) << dump();
    tmux->send_keys("Down");  // a redraw of the whole screen
    EXPECT_TRUE(shows(3, 1, "R 1 ")) << dump();

    // Two column groups make the window 73 columns wide.
    const std::vector<std::string> report = {"Error detect:", "  ==> error code: 10054",
                                             "  ==> error message: wrong reply cmd_id"};
    EXPECT_TRUE(tmux->wait_for_screen([&](const screen_lines& lines) { return shows_report(lines, report, 73); }))
        << dump();
    const screen_lines lines = tmux->screen();
    for (std::size_t row = 0; row < lines.size(); ++row) {
        if (row >= k_report_row && row < k_report_row + report.size()) continue;
        for (const char* part : {"Error detect", "==> error", "wrong reply"}) {
            EXPECT_EQ(lines[row].find(part), std::string::npos) << "row " << row << ": " << lines[row] << "\n" << dump();
        }
    }
    EXPECT_EQ(count_of(test_support::read_file(dir->file("server.log")), k_logged_faulty_reply), 1u);
}

// At the smallest window (51 x 40) and at a terminal of 55 x 100 (a window
// of 73 columns), the start's report of a network file that is there and
// does not load is shown whole, and so is a faulty reply's report after it,
// over it. "server.log" keeps the faulty reply's report, and the failed load
// once, in the network file's own line.
TEST(ProgramConsoleReports, AreShownWholeAtNarrowWindowsAndKeptInTheServerLog) {
    struct Case {
        int rows, cols, window_cols;
        std::vector<std::string> start_report, faulty_reply;
    };
    const Case cases[] = {
        {51,
         40,
         40,
         {"network not loaded from", "\"net_o_30_6_4_insightful_operant_7.dat\"", ": not a regular file; the network",
          "starts empty"},
         {"Error detect:", "  ==> error code: 10054", "  ==> error message: wrong reply cmd_id"}},
        {55,
         100,
         73,
         {"network not loaded from \"net_o_30_6_4_insightful_operant_7.dat\": not a",
          "regular file; the network starts empty"},
         {"Error detect:", "  ==> error code: 10054", "  ==> error message: wrong reply cmd_id"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols));
        const std::optional<program_test::pane_start> paced =
            program_test::paced_start([&](const test_support::temp_dir& folder) {
                std::filesystem::create_directory(folder.file("net_o_30_6_4_insightful_operant_7.dat"));
                return std::make_unique<test_support::tmux_session>(KV_PROGRAM, folder.path(), c.rows, c.cols);
            });
        ASSERT_TRUE(paced);
        const test_support::temp_dir& dir = *paced->dir;
        ASSERT_TRUE(std::filesystem::is_directory(dir.file("net_o_30_6_4_insightful_operant_7.dat")));
        const test_support::tmux_session& tmux = *paced->tmux;
        const auto dump = [&] {
            std::string all;
            for (const std::string& line : tmux.screen()) all += line + "\n";
            return all;
        };
        const auto shows_whole = [&](const std::vector<std::string>& report) {
            return tmux.wait_for_screen(
                [&](const screen_lines& lines) { return shows_report(lines, report, c.window_cols); });
        };
        EXPECT_TRUE(shows_whole(c.start_report)) << dump();

        ASSERT_TRUE(step_then_faulty_reply(connect_when_listening())) << dump();
        EXPECT_TRUE(shows_whole(c.faulty_reply)) << dump();

        const std::string log = test_support::read_file(dir.file("server.log"));
        EXPECT_EQ(count_of(log, k_logged_faulty_reply), 1u) << log;
        EXPECT_EQ(count_of(log, "not a regular file"), 1u) << log;

        tmux.send_keys("C-c");
        EXPECT_TRUE(tmux.wait_for_screen([&](const screen_lines&) { return tmux.pane_variable("pane_dead") == "1"; }));
    }
}

// The terminal of an editor's shell buffer, or of some CI runners: it takes
// text but cannot place the cursor or clear the screen.
class ProgramOnADumbTerminal : public ProgramConsole {
protected:
    ProgramOnADumbTerminal() : ProgramConsole(60, 200, "dumb") {}
};

// No console there: the program says so as it does without any terminal, and
// its reports arrive as plain lines.
TEST_F(ProgramOnADumbTerminal, SaysThereIsNoConsoleAndWritesReportsAsPlainLines) {
    auto peer = connect_when_listening();
    ASSERT_TRUE(peer) << dump();
    test_support::robot_simulator sim(std::move(peer));
    ASSERT_TRUE(sim.run_step(std::chrono::seconds(30))) << received(sim) << dump();
    EXPECT_TRUE(tmux->wait_for_screen([](const screen_lines& lines) { return has_line(lines, "mingi jama akna loomisega"); }))
        << dump();

    sim.set_reply_fault(test_support::reply_fault::wrong_type);
    ASSERT_TRUE(sim.peer().send_frame(test_support::sim_wire::run_step));
    ASSERT_TRUE(sim.peer().wait_for_end(std::chrono::seconds(30))) << "the faulty reply kept the connection";
    EXPECT_TRUE(tmux->wait_for_screen([](const screen_lines& lines) {
        return has_line(lines, "Error detect:") && has_line(lines, "==> error code: 10054") &&
               has_line(lines, "==> error message: wrong reply cmd_id");
    })) << dump();
}

// The program in a tmux pane under a shell that notes the terminal's
// settings (stty -g) before the program starts and after it has ended, by
// whatever way, the program's process id and its status (128 + the signal
// when one ended it). `setup` is shell commands run first, each followed by
// "&& ".
class wrapped_program {
public:
    explicit wrapped_program(const test_support::temp_dir& dir, const std::string& setup = "", int cols = 100)
        : dir(dir),
          tmux("cd '" + dir.path() + "' && " + setup + "ulimit -c 0 && stty -g > tty_before && trap : INT QUIT && "
                   "sh -c 'echo $$ > program_pid && exec \"$0\"' '" KV_PROGRAM "'; "
                   "status=$?; stty -g > tty_after; echo $status > program_status",
               dir.path(), 60, cols) {}

    const test_support::tmux_session& pane() const { return tmux; }

    // 0 until the program has started.
    pid_t pid() const {
        std::ifstream file(dir.file("program_pid"));
        pid_t pid = 0;
        file >> pid;
        return file ? pid : 0;
    }

    // Waits for the program's end and the settings after it; its status, or
    // nothing after `timeout`.
    std::optional<int> wait_for_end(std::chrono::milliseconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const std::string status = test_support::read_file(dir.file("program_status"));
            if (!status.empty() && status.back() == '\n') return std::stoi(status);
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The pane's screen.
    std::string shown() const {
        std::string all;
        for (const std::string& line : tmux.screen()) all += line + "\n";
        return all;
    }

    std::string settings_before() const { return test_support::read_file(dir.file("tty_before")); }
    std::string settings_after() const { return test_support::read_file(dir.file("tty_after")); }

private:
    const test_support::temp_dir& dir;
    test_support::tmux_session tmux;
};

// A wrapped program in a folder of its own.
struct wrapped_start {
    std::unique_ptr<test_support::temp_dir> dir;
    std::unique_ptr<wrapped_program> program;
};

// Once port 1230 is free, a wrapped program in a new folder, started again
// while it could not set its console up in time
// (tests/program/console_start.h); none where no round was timely.
std::optional<wrapped_start> paced_wrapped_start(const std::string& setup = "", int cols = 100) {
    return test_support::paced_rounds(
        [&] {
            wrapped_start round;
            [] { ASSERT_TRUE(test_support::program_port_free()); }();
            if (testing::Test::HasFatalFailure()) return round;
            round.dir = std::make_unique<test_support::temp_dir>();
            round.program = std::make_unique<wrapped_program>(*round.dir, setup, cols);
            return round;
        },
        [](const wrapped_start& round) {
            return round.program ? program_test::console_too_late(round.program->pane()) : std::string();
        });
}

// Ctrl-S is the terminal's XOFF, a common slip of the hand. While the console
// is shown it is a key like any other: the console goes on drawing, steps are
// answered, and every way out ends the program as before, at once for the
// interrupt and break keys and with status 0 on SIGTERM and the signals that
// end it as SIGTERM does, leaving the terminal's settings as they were
// (output flow control on again).
TEST(ProgramConsoleKeys, CtrlSStopsNeitherTheStepsNorTheWaysOut) {
    struct way_out {
        const char* name;
        std::function<void(wrapped_program&)> take;
        int status;
    };
    const way_out ways[] = {
        {"SIGTERM", [](wrapped_program& program) { kill(program.pid(), SIGTERM); }, 0},
        {"SIGPWR", [](wrapped_program& program) { kill(program.pid(), SIGPWR); }, 0},
        {"SIGXCPU", [](wrapped_program& program) { kill(program.pid(), SIGXCPU); }, 0},
        {"Ctrl-C", [](wrapped_program& program) { program.pane().send_keys("C-c"); }, 128 + SIGINT},
        {"Ctrl-\\", [](wrapped_program& program) { program.pane().send_keys("C-\\"); }, 128 + SIGQUIT},
    };
    for (const way_out& way : ways) {
        SCOPED_TRACE(way.name);
        const std::optional<wrapped_start> paced = paced_wrapped_start();
        ASSERT_TRUE(paced);
        wrapped_program& program = *paced->program;
        auto peer = connect_when_listening();
        ASSERT_TRUE(peer);
        test_support::robot_simulator sim(std::move(peer));
        ASSERT_TRUE(sim.run_step(std::chrono::seconds(30)));
        ASSERT_TRUE(program.pane().wait_for_screen([&](const screen_lines& lines) {
            return program.pane().text_at(lines, 1, 1, 16) == "step: 0 complete";
        }));
        ASSERT_NE(program.pid(), 0);

        program.pane().send_keys("C-s");
        // Each step is answered and drawn before the next. A stopped terminal
        // shows no drawing, and after a few the one that blocks in its write
        // holds the steps too.
        for (int step = 1; step <= 10; ++step) {
            ASSERT_TRUE(sim.run_step(std::chrono::seconds(10))) << "step " << step << " after Ctrl-S";
            const std::string header = "step: " + std::to_string(step) + " complete";
            ASSERT_TRUE(program.pane().wait_for_screen([&](const screen_lines& lines) {
                return program.pane().text_at(lines, 1, 1, static_cast<int>(header.size())) == header;
            })) << header;
        }

        const auto asked = std::chrono::steady_clock::now();
        way.take(program);
        const std::optional<int> status = program.wait_for_end(std::chrono::seconds(20));
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
        ASSERT_TRUE(status.has_value()) << "still running 20 s later";
        EXPECT_EQ(*status, way.status);
        EXPECT_LE(took, std::chrono::seconds(10));
        EXPECT_NE(program.settings_before(), "<missing>");
        EXPECT_EQ(program.settings_after(), program.settings_before());
    }
}

// A terminal larger than the console takes, whatever gives its size (the
// terminal, or where it gives 0 x 0 its type's description): the program
// says so, shows no console, serves at once and ends on SIGTERM with status
// 0. Under an address-space limit: a curses that took such a size would run
// short soon instead of taking the machine's memory (AddressSanitizer's
// shadow memory leaves no such limit a start).
TEST(ProgramConsoleSize, ATerminalTooLargeGetsNoConsoleAndTheProgramServes) {
#if defined(KV_SANITIZE)
    const std::string limit;
#else
    const std::string limit = "ulimit -v 1000000 && ";
#endif
    const test_support::terminfo_entry huge_type(32767, 32767);
    struct Case {
        const char* name;
        std::string setup;
        const char* reason;
    };
    const Case cases[] = {
        {"0 x 0, described as 32767 x 32767",
         "stty rows 0 cols 0 && export TERMINFO='" + huge_type.directory() + "' TERM=" + huge_type.name() + " && ",
         "The console is not shown: a terminal of 32767 rows and 32767 columns is too large for it (1000 rows and "
         "1000 columns at most)."},
        {"3000 x 3000", "stty rows 3000 cols 3000 && ",
         "The console is not shown: a terminal of 3000 rows and 3000 columns is too large for it (1000 rows and "
         "1000 columns at most)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<wrapped_start> paced = paced_wrapped_start(c.setup + limit, 200);
        ASSERT_TRUE(paced);
        wrapped_program& program = *paced->program;
        const auto shown = [&] { return program.shown(); };
        auto peer = connect_when_listening();
        ASSERT_TRUE(peer) << shown();
        test_support::robot_simulator sim(std::move(peer));
        ASSERT_TRUE(sim.run_step(std::chrono::seconds(30))) << received(sim) << shown();
        EXPECT_TRUE(program.pane().wait_for_screen([&](const screen_lines& lines) { return has_line(lines, c.reason); }))
            << shown();
        kill(program.pid(), SIGTERM);
        const std::optional<int> status = program.wait_for_end(std::chrono::seconds(20));
        ASSERT_TRUE(status.has_value()) << "still running 20 s later";
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(program.settings_after(), program.settings_before());
    }
}

}  // namespace
