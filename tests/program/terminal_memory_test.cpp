// The program in a terminal (tmux) under address-space limits across the
// band where its start runs out of memory, in terminals of an everyday size
// (terminal_band.h).
#include <gtest/gtest.h>

#include "tests/program/terminal_band.h"

namespace {

#if !defined(KV_SANITIZE)

using terminal_band::k_step;
using terminal_band::terminal;

constexpr terminal k_small_terminals[] = {
    {"xterm", 55, 120, nullptr, k_step, 1 << 20, 1 << 20, 128 << 10, false},
    {"tmux-256color", 55, 120, nullptr, k_step, 1 << 20, 1 << 20, 128 << 10, false},
};

#endif

}  // namespace

// At every limit across the band, in steps finer than the faults seen there,
// and a little past it, the program either serves a step or ends with status
// 1 after its report, and a SIGTERM ends it within the README's bound; no
// connection is dropped. Where curses runs out of memory the console is
// given up, as on a terminal too small: no crash in the look-up of the
// terminal's capabilities, no screen update that never ends. The band is
// searched for each terminal type, since it moves with it.
TEST(ProgramInATerminal, EveryLimitAcrossTheMemoryBandServesOrEndsWithItsReport) {
#if defined(KV_SANITIZE)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow memory: no address-space limit leaves it a start";
#else
    for (const terminal& term : k_small_terminals) terminal_band::sweep_band(term);
#endif
}
