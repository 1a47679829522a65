// The program's terminal as the console window needs it, beside curses'
// drawing: whether its type can show the window at all and at what size
// curses will draw there, and curses opened on the terminal relay's pipes
// (platform/terminal_relay.h) within a bound.
//
// Callers hold g_curses_lock: each touches curses' terminal state.
#pragma once

#include <cstdint>
#include <cstdio>

struct screen;  // the curses SCREEN

// What terminfo tells of terminal type `term` on standard output, asked
// without writing anything to the terminal.
struct terminal_look_up {
    // Whether it can place the cursor and clear the screen. A type that
    // terminfo does not know cannot.
    bool can_show = false;
    // The size the console takes there: the system's size of the terminal,
    // and in each dimension it gives as 0, the type's own (terminfo's
    // "lines" and "cols"), else 24 rows or 80 columns. Only where the type
    // can show the console.
    int rows = 0;
    int cols = 0;
    // The type's own size, else 24 x 80: what curses opens at on the relay's
    // pipe, which has no size of its own, before it takes rows x cols.
    int described_rows = 0;
    int described_cols = 0;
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

// What became of an attempt to open curses on the terminal.
struct curses_opening {
    enum class outcome {
        opened,        // `opened` is curses' screen, at the terminal's size
        cannot_show,   // the type is unknown or cannot place the cursor and clear the screen
        too_large,     // the terminal's size (look_up) is beyond what curses is opened on
        too_large_described,  // the type's own size is
        no_memory,     // too little memory to spare for curses at that size
        no_screen,     // newterm failed
        no_thread,     // no thread could be had for the attempt
        too_slow,      // not done within the bound: the attempt is left behind
        still_under_way,  // an attempt left behind earlier has not ended yet
    };
    outcome result = outcome::no_screen;
    terminal_look_up look_up;
    screen* opened = nullptr;
};

// Looks terminal type `term` up and opens curses on it, writing to `out`
// and reading keys from `in`, on a thread of its own that the caller waits
// for at most `bound_ms`: reading the type's description may wait on a file
// that never answers (a FIFO in its place, a hung file system), and curses
// may wait out the padding its description asks for. An attempt not done
// by then is left behind with the two streams, which it closes when it
// ends, after letting go of any screen it opened; until it has ended, every
// later attempt is still_under_way. Otherwise the caller keeps the streams.
// The screen opened draws without any padding wait and with no wait for the
// rest of a key's escape sequence (the relay sends each whole), at the
// size of the terminal. It is ended (endwin) before it has drawn: the
// caller drops what curses has written so far, and its first drawing sets
// the terminal up.
curses_opening open_curses_within(const char* term, std::FILE* out, std::FILE* in, std::uint32_t bound_ms);

// How long opening the console may take.
inline constexpr std::uint32_t k_console_open_bound_ms = 2000;
