// Whether the program acted on a click, told from what the robot sees of
// the steps around it. The program reads the buttons in the order exit,
// load, save, predict, learn and stops at the one that acts (the exit
// button never stops it); a step in which a button acted, and the steps of
// the display state that follows, run no working part. A click's button is
// up in the step before it, so the program cannot take it for a button held
// down unless another simulator's step read it down in between.
//
// Another simulator's steps run between the robot's and count a display
// state down as the robot's do: only the time between two of the robot's
// steps tells whether they can have run through one.
//
// Pure functions on the caller's records; no lock.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "robot/words.h"

namespace robot {

// The program ends each step with a pause of at least 25 ms, one step at a
// time, and a display state holds the step of its click and the 10 after
// it. Unless this long passed between asking for the click's step and the
// start of this robot's next one, no other simulator's steps can have run
// through the click's display state in between.
inline constexpr std::chrono::milliseconds time_of_a_display_state{11 * 25};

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
    // From asking for the click's step to the start of the next one.
    std::chrono::milliseconds until_next_step{0};
    // The program numbered the next step afresh: a new controller, made
    // when another simulator ended the conversation.
    bool next_step_counted_afresh = false;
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
