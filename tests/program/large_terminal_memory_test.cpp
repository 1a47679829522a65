// The program under address-space limits across its memory band in a large
// terminal (terminal_band.h), where setting the console up keeps a core busy
// for a good part of a second, and a busy machine can take the 2 s that the
// program allows it: the test runs alone.
#include <gtest/gtest.h>

#include "tests/program/terminal_band.h"

namespace {

#if !defined(KV_SANITIZE)

using terminal_band::terminal;

// Curses takes about 35 MB here. A budget cut below that opens the console
// where curses then runs out: up to some 11 MB below where it opens with
// the budget it has. The limits near serving are swept more coarsely: no
// console opens there, and the small terminals sweep them finely.
constexpr terminal k_large_terminal{
    "xterm", 400, 1000, "C.UTF-8", rlim_t{256} << 10, rlim_t{16} << 20, rlim_t{4} << 20, rlim_t{512} << 10, true};

#endif

}  // namespace

// As in terminals of an everyday size (terminal_memory_test.cpp), in a
// terminal of 400 x 1000 in a UTF-8 locale, where curses takes some 35 MB:
// the console opens only where that fits beside the room kept
// for serving, and then stays open through a connection; wherever it does
// not open, the program serves without it.
TEST(ProgramInATerminal, EveryLimitServesOrEndsWithItsReportInALargeTerminal) {
#if defined(KV_SANITIZE)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow memory: no address-space limit leaves it a start";
#else
    terminal_band::sweep_band(k_large_terminal);
#endif
}
