#include "controller/console_terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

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
    if (setupterm(term, STDOUT_FILENO, &error) != OK) {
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
    found.rows = size.ws_row > 0 ? size.ws_row : described_rows > 0 ? described_rows : 24;
    found.cols = size.ws_col > 0 ? size.ws_col : described_cols > 0 ? described_cols : 80;
    del_curterm(set_curterm(previous));
    return found;
}

void keep_curses_to_the_checked_size() {
    use_env(FALSE);
    use_tioctl(TRUE);
    struct sigaction action {};
    // Curses installs its own only where it finds the default.
    action.sa_handler = [](int) {};
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGWINCH, &action, nullptr);
}

void keep_terminal_output_flowing() {
    termios settings{};
    if (tcgetattr(STDOUT_FILENO, &settings) != 0) return;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON);
    // At once: draining first would wait for a terminal that XOFF stopped.
    if (tcsetattr(STDOUT_FILENO, TCSANOW, &settings) != 0) return;
    def_prog_mode();
}
