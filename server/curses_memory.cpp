#include "server/curses_memory.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/virtual_memory.h"

namespace {

// Curses keeps four copies of the screen (its own two, the standard window
// and the console window) and an output buffer of about a screen: near 15
// bytes a cell at most, measured. Twice that, so that a moment's other use of
// memory on another thread does not take what curses counted on.
constexpr std::size_t k_bytes_per_cell = 32;
constexpr std::size_t k_fixed_bytes = std::size_t{1} << 20;
// The largest console window, for a terminal whose size cannot be read.
constexpr std::size_t k_unknown_cells = 127 * 319;

}  // namespace

void (*g_give_up_console)() = nullptr;

std::size_t curses_memory_needed() {
    winsize size{};
    const bool known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0;
    const std::size_t cells = known ? std::size_t{size.ws_row} * size.ws_col : k_unknown_cells;
    return k_fixed_bytes + k_bytes_per_cell * cells;
}

bool curses_memory_to_spare() { return platform::memory_to_spare(curses_memory_needed()); }
