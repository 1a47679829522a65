// Whether the program acted on a click, told from what the robot sees of
// the steps around it. The program reads the buttons in the order exit,
// load, save, predict, learn and stops at one that acts (the exit button
// never stops it); a step in which a button acted, and the steps of the
// display state that follows, run no working part. A click's button is up
// in the step before it, so the program cannot take it for a button held
// down unless another simulator's step read it down in between.
//
// Another simulator's steps run between the robot's, count a display state
// down as the robot's do, and may end the conversation: the controller is
// then dropped, and a new one, with no display state and no operator
// command, serves the robot's next step. Only the step numbers the program
// shows and the time between two of the robot's exchanges tell that the
// same controller served both.
//
// Pure functions on the caller's records; no lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "robot/words.h"

namespace robot {

// The program runs one command at a time and ends each step with a pause of
// at least 25 ms: unless this long lay between two of the robot's exchanges
// in the program, it ran no other simulator's step between them.
inline constexpr std::chrono::milliseconds shortest_step{25};

// What links one of the robot's steps to its exchange before (a step, or an
// operator command). A new controller takes the first step number it reads
// as its step 0: the robot's own step, then numbered 0, or another
// simulator's step, which takes time.
struct step_link {
    // The program's numbers ("--> step nr: N") for the robot's step before
    // the exchange and for this one.
    std::optional<std::int32_t> shown_before{};
    std::optional<std::int32_t> shown{};
    // The most time the program can have spent on other simulators between
    // ending the exchange before and beginning this step.
    std::chrono::milliseconds room{0};
};

enum class link_doubt {
    none,            // the same controller served both
    unnumbered,      // a step without its number
    counted_afresh,  // not the number after: a new controller
    numbered_zero,   // 0, as a new controller numbers the first step it serves
    room_for_steps,  // time for another simulator's steps, which may have made a new controller
};

link_doubt doubt_of(const step_link& link);

// Why the robot cannot tell that the controller that held its operator
// command ran it: "the program counted its steps afresh before a step ran
// it: ...". `link` is the first step after the command that was in doubt.
std::string command_doubt(const step_link& link);

// What the robot saw of one click.
struct click_record {
    button which = button::exit;
    // The step before the click's ran its working part: no display state
    // held when the button went down.
    bool program_was_at_work = false;
    // In the click's step: how many buttons the program read, and whether
    // it ran its working part. Nothing when the step was not answered.
    std::optional<int> buttons_read{};
    bool click_step_at_work = false;
    // Whether the step after the click's ran its working part; nothing when
    // there was none.
    std::optional<bool> next_step_at_work{};
    // The exit button: the program closed the connection after its step.
    bool program_closed = false;
    // From the click's step to the next.
    step_link next_step{};
};

enum class click_outcome {
    done,       // the program acted on it
    no_change,  // learn or predict in the mode the program already had
    not_done,   // the program did not act on it, or its save or load failed
    not_known,  // what the robot saw cannot tell
};

struct click_verdict {
    click_outcome outcome = click_outcome::not_known;
    std::string reason;  // empty for done
};

click_verdict judge(const click_record& click);

// The click as the summary lists it: "save", or with the verdict's reason,
// "save (not done: the program showed no NET SAVED; its console says why)".
std::string click_summary(const click_record& click);

}  // namespace robot
