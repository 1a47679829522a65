// A start of the program in a tmux pane whose console a test needs set up:
// a new start, in a new folder, while the program said that it could not set
// the console up within its bound (tests/support/paced_rounds.h). What the
// test judges then runs once, on the timely start.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/paced_rounds.h"
#include "tests/support/program_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace program_test {

// Waits until the console is drawn (the pane in its alternate screen) or the
// program has said why there is none, 30 s at most; what it said where it
// could not set the console up in time, else nothing.
inline std::string console_too_late(const test_support::tmux_session& tmux) {
    const char* const none[] = {"The console is not shown", "mingi jama akna loomisega", "nnestunud luua minimaalse"};
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);;) {
        if (tmux.pane_variable("alternate_on") == "1") return "";
        std::string all;
        for (const std::string& line : tmux.screen()) all += line + "\n";
        for (const char* reason : none) {
            if (all.find(reason) != std::string::npos) {
                // The reason may still be on its way in pieces.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                all.clear();
                for (const std::string& line : tmux.screen()) all += line + "\n";
                return test_support::console_too_late(all);
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// A folder and the program's pane started in it.
struct pane_start {
    std::unique_ptr<test_support::temp_dir> dir;
    std::unique_ptr<test_support::tmux_session> tmux;
};

// Once port 1230 is free, `start(folder)` in a new folder each round (what
// the folder needs, and the pane); none, after a failure, where no round was
// timely or the port stayed taken.
inline std::optional<pane_start> paced_start(
    const std::function<std::unique_ptr<test_support::tmux_session>(const test_support::temp_dir&)>& start) {
    return test_support::paced_rounds(
        [&] {
            pane_start round;
            [] { ASSERT_TRUE(test_support::program_port_free()); }();
            if (testing::Test::HasFatalFailure()) return round;
            round.dir = std::make_unique<test_support::temp_dir>();
            round.tmux = start(*round.dir);
            return round;
        },
        [](const pane_start& round) { return round.tmux ? console_too_late(*round.tmux) : std::string(); });
}

}  // namespace program_test
