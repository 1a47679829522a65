// The program's terminal as the console window needs it, beside curses'
// drawing: whether its type can show the window at all.
//
// Callers hold g_curses_lock: it touches curses' terminal state.
#pragma once

// Whether terminal type `term` can place the cursor and clear the screen,
// asked of terminfo without writing anything to the terminal. A type that
// terminfo does not know cannot.
bool terminal_can_show_console(const char* term);
