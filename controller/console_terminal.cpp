#include "controller/console_terminal.h"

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
