// What became of each operator command of one conversation, told from the
// robot's steps after it. The program keeps one command and runs it first
// in its next working step; a display state holds it, and a new controller
// has none (clicks.h says how the robot tells one). So a command counts as
// run once a working step of the controller that took it has run it, and
// as not known where another controller may have served that step, or where
// no working step came within most_display_steps. A forced command (7, 8,
// 9) that a controller's step numbered below first_main_step runs is used
// up without effect: not done.
//
// Plain data on the caller's thread; no lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "robot/clicks.h"

namespace robot {

// The most steps the robot waits for the program to be at work again after
// a click, or to run a command that a display state holds.
inline constexpr std::uint64_t most_display_steps = 50;

// A controller's steps numbered below this ("--> step nr: N", below 0 too)
// only wait. Before a forced command the robot steps until the next step's
// number reaches it, at most most_waiting_steps (a count that began far
// below the controller's first number would take longer).
inline constexpr std::int32_t first_main_step = 10;
inline constexpr std::uint64_t most_waiting_steps = 1000;

// Whether operator command `code` forces a turn or straight on.
constexpr bool forces(std::uint32_t code) { return code >= 7 && code <= 9; }

// What the robot saw of one of its steps.
struct step_seen {
    // It ran its working part: no display state held.
    bool at_work = false;
    // From the robot's exchange before.
    step_link link{};
};

class command_log {
public:
    enum class progress {
        unfinished,  // sent, the exchange not finished: the program may have taken it
        held,        // the program took it, and no working step has run it
        settled,     // run, or waited for in vain: the word was run
    };

    // Command `code` goes out; `word` as written ("command", "left").
    void sent(std::uint32_t code, const std::string& word);
    // The program finished the exchange of the command sent last: it holds
    // it.
    void taken();
    // Judges the command held by what the step after it showed.
    void after_step(const step_seen& step);
    // A command is held, and no step has told what became of it yet.
    bool awaiting() const { return held.has_value(); }

    // In the order of the words; the commands not sent are not listed.
    std::vector<progress> progress_of_each() const;
    // The summary's entries: "5", "left (7) in step 10", "4 (not known:
    // ...)", "right (9) (not done: ...)".
    std::vector<std::string> summary() const;
    // The commands not known to be run, and those not done, as the summary
    // names them.
    std::vector<std::string> not_known() const;
    std::vector<std::string> not_done() const;

private:
    struct record {
        std::string shown;  // "5", "left (7)"
        bool forcing = false;
        bool taken = false;
        bool run = false;
        // The program's number for the step that ran it.
        std::optional<std::int32_t> run_in{};
        // Why the program ran it without effect; empty when it did not.
        std::string not_done{};
        // Why the robot cannot tell whether the program ran it; empty when
        // it can.
        std::string not_known{};
        // The first step since it went out that another controller may
        // have served.
        std::optional<step_link> doubted{};
    };

    std::vector<record> records;
    // The command taken last, until a step has told what became of it.
    std::optional<std::size_t> held;
    std::uint64_t steps_since_taken = 0;
};

}  // namespace robot
