#include "server/curses_memory.h"

#include <malloc.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include <curses.h>

#include "platform/virtual_memory.h"
#include "server/command_server.h"

namespace {

// bench/console_memory, with ncurses' wide build in C and UTF-8 locales
// alike: curses holds three copies of the terminal's screen of 28-byte cells
// and an output buffer of about a byte a cell, 85 bytes a cell in all (35 MB
// at 400 rows x 1000 columns), the console window's 28 bytes a cell beside
// them, and each row of each copy is a block of its own, mapped apart (a page
// at most lost to rounding). About one and a half times each.
constexpr std::size_t k_bytes_per_cell = 128;
constexpr std::size_t k_bytes_per_window_cell = 48;
constexpr std::size_t k_bytes_per_row = 4 * (4096 + 256);
// A resize makes one copy of the screen anew at the larger of the two sizes
// before it lets the old one go: up to 11 MB beyond the new size's own at
// 400 rows x 1000 columns.
constexpr std::size_t k_bytes_per_copy_cell = 48;
constexpr std::size_t k_bytes_per_copy_row = 4096 + 256;
// The terminal's description, the key table, the colour pairs, a first
// output buffer; and what a use takes at the terminal's size (up to 132 KiB
// measured) or a moment's other use of memory on another thread.
constexpr std::size_t k_fixed_bytes = std::size_t{1} << 20;
// The largest console window.
constexpr int k_window_rows = 127;
constexpr int k_window_cols = 319;

// Smaller blocks stay in the C heap: the screen's rows are larger from 37
// columns on (the console needs 40), the rest is a few hundred KiB.
constexpr int k_mapped_block = 1024;
// The C library's own threshold, restored when curses is done.
constexpr int k_heap_block_limit = 128 * 1024;

int g_allocation_scopes KV_GUARDED_BY(g_curses_lock) = 0;

}  // namespace

bool terminal_size_now(int& rows, int& cols) {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
    rows = size.ws_row;
    cols = size.ws_col;
    return true;
}

void (*g_give_up_console)(console_loss) = nullptr;

bool terminal_size_accepted(int rows, int cols) {
    return rows <= k_largest_terminal_rows && cols <= k_largest_terminal_cols;
}

std::size_t curses_budget(int rows, int cols) {
    const auto r = static_cast<std::size_t>(std::max(rows, 0));
    const auto c = static_cast<std::size_t>(std::max(cols, 0));
    const auto window_rows = std::min<std::size_t>(r, k_window_rows);
    const auto window_cols = std::min<std::size_t>(c, k_window_cols);
    return k_fixed_bytes + k_bytes_per_cell * r * c + k_bytes_per_window_cell * window_rows * window_cols +
           k_bytes_per_row * r;
}

std::size_t memory_for_a_connection() { return std::size_t{1} << 20; }

std::size_t room_for_serving() {
    // A page of guard below the stack, as the system adds it.
    return client_thread_stack_size + static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + memory_for_a_connection();
}

bool curses_memory_to_look_up() { return platform::memory_to_spare(k_fixed_bytes + room_for_serving()); }

bool curses_memory_to_open(int rows, int cols) {
    return platform::memory_to_spare(curses_budget(rows, cols) + room_for_serving());
}

bool curses_memory_to_use(int rows, int cols) {
    // A use at the size curses has takes little beyond what it holds: the
    // fixed part covers it.
    std::size_t more = k_fixed_bytes;
    if (rows != LINES || cols != COLS) {
        const std::size_t held = curses_budget(LINES, COLS);
        const std::size_t next = curses_budget(rows, cols);
        const auto copy_rows = static_cast<std::size_t>(std::max(rows, LINES));
        const auto copy_cols = static_cast<std::size_t>(std::max(cols, COLS));
        more += (next > held ? next - held : 0) + k_bytes_per_copy_cell * copy_rows * copy_cols +
                k_bytes_per_copy_row * copy_rows;
    }
    return platform::memory_to_spare(more + room_for_serving());
}

curses_allocations::curses_allocations() {
    if (g_allocation_scopes++ == 0) mallopt(M_MMAP_THRESHOLD, k_mapped_block);
}

curses_allocations::~curses_allocations() {
    if (--g_allocation_scopes == 0) mallopt(M_MMAP_THRESHOLD, k_heap_block_limit);
}
