// What kelvarom_robot does with its words: connects to the program, serves
// every step as the simulator does, clicks the buttons and sends the
// operator's commands the words ask for, prints a line every 100 steps and a
// summary at the end, and says why when it cannot go on.
//
// A click is a button down for one step and up the next. A click after
// another waits until the program has shown the first (a step that runs its
// working part again), at most 50 steps, as a person watching the console
// would; clicks that no step of the words takes get steps of their own.
//
// One thread. `stop` may be raised at any time (by a signal handler): the
// step that runs is finished, a button still down is released, and the
// conversation ends.
#pragma once

#include <atomic>
#include <ostream>

#include "robot/words.h"

namespace robot {

// Exit statuses.
inline constexpr int every_step_answered = 0;
inline constexpr int connection_failed = 1;
inline constexpr int bad_words = 2;

// How long the robot waits for the program to close the connection after
// the exit button or the end of the conversation.
inline constexpr int closing_wait_seconds = 15;

// Runs `p` (whose words have been checked); every_step_answered, or
// connection_failed with one line on `err` saying why. Lines every 100 steps
// and the summary go to `out`.
int drive(const plan& p, const std::atomic<bool>& stop, std::ostream& out, std::ostream& err);

}  // namespace robot
