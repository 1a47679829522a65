// Starts of the whole program in a terminal (tmux) under address-space
// limits across the band where its start runs out of memory: from the last
// limit at which it fails before it listens to the first at which it serves
// a step, and a little past; and around the first limit at which the console
// opens. Curses allocates outside the program's pool, in the first
// controller's console and in each use of it, and the band moves with the
// terminal's type and size.
//
// Not in a sanitizer build: AddressSanitizer reserves terabytes of shadow
// memory, and no address-space limit leaves it a start.
#pragma once

#include <sys/resource.h>

namespace terminal_band {

// A terminal the program runs in, and how its band is swept: every limit
// from the last that fails before listening to a little past the first
// that serves, in `step`; and a stretch below and above the first limit at
// which the console opens, in `opening_step`.
struct terminal {
    const char* type;  // TERM
    int rows;
    int cols;
    const char* lang;  // LANG, or null for the tests' own
    rlim_t step;
    rlim_t below_opening;
    rlim_t above_opening;
    rlim_t opening_step;
    // Whether the console, where it opens, still shows after a connection's
    // step: it has room for that wherever its margin exceeds the room kept
    // for serving, not in a small terminal.
    bool stays_open;
};

// Finer than the narrowest fault seen in the band (64 KiB wide).
constexpr rlim_t k_step = 32 << 10;

// Searches the band of `term` and sweeps it, in a test case: a failure for
// each fault, and a line on standard output of what was seen.
void sweep_band(const terminal& term);

}  // namespace terminal_band
