// Whether curses may be called now. Curses allocates with the C library's
// malloc, outside the program's pool, and does not see all of its own
// failures: it goes on with a table it could not build (a crash in the
// terminal's capability look-up) or with one it could not fill (a screen
// update that scrolls by a garbage count and never ends). So the console
// makes no curses call unless the system has memory to spare for what curses
// may take in one: a screen's worth of its copies and buffers, and more.
//
// Any thread; the answer holds for a moment only, so callers ask it under
// g_curses_lock right before their curses calls.
#pragma once

#include <cstddef>

#include "server/process_state.h"

// The memory asked for: a fixed part for curses' terminal data, key table
// and output buffers, and a part for each character cell of the terminal
// on standard output, at the size the terminal has now (curses makes its
// screens anew when the terminal is resized).
std::size_t curses_memory_needed();

bool curses_memory_to_spare();

// The console's way of giving itself up, as a terminal too small does: set
// while its window is open, for the key thread, which knows nothing else of
// the console. Called with g_curses_lock held.
extern void (*g_give_up_console)() KV_GUARDED_BY(g_curses_lock);
