// The program's console on a terminal that stops taking output: its output
// stopped from outside, a reader that stops reading or reads slowly. The
// steps keep their pace, every way out ends the program in its time with
// its closing lines, and once the terminal takes output again the console
// is drawn whole. Without a console the reports on such a terminal hold no
// step either.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/log_lines.h"
#include "tests/support/program_port.h"
#include "tests/support/program_terminal.h"
#include "tests/support/robot_simulator.h"
#include "tests/support/temp_dir.h"
#include "tests/support/paced_rounds.h"

namespace {

using namespace std::chrono_literals;
using test_support::program_terminal;

// The console's header shows the mode from its first drawing on.
constexpr const char* k_console_drawn = "MODE_LEARN";

// `apply` stalls the terminal and says whether it then took nothing. A slow
// reader frees room now and then, so whether it is full is asked before the
// reader starts.
struct stall {
    const char* name;
    std::function<bool(program_terminal&)> apply;
};

// A reader that stops reading takes a minute of steps to fill what the
// terminal holds: the test fills it at once.
const stall k_stalls[] = {
    {"output stopped from outside",
     [](program_terminal& terminal) {
         terminal.stop_output();
         return terminal.full();
     }},
    {"a reader that stops reading, the terminal full",
     [](program_terminal& terminal) {
         terminal.stop_reading();
         terminal.fill();
         return terminal.full();
     }},
    {"a reader that takes 10 bytes a second, the terminal full",
     [](program_terminal& terminal) {
         terminal.stop_reading();
         terminal.fill();
         const bool full = terminal.full();
         terminal.read_slowly(10);
         return full;
     }},
};

std::size_t test_series_lines(const test_support::temp_dir& dir) {
    const std::string name = dir.file_starting_with("testseries ");
    if (name.empty()) return 0;
    std::ifstream file(name);
    std::size_t lines = 0;
    for (std::string line; std::getline(file, line);) ++lines;
    return lines;
}

// Waits until `terminal` shows `opened` (the console's fate at the start) or
// the program said that it could not set its console up in time, 30 s at
// most; what it then said, if it did.
std::string console_too_late(const program_terminal& terminal, const std::string& opened) {
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;;) {
        const std::string shown = terminal.output();
        const std::string late = test_support::console_too_late(shown);
        if (!late.empty() || shown.find(opened) != std::string::npos) return late;
        if (std::chrono::steady_clock::now() > deadline) return "";
        std::this_thread::sleep_for(50ms);
    }
}

// The program on a terminal of 60 x 200 with its console drawn, and a robot
// that has run a few steps; `as_a_job` as a shell's job (Ctrl-Z stops it).
struct console_run {
    explicit console_run(bool as_a_job = false)
        : port_free(test_support::program_port_free()),
          terminal(KV_PROGRAM, dir.path(), 60, 200, "tmux-256color", {}, as_a_job) {}

    testing::AssertionResult start() {
        if (!port_free) return port_free;
        if (!terminal.wait_for_output(k_console_drawn, 0, 30s)) {
            return testing::AssertionFailure() << "no console:\n" << terminal.output();
        }
        auto peer = test_support::connect_when_listening(30s);
        if (!peer) return testing::AssertionFailure() << "the program does not listen";
        sim.emplace(std::move(peer));
        for (int step = 0; step < 5; ++step) {
            if (!sim->run_step(30s)) return testing::AssertionFailure() << "step " << step << " not answered";
        }
        return testing::AssertionSuccess();
    }

    // Steps for `span`, each within 5 s; how many were answered.
    std::size_t steps_for(std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        std::size_t answered = 0;
        while (std::chrono::steady_clock::now() < end && sim->run_step(5s)) ++answered;
        return answered;
    }

    // The terminal takes output again, all there is.
    void unstall() {
        terminal.restart_output();
        terminal.read_all();
    }


    test_support::temp_dir dir;
    testing::AssertionResult port_free;
    program_terminal terminal;
    std::optional<test_support::robot_simulator> sim;
};

// The program on a terminal of `rows` x `cols`, in a folder of its own.
struct terminal_run {
    terminal_run(int rows, int cols) : terminal(KV_PROGRAM, dir.path(), rows, cols) {}

    test_support::temp_dir dir;
    program_terminal terminal;
};

// A console_run, in a new round while the program could not set its console
// up in time (tests/support/paced_rounds.h); null where no round was timely.
std::unique_ptr<console_run> paced_console_run(bool as_a_job = false) {
    std::optional<std::unique_ptr<console_run>> run = test_support::paced_rounds(
        [&] { return std::make_unique<console_run>(as_a_job); },
        [](const std::unique_ptr<console_run>& round) {
            return round->port_free ? console_too_late(round->terminal, k_console_drawn) : std::string();
        });
    return run ? std::move(*run) : nullptr;
}

// The steps that a stalled terminal must at least let through in a span,
// from those that one that keeps up let through in the same span just
// before, on this machine as busy as it is: a quarter, for a load that
// changes meanwhile. Steps that waited on the terminal would come one in
// 5 s at most.
std::size_t at_their_pace(std::size_t before) { return std::max<std::size_t>(before / 4, 1); }

// Whether the steps keep their pace on a stalled terminal: the steps of a
// span while the terminal takes output, then `stall()` and the steps of as
// long a span, at their pace from the span before. A busy machine's load can
// change from one span to the next: a round that falls short is followed by
// a new one (tests/support/paced_rounds.h), from `unstall()` and a new span
// with the terminal taking output, while steps that wait on the terminal
// fall short in every round. Leaves the terminal stalled; `stalled_steps` is
// the count of the timely round's stalled span.
testing::AssertionResult keeps_pace(const std::function<std::size_t(std::chrono::milliseconds)>& steps_for,
                                    std::chrono::milliseconds span, const std::function<void()>& stall,
                                    const std::function<void()>& unstall, std::size_t& stalled_steps) {
    int round = 0;
    const auto paced = test_support::run_paced_rounds(
        [&] {
            if (round++ > 0) unstall();
            const std::size_t before = steps_for(span);
            stall();
            return std::pair(before, steps_for(span));
        },
        [](const std::pair<std::size_t, std::size_t>& spans) {
            if (spans.second >= at_their_pace(spans.first)) return std::string();
            return std::to_string(spans.first) + " steps, then " + std::to_string(spans.second) + " stalled";
        },
        [] { return testing::Test::HasFatalFailure(); });
    if (!paced.timely) return testing::AssertionFailure() << "fell short in each round: " << paced.rounds;
    stalled_steps = paced.timely->second;
    return testing::AssertionSuccess();
}

// Status 0 within 10 s, with the closing lines and the footer in
// "server.log".
void expect_a_tidy_end(program_terminal& terminal, const test_support::temp_dir& dir,
                       std::chrono::steady_clock::time_point asked) {
    const std::optional<int> status = terminal.wait_for_end(30s);
    ASSERT_TRUE(status.has_value()) << "still running 30 s later";
    EXPECT_EQ(*status, 0);
    EXPECT_LE(std::chrono::steady_clock::now() - asked, 10s);
    const std::string log = test_support::read_file(dir.file("server.log"));
    EXPECT_NE(log.find("system shut down ...successful"), std::string::npos) << log;
    EXPECT_NE(log.find("Execution time:"), std::string::npos) << log;
    EXPECT_TRUE(test_support::content_lines(log, "server.log")) << log;
}
void expect_a_tidy_end(console_run& run, std::chrono::steady_clock::time_point asked) {
    expect_a_tidy_end(run.terminal, run.dir, asked);
}

// The steps go on at their pace while the terminal takes nothing, or next
// to nothing, and SIGTERM ends the program in its time while it still does.
TEST(ProgramOnAStalledTerminal, StepsKeepTheirPaceAndSigtermEndsTheProgram) {
    for (const stall& s : k_stalls) {
        SCOPED_TRACE(s.name);
        const std::unique_ptr<console_run> paced = paced_console_run();
        ASSERT_TRUE(paced);
        console_run& run = *paced;
        ASSERT_TRUE(run.start());
        bool full = false;
        std::size_t lines_before = 0;
        std::size_t answered = 0;
        EXPECT_TRUE(keeps_pace([&](std::chrono::milliseconds span) { return run.steps_for(span); }, 10s,
                               [&] {
                                   full = s.apply(run.terminal);
                                   lines_before = test_series_lines(run.dir);
                               },
                               [&] { run.unstall(); }, answered));
        ASSERT_TRUE(full);
        EXPECT_GE(test_series_lines(run.dir), lines_before + answered);

        const auto asked = std::chrono::steady_clock::now();
        kill(run.terminal.pid(), SIGTERM);
        expect_a_tidy_end(run, asked);
    }
}

// Connections whose first step gets a faulty reply, one after another on a
// few threads, while it lives: each makes a report.
class faulty_replies {
public:
    faulty_replies() {
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([this] {
                while (!stopping) {
                    auto peer = test_support::connect_when_listening(200ms);
                    if (!peer) continue;
                    test_support::robot_simulator sim(std::move(peer));
                    sim.set_reply_fault(test_support::reply_fault::wrong_type);
                    if (sim.peer().send_frame(test_support::sim_wire::run_step) && sim.peer().wait_for_end(30s)) ++made;
                }
            });
        }
    }
    ~faulty_replies() {
        stopping = true;
        for (std::thread& thread : threads) thread.join();
    }
    faulty_replies(const faulty_replies&) = delete;
    faulty_replies& operator=(const faulty_replies&) = delete;

    std::size_t reports() const { return made; }

private:
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> made{0};
    std::vector<std::thread> threads;
};

// Without a console (a terminal of 24 x 80 is too small for it) reports go
// to the terminal as lines, each a write that must not wait for it: one
// whose reader stops holds no report, and with it no step. A faulty reply's
// report is made under the step's lock, so the steps of another connection
// keep their pace while faulty replies make reports, and SIGTERM ends the
// program in its time. The reports themselves fill what the terminal holds
// (the test's own filling would leave no room, which no write waits on): it
// frees room in pieces as it moves its output on to its reader's buffer, and
// a report that a piece of room lets begin may find none before its end.
TEST(ProgramOnAStalledTerminal, WithoutAConsoleReportsHoldNoStepAndSigtermEndsTheProgram) {
    // The console's fate at the start: a window of the minimum size could
    // not be made.
    const std::string given_up = "nnestunud luua minimaalse suurusega akent";
    ASSERT_TRUE(test_support::program_port_free());
    std::optional<std::unique_ptr<terminal_run>> paced = test_support::paced_rounds(
        [] { return std::make_unique<terminal_run>(24, 80); },
        [&](const std::unique_ptr<terminal_run>& round) { return console_too_late(round->terminal, given_up); });
    ASSERT_TRUE(paced);
    test_support::temp_dir& dir = (*paced)->dir;
    program_terminal& terminal = (*paced)->terminal;
    ASSERT_TRUE(terminal.wait_for_output("server is waiting for client calls", 0, 30s)) << terminal.output();
    auto peer = test_support::connect_when_listening(30s);
    ASSERT_TRUE(peer);
    test_support::robot_simulator sim(std::move(peer));
    for (int step = 0; step < 5; ++step) ASSERT_TRUE(sim.run_step(30s)) << "step " << step << " not answered";
    ASSERT_TRUE(terminal.wait_for_output(given_up, 0, 10s)) << terminal.output();
    const auto steps_for = [&](std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        std::size_t answered = 0;
        while (std::chrono::steady_clock::now() < end && sim.run_step(5s)) ++answered;
        return answered;
    };

    faulty_replies faults;
    bool full = false;
    std::size_t reports_before = 0;
    const auto stall = [&] {
        EXPECT_GT(faults.reports(), 0u) << "no faulty reply answered";
        terminal.stop_reading();
        // Full when a moment later it still takes nothing.
        full = false;
        for (const auto end = std::chrono::steady_clock::now() + 20s;
             !full && std::chrono::steady_clock::now() < end;) {
            std::this_thread::sleep_for(300ms);
            full = terminal.full();
            if (full) {
                std::this_thread::sleep_for(300ms);
                full = terminal.full();
            }
        }
        reports_before = faults.reports();
    };
    std::size_t answered = 0;
    EXPECT_TRUE(keeps_pace(steps_for, 1s, stall, [&] { terminal.read_all(); }, answered));
    ASSERT_TRUE(full) << "the reports never filled the terminal";
    EXPECT_GT(faults.reports(), reports_before) << "no report was made while the terminal took nothing";

    const auto asked = std::chrono::steady_clock::now();
    kill(terminal.pid(), SIGTERM);
    expect_a_tidy_end(terminal, dir, asked);
}

// Every way out, while the terminal takes nothing: "server.log" says that
// the console's closing output could not be shown.
TEST(ProgramOnAStalledTerminal, EveryWayOutEndsTheProgramInItsTime) {
    struct way_out {
        const char* name;
        std::function<void(console_run&)> take;
    };
    const way_out ways[] = {
        {"SIGTERM", [](console_run& run) { kill(run.terminal.pid(), SIGTERM); }},
        {"SIGHUP", [](console_run& run) { kill(run.terminal.pid(), SIGHUP); }},
        {"the exit button",
         [](console_run& run) {
             run.sim->set_button("button_exit.click", 1);
             EXPECT_TRUE(run.sim->run_step(10s));
         }},
    };
    for (const way_out& way : ways) {
        SCOPED_TRACE(way.name);
        const std::unique_ptr<console_run> paced = paced_console_run();
        ASSERT_TRUE(paced);
        console_run& run = *paced;
        ASSERT_TRUE(run.start());
        std::size_t answered = 0;
        EXPECT_TRUE(keeps_pace([&](std::chrono::milliseconds span) { return run.steps_for(span); }, 2s,
                               [&] {
                                   run.terminal.stop_output();
                                   run.terminal.stop_reading();
                                   run.terminal.fill();
                               },
                               [&] { run.unstall(); }, answered));

        const auto asked = std::chrono::steady_clock::now();
        way.take(run);
        expect_a_tidy_end(run, asked);
        const std::string log = test_support::read_file(run.dir.file("server.log"));
        EXPECT_NE(log.find("==> the terminal took none of the console's closing output within 1000 ms"),
                  std::string::npos)
            << log;
    }
}

// What the console could not show is skipped, and the latest state drawn
// whole once the terminal takes output again: the mode, which no step
// changes, comes again, and the header holds a step from after the stall.
// A terminal that takes nothing: one read slowly takes the console's
// output into what it holds whenever its reader makes room, and may show
// every drawing in turn, later.
TEST(ProgramOnAStalledTerminal, OnceTheTerminalTakesOutputAgainTheConsoleIsDrawnWhole) {
    for (const stall& s : std::span(k_stalls).first(2)) {
        SCOPED_TRACE(s.name);
        const std::unique_ptr<console_run> paced = paced_console_run();
        ASSERT_TRUE(paced);
        console_run& run = *paced;
        ASSERT_TRUE(run.start());
        std::size_t answered = 0;
        ASSERT_TRUE(keeps_pace([&](std::chrono::milliseconds span) { return run.steps_for(span); }, 3s,
                               [&] { s.apply(run.terminal); }, [&] { run.unstall(); }, answered));
        const std::int32_t latest = run.sim->step_number();
        run.terminal.restart_output();
        run.terminal.read_all();
        const std::size_t from = run.terminal.output_size();
        // Taken up to where the stall began, then the whole screen.
        EXPECT_TRUE(run.terminal.wait_for_output(k_console_drawn, from, 10s)) << run.terminal.output().substr(from);
        EXPECT_TRUE(run.sim->run_step(5s));
        // The header keeps the step of its last redraw, some 10 steps back
        // at most.
        bool recent = false;
        for (std::int32_t step = latest - 15; step <= latest + 30 && !recent; ++step) {
            recent = run.terminal.output().find("step: " + std::to_string(step) + " ", from) != std::string::npos;
        }
        EXPECT_TRUE(recent) << "no step from " << latest - 15 << " on drawn after the stall";

        const auto asked = std::chrono::steady_clock::now();
        kill(run.terminal.pid(), SIGTERM);
        expect_a_tidy_end(run, asked);
    }
}

// Ctrl-Z stops the program as a shell's job: meanwhile the terminal has its
// own settings back, one that takes no output too, and fg (SIGCONT) brings
// the console back drawn whole, its settings with it, and the steps go on.
TEST(ProgramOnAStalledTerminal, CtrlZGivesTheTerminalItsSettingsAndFgDrawsTheConsoleWhole) {
    for (const bool stalled : {false, true}) {
        SCOPED_TRACE(stalled ? "output stopped" : "a terminal that keeps up");
        const std::unique_ptr<console_run> paced = paced_console_run(true);
        ASSERT_TRUE(paced);
        console_run& run = *paced;
        ASSERT_TRUE(run.start());
        ASSERT_FALSE(run.terminal.settings_as_at_start());
        if (stalled) run.terminal.stop_output();
        run.terminal.type("\x1a");
        ASSERT_TRUE(run.terminal.wait_until_stopped(10s));
        EXPECT_TRUE(run.terminal.settings_as_at_start());

        run.terminal.restart_output();
        const std::size_t from = run.terminal.output_size();
        kill(run.terminal.pid(), SIGCONT);
        EXPECT_TRUE(run.terminal.wait_for_output(k_console_drawn, from, 10s)) << run.terminal.output().substr(from);
        EXPECT_FALSE(run.terminal.settings_as_at_start());
        EXPECT_TRUE(run.sim->run_step(5s));

        const auto asked = std::chrono::steady_clock::now();
        kill(run.terminal.pid(), SIGTERM);
        expect_a_tidy_end(run, asked);
    }
}

}  // namespace
