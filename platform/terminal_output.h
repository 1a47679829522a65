// Descriptors of the process's terminal that never wait on it.
//
// A terminal is outside the program: its output can be stopped (another
// process's tcflow, a text console's Scroll Lock), its reader can pause or
// read slowly, and a write on a blocking descriptor then waits for as long
// as that lasts, even one that poll() let through: a terminal polls
// writable while it has any room at all. Standard input and output are
// shared with whoever started the program, so they stay as they are; these
// are descriptions of the same terminal of the program's own, opened
// non-blocking. Any thread may call them.
#pragma once

namespace platform {

// A new non-blocking description of the terminal that `descriptor` (0, 1 or
// 2) is now, for reading (0) or writing (1, 2); the caller closes it. -1
// when the descriptor is no terminal or none can be opened (no /proc and no
// name for it). Close-on-exec; it never becomes the controlling terminal.
int open_terminal_twin(int descriptor) noexcept;

// The same, kept for the process and opened anew only when `descriptor`
// has become another terminal since; the caller does not close it.
int terminal_twin(int descriptor) noexcept;

}  // namespace platform
