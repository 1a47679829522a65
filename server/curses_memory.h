// Whether curses may be called now, and where its memory goes. Curses
// allocates with the C library's malloc, outside the program's pool, and
// does not see all of its own failures: it goes on with a table it could not
// build (a crash in the terminal's capability look-up) or with one it could
// not fill (a screen update that scrolls by a garbage count and never ends).
// So the console makes no curses call unless the system has memory to spare
// for what that call may newly take, beside the room the program keeps for
// serving its next connection. And while curses runs, its screen-sized blocks
// are mapped each on its own, so that a console closed or given up gives
// them back to the system: in the C heap they would stay, and with them the
// address space of the threads that serve connections.
//
// Callers hold g_curses_lock around the check and the curses calls it
// allows; the answer holds for a moment only.
#pragma once

#include <cstddef>

#include "server/process_state.h"

// What curses takes to open on a terminal of rows x cols and to show the
// console window there: its copies of the screen and the window's, its
// output buffer and the terminal's description, with margin. From
// bench/console_memory's figures.
std::size_t curses_budget(int rows, int cols);

// What a connection allocates beside its thread's stack, with margin: its
// first steps took 132 KiB at most, measured at the edge of the band where
// the program can serve.
std::size_t memory_for_a_connection();

// The room kept beside the console for the rest of the program: a
// connection's thread (client_thread_stack_size) and its memory.
std::size_t room_for_serving();

// The largest terminal that curses is opened on or resized to, in rows and
// in columns. Curses holds every cell of the terminal, however small the
// console in it, and makes and gives back its screens block by block: beyond
// this they take seconds (bench/console_costs), on a thread that holds what
// the steps and a shutdown wait for.
constexpr int k_largest_terminal_rows = 1000;
constexpr int k_largest_terminal_cols = 1000;

// Whether curses may take a terminal of rows x cols.
bool terminal_size_accepted(int rows, int cols);

// Whether the system has memory now to look the terminal's type up (curses'
// first allocation) and still keep room_for_serving().
bool curses_memory_to_look_up();

// Whether the system has memory now to open curses on a terminal of
// rows x cols (the size curses will take, console_terminal.h) and still keep
// room_for_serving().
bool curses_memory_to_open(int rows, int cols);

// The size of the terminal on standard output; false when it cannot be read.
bool terminal_size_now(int& rows, int& cols);

// Whether it has memory for the next use of the open curses screen, which
// holds the budget of its size (LINES x COLS), when the use leaves the screen
// at rows x cols: little at the same size; the difference and a copy of the
// screen made anew when curses takes a new size.
bool curses_memory_to_use(int rows, int cols) KV_REQUIRES(g_curses_lock);

// While one lives, blocks that curses allocates are mapped each on its own
// (above a small size), so that freeing them gives their address space back.
// Every curses call that may allocate is made inside one; they nest.
class curses_allocations {
public:
    curses_allocations() KV_REQUIRES(g_curses_lock);
    ~curses_allocations() KV_REQUIRES(g_curses_lock);
    curses_allocations(const curses_allocations&) = delete;
    curses_allocations& operator=(const curses_allocations&) = delete;
};

// Why an open console is given up.
enum class console_loss {
    memory,             // too little left for curses' next use
    terminal_too_large  // grown beyond terminal_size_accepted
};

// The console's way of giving itself up, as a terminal too small does: set
// while its window is open, for the key thread, which knows nothing else of
// the console. Called with g_curses_lock held.
extern void (*g_give_up_console)(console_loss why) KV_GUARDED_BY(g_curses_lock);
