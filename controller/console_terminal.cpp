#include "controller/console_terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <curses.h>
#include <term.h>

namespace {

bool present(const char* capability) {
    return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

}  // namespace

bool terminal_can_show_console(const char* term) {
    // setupterm makes its terminal the current one; the one before comes back.
    TERMINAL* const previous = cur_term;
    int error = 0;
    if (setupterm(term, STDOUT_FILENO, &error) != OK) {
        set_curterm(previous);
        return false;
    }
    const bool can = present(tigetstr("cup")) && present(tigetstr("clear"));
    del_curterm(set_curterm(previous));
    return can;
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
