// A descriptor of the process's terminal that never waits on it.
//
// A terminal is outside the program: its output can be stopped (another
// process's tcflow, a text console's Scroll Lock), its reader can pause or
// read slowly, and a write on a blocking descriptor then waits for as long
// as that lasts, even one that poll() let through: a terminal polls
// writable while it has any room at all. Standard input and output are
// shared with whoever started the program, so they stay as they are: the
// program writes through a description of the same terminal of its own,
// opened non-blocking, and closed when done (a description kept open keeps
// the terminal too). Any thread may call it.
#pragma once

namespace platform {

// A new non-blocking description of the terminal that `descriptor` (0, 1 or
// 2) is now, for reading (0) or writing (1, 2); the caller closes it. -1
// when the descriptor is no terminal or none can be opened: no /proc and no
// name for it, or one the process may not open (another user's terminal),
// unless it is the controlling terminal, which /dev/tty opens whatever its
// permissions. Close-on-exec; it never becomes the controlling terminal.
int open_terminal_twin(int descriptor) noexcept;

}  // namespace platform
