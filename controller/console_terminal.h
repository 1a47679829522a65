// The program's terminal as the console window needs it, beside curses'
// drawing: whether its type can show the window at all and at what size
// curses will draw there, and output flow control that must not stop a
// drawing.
//
// Callers hold g_curses_lock: each touches curses' terminal state.
#pragma once

// What terminfo tells of terminal type `term` on standard output, asked
// without writing anything to the terminal.
struct terminal_look_up {
    // Whether it can place the cursor and clear the screen. A type that
    // terminfo does not know cannot.
    bool can_show = false;
    // The size curses will take there: the system's size of the terminal,
    // and in each dimension it gives as 0, the type's own (terminfo's
    // "lines" and "cols"), else 24 rows or 80 columns. Only where the type
    // can show the console.
    int rows = 0;
    int cols = 0;
};

// Call after keep_curses_to_the_checked_size, whose settings it assumes.
terminal_look_up look_up_terminal(const char* term);

// Call before the terminal is looked up and before newterm: curses then takes
// the size for which the memory check asked (server/curses_memory.h). At the
// start, the size look_up_terminal gives, never LINES and COLUMNS from the
// environment (a stale export would have it take any size); later, a new
// size only where the key thread asks it to (server/console_threads.cpp),
// after its check: curses installs no handler for size changes, which would
// have it take one at any refresh.
void keep_curses_to_the_checked_size();

// Call right after newterm, before anything is drawn. Turns the terminal's
// output flow control off in curses' program mode: Ctrl-S and Ctrl-Q reach
// the program as keys, and an XOFF can no longer stop a drawing (and the
// step waiting behind it). A terminal already stopped starts again. Curses'
// shell mode, which endwin restores, keeps the terminal's own setting.
void keep_terminal_output_flowing();
