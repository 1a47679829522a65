// What kelvarom_robot does with its words: connects to the program, serves
// every step as the simulator does, clicks the buttons and sends the
// operator's commands the words ask for, prints a line every 100 steps and a
// summary at the end, and says why when it cannot go on.
//
// A click is a button up for a step, down for the next and up again. Each
// word but a number acts only once the word before has: after a click, once
// the program has shown it (a step that runs its working part again, at
// most 50 steps), as a person watching the console would; after an
// operator command, once a working step has run it. A forced turn or
// straight on goes out only once the program's next step is numbered 10 or
// more, as its earlier steps only wait. Clicks that no step of
// the words takes, and commands that no later step runs, get steps of their
// own. The summary says of each click whether the program acted on it.
//
// One thread. `stop` counts the Ctrl-Cs, raised at any time by a signal
// handler. After the first, nothing new begins (no click, command, end or
// exit button): the step that runs is finished, a button still down is
// released and the conversation ends, within the bounds of conversation.h;
// the summary names the words not run, which make the status 1. The second
// gives up at once. A Ctrl-C while the robot connects gives the connect up.
#pragma once

#include "robot/conversation.h"
#include "robot/interruption.h"
#include "robot/output.h"
#include "robot/words.h"

namespace robot {

// Exit statuses.
inline constexpr int all_done = 0;
inline constexpr int not_all_done = 1;
inline constexpr int bad_words = 2;

// The waits of conversation.h; the robot's own tests change them through
// KELVAROM_TEST_ROBOT_WAITS: "NOTICE_MS,GIVE_UP_MS",
// "NOTICE_MS,GIVE_UP_MS,AFTER_INTERRUPT_MS,INTERRUPT_MOST_MS", or that and
// ",CLOSING_MS", each above 0.
// Nothing else reads it, and a user never needs it.
waits waits_from_environment();

// Runs `p` (whose words have been checked); all_done, or not_all_done with
// one line on `err` saying why. Lines every 100 steps and the summary go to
// `out`.
int drive(const plan& p, const waits& limits, interruption& stop, output& out, output& err);

}  // namespace robot
