// Whether the program in a tmux pane drew its console at its start, for a
// test that needs it and repeats a start that opened it too late
// (tests/support/timely_runs.h). The caller keeps the session.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tmux_session.h"

namespace program_test {

// Waits until the console is drawn (the pane in its alternate screen) or the
// program has said why there is none, for at most `within`; whether it was
// drawn.
inline bool console_drawn(const test_support::tmux_session& tmux,
                          std::chrono::milliseconds within = std::chrono::seconds(30)) {
    const char* const none[] = {"The console is not shown", "mingi jama akna loomisega", "nnestunud luua minimaalse"};
    for (const auto deadline = std::chrono::steady_clock::now() + within;;) {
        if (tmux.pane_variable("alternate_on") == "1") return true;
        std::string all;
        for (const std::string& line : tmux.screen()) all += line + "\n";
        for (const char* reason : none) {
            if (all.find(reason) != std::string::npos) return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace program_test
