// The program's terminal as the console window needs it, beside curses'
// drawing: whether its type can show the window at all, and output flow
// control that must not stop a drawing.
//
// Callers hold g_curses_lock: both touch curses' terminal state.
#pragma once

// Whether terminal type `term` can place the cursor and clear the screen,
// asked of terminfo without writing anything to the terminal. A type that
// terminfo does not know cannot.
bool terminal_can_show_console(const char* term);

// Call before newterm: curses then takes the size for which the memory check
// asked (server/curses_memory.h). At the start, the system's size of the
// terminal, never LINES and COLUMNS from the environment (a stale export
// would have it take any size); later, a new size only where the key thread
// asks it to (server/console_threads.cpp), after its check: curses installs
// no handler for size changes, which would have it take one at any refresh.
void keep_curses_to_the_checked_size();

// Call right after newterm, before anything is drawn. Turns the terminal's
// output flow control off in curses' program mode: Ctrl-S and Ctrl-Q reach
// the program as keys, and an XOFF can no longer stop a drawing (and the
// step waiting behind it). A terminal already stopped starts again. Curses'
// shell mode, which endwin restores, keeps the terminal's own setting.
void keep_terminal_output_flowing();
