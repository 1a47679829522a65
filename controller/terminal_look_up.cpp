#include "controller/console_terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

// Alone in its unity file (controller/CMakeLists.txt): <term.h> defines each
// terminfo capability as a macro of its lowercase name (columns, lines,
// bell ...), which would rewrite the same words in any file after it.
#include <curses.h>
#include <term.h>

namespace {

bool present(const char* capability) {
    return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

}  // namespace

terminal_look_up look_up_terminal(const char* term) {
    terminal_look_up found;
    // setupterm makes its terminal the current one; the one before comes back.
    TERMINAL* const previous = cur_term;
    int error = 0;
    // On no terminal: on one, setupterm puts the terminal's own size in
    // place of the type's "lines" and "cols", and a type that describes a
    // size too large would pass for one that fits, until curses opened on
    // the relay's pipe, which has no size, at the type's.
    if (setupterm(term, -1, &error) != OK) {
        set_curterm(previous);
        return found;
    }
    found.can_show = present(tigetstr("cup")) && present(tigetstr("clear"));
    // A pseudo terminal nobody sized, a serial line: curses then draws at the
    // size the type describes, which may be any.
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) size = {};
    const int described_rows = tigetnum("lines");
    const int described_cols = tigetnum("cols");
    found.described_rows = described_rows > 0 ? described_rows : 24;
    found.described_cols = described_cols > 0 ? described_cols : 80;
    found.rows = size.ws_row > 0 ? size.ws_row : found.described_rows;
    found.cols = size.ws_col > 0 ? size.ws_col : found.described_cols;
    del_curterm(set_curterm(previous));
    return found;
}

