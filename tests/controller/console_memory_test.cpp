// The console short of memory for curses, which allocates outside the
// program's pool: each use of an open console that finds too little memory
// for what it may newly take, beside the room kept for serving, gives it up,
// as a terminal too small does, instead of calling curses; a use that fits
// keeps it open; and a console given up gives its memory back, while one
// closed at the shutdown leaves it to the exit.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <curses.h>

#include "controller/console_canvas.h"
#include "controller/console_window.h"
#include "platform/beep.h"
#include "platform/thread.h"
#include "platform/virtual_memory.h"
#include "runtime/my_thread.h"
#include "server/command_server.h"
#include "server/console_threads.h"
#include "server/curses_memory.h"
#include "server/process_state.h"
#include "tests/support/address_space.h"
#include "tests/controller/test_screen.h"

namespace {

#if !defined(KV_SANITIZE)
// Leaves the process `spare` bytes of address space beyond what it has.
// Taken under the curses lock, which a use of the console holds: one under
// way on the key thread maps memory for a moment (its check's probe among
// it), and a limit that counted that as held would let every later check
// pass.
bool limit_address_space(rlim_t spare) {
    std::lock_guard curses(g_curses_lock);
    const rlim_t used = test_support::address_space_now();
    const rlimit limit{used + spare, used + spare};
    return used != 0 && setrlimit(RLIMIT_AS, &limit) == 0;
}

bool window_open() {
    std::lock_guard curses(g_curses_lock);
    return g_curses_window != nullptr;
}

// Until the key thread has given the console up, or has read keys for a
// while without doing so (a busy machine may hold it up for long).
void key_reads(std::chrono::milliseconds up_to) {
    for (const auto end = std::chrono::steady_clock::now() + up_to;
         window_open() && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
constexpr std::chrono::seconds k_until_given_up{10};
constexpr std::chrono::milliseconds k_reads_kept_open{300};

// Each child shares one heap between its threads, as the program does
// (platform::share_heap_arenas_between_threads): another thread's heap
// would take and give back far more than the console.

// Its stack is had before memory runs short.
void start_key_thread() {
    g_console_thread_timing.key_tick_ms = 1;
    start_controller_threads();
}

constexpr std::uint16_t k_rows = 60;
constexpr std::uint16_t k_cols = 100;

// A use of the open console, made after the address space is limited.
struct use {
    const char* name;
    std::function<void()> before_the_limit;
    std::function<void(controller_test::pty_terminal&)> use_it;
};

const use k_drawing{"a drawing", [] {}, [](auto&) { console_canvas canvas; }};
const use k_report{"a report", [] {}, [](auto&) { report_on_console("a report\n"); }};
const use k_beep{"a beep", [] {}, [](auto&) { platform::beep(1000, 0); }};
const use k_key_read{"a key read", start_key_thread, [](auto&) { key_reads(k_until_given_up); }};

// Half the room kept for the next connection, and none for curses.
rlim_t too_little() { return room_for_serving() / 2; }
// Room for the next connection and for a use of a console of the largest
// size (or one a row and a column larger), with some to spare, but not for
// the whole console again.
constexpr std::uint16_t k_full_rows = 127;
constexpr std::uint16_t k_full_cols = 319;
rlim_t enough_for_the_next_use() { return room_for_serving() + (std::size_t{6} << 20); }
// Room for curses to take a terminal of 400 x 1000 (about 35 MB), but not
// for that and the room kept for serving.
rlim_t enough_for_curses_at_400_x_1000() { return std::size_t{48} << 20; }
#endif

// Each in a child of its own, whose address space stays limited: the next
// use of the console gives it up, the terminal gets its settings back and a
// line that says why, later reports come as plain text, and a new console
// does not open while memory stays short. A terminal grown beyond the memory
// left beside the room kept for serving is such a use too, though a use at
// the old size would fit.
TEST(ConsoleShortOfMemoryDeathTest, TheNextUseGivesTheConsoleUpAndTheTerminalBack) {
#if defined(KV_SANITIZE)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow memory: no address-space limit leaves it room";
#else
    struct Case {
        use what;
        rlim_t spare;
    };
    const Case cases[] = {
        {k_drawing, too_little()},
        {k_report, too_little()},
        {k_beep, too_little()},
        {k_key_read, too_little()},
        {{"a key read after the terminal grew to 400 x 1000", start_key_thread,
          [](controller_test::pty_terminal& terminal) {
              terminal.resize(400, 1000);
              key_reads(k_until_given_up);
          }},
         enough_for_curses_at_400_x_1000()},
    };
    for (const Case& c : cases) {
        const auto child = [&] {
            platform::share_heap_arenas_between_threads();
            controller_test::pty_terminal terminal(k_rows, k_cols);
            std::int32_t rows = 0;
            std::int32_t cols = 0;
            if (controller_test::open_console_in_round(terminal, rows, cols) != 0) std::_Exit(10);
            c.what.before_the_limit();
            if (!limit_address_space(c.spare)) std::_Exit(11);
            c.what.use_it(terminal);
            if (window_open()) std::_Exit(12);
            if (!terminal.settings_as_at_start()) std::_Exit(13);
            if (!terminal.wait_for_output("\r\n\r\nThe console is closed: not enough memory to draw it.\r\n")) {
                std::_Exit(14);
            }
            const std::size_t from = terminal.output().size();
            report_on_console("after the console\n");
            if (!terminal.wait_for_output("after the console\r\n", from)) std::_Exit(15);
            if (open_console_window(rows, cols) != 1) std::_Exit(16);
            if (!terminal.wait_for_output("mingi jama akna loomisega\r\n", from)) std::_Exit(17);
            std::_Exit(0);
        };
        EXPECT_EXIT(controller_test::in_paced_rounds(child), testing::ExitedWithCode(0), "") << c.what.name;
    }
#endif
}

// With memory for what the next use may newly take, but not for the whole
// console again, every use keeps the console open: it holds its screens
// already. A slight resize is such a use.
TEST(ConsoleShortOfMemoryDeathTest, TheConsoleStaysOpenWhereItsNextUseFits) {
#if defined(KV_SANITIZE)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow memory: no address-space limit leaves it room";
#else
    ASSERT_LT(enough_for_the_next_use(), room_for_serving() + curses_budget(k_full_rows, k_full_cols))
        << "the limit would leave room for the whole console";
    const use uses[] = {
        k_drawing,
        k_report,
        k_beep,
        {"a key read", start_key_thread, [](auto&) { key_reads(k_reads_kept_open); }},
        {"a key read after the terminal grew by a row and a column", start_key_thread,
         [](controller_test::pty_terminal& terminal) {
             terminal.resize(k_full_rows + 1, k_full_cols + 1);
             key_reads(k_reads_kept_open);
         }},
    };
    for (const use& u : uses) {
        const auto child = [&] {
            platform::share_heap_arenas_between_threads();
            controller_test::pty_terminal terminal(k_full_rows, k_full_cols);
            std::int32_t rows = 0;
            std::int32_t cols = 0;
            if (controller_test::open_console_in_round(terminal, rows, cols) != 0) std::_Exit(10);
            u.before_the_limit();
            if (!limit_address_space(enough_for_the_next_use())) std::_Exit(11);
            u.use_it(terminal);
            if (!window_open()) std::_Exit(12);
            std::_Exit(0);
        };
        EXPECT_EXIT(controller_test::in_paced_rounds(child), testing::ExitedWithCode(0), "") << u.name;
    }
#endif
}

// Curses takes the terminal's size, for which the check asked, whatever
// size LINES and COLUMNS in the environment give (an export left from
// another terminal).
TEST(ConsoleShortOfMemoryDeathTest, ASizeInTheEnvironmentIsNotTaken) {
#if defined(KV_SANITIZE)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow memory: no address-space limit leaves it room";
#else
    const auto child = [] {
        platform::share_heap_arenas_between_threads();
        controller_test::pty_terminal terminal(k_rows, k_cols);
        setenv("LINES", "3000", 1);
        setenv("COLUMNS", "2000", 1);
        // Room for curses at the terminal's size, not at the environment's.
        if (!limit_address_space(room_for_serving() + 2 * curses_budget(k_rows, k_cols))) std::_Exit(10);
        std::int32_t rows = 0;
        std::int32_t cols = 0;
        if (controller_test::open_console_in_round(terminal, rows, cols) != 0) std::_Exit(11);
        std::lock_guard curses(g_curses_lock);
        std::_Exit(LINES == k_rows && COLS == k_cols ? 0 : 12);
    };
    EXPECT_EXIT(controller_test::in_paced_rounds(child), testing::ExitedWithCode(0), "");
#endif
}

// A console given up leaves the address space as it found it, near enough:
// what curses held is the system's again, and a connection's thread starts
// in it. Curses holds the most in a large terminal; a narrow one has the
// shortest rows.
TEST(ConsoleShortOfMemoryDeathTest, AConsoleGivenUpGivesItsMemoryBack) {
#if defined(KV_SANITIZE)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow memory: no address-space limit leaves it room";
#else
    struct Case {
        std::uint16_t rows;
        std::uint16_t cols;
    };
    // What stays: curses' small blocks (a few hundred KiB), and what the
    // terminal's far end has read meanwhile (half a megabyte at 400 x 1000).
    constexpr rlim_t k_left = 2 << 20;
    for (const Case c : {Case{400, 1000}, Case{1000, 40}}) {
        const auto child = [&] {
            platform::share_heap_arenas_between_threads();
            controller_test::pty_terminal terminal(c.rows, c.cols);
            const rlim_t before = test_support::address_space_now();
            std::int32_t rows = 0;
            std::int32_t cols = 0;
            if (controller_test::open_console_in_round(terminal, rows, cols) != 0) std::_Exit(10);
            if (test_support::address_space_now() < before + 2 * k_left) std::_Exit(11);
            if (!limit_address_space(room_for_serving() / 2)) std::_Exit(12);
            console_canvas{};
            if (window_open()) std::_Exit(13);
            if (test_support::address_space_now() > before + k_left) std::_Exit(14);
            myThread connection([](void*) -> std::uint32_t { return 0; }, nullptr);
            connection.setStackSize(client_thread_stack_size);
            try {
                connection.start();
                connection.waitForEnd();
            } catch (...) {
                std::_Exit(15);
            }
            std::_Exit(0);
        };
        EXPECT_EXIT(controller_test::in_paced_rounds(child), testing::ExitedWithCode(0), "")
            << c.rows << " x " << c.cols;
    }
#endif
}

// The console closed once the program's shutdown has begun gives the
// terminal back as any close does, but leaves curses' screens to the exit:
// giving them back block by block takes seconds in a large terminal, and
// the exit takes the whole address space back at once.
TEST(ConsoleCloseDeathTest, AtTheShutdownCursesMemoryIsLeftToTheExit) {
#if defined(KV_SANITIZE)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine: nothing is given back either way";
#else
    const auto child = [] {
        controller_test::pty_terminal terminal(400, 1000);
        const std::size_t before = test_support::address_space_now();
        std::int32_t rows = 0;
        std::int32_t cols = 0;
        if (controller_test::open_console_in_round(terminal, rows, cols) != 0) std::_Exit(10);
        const std::size_t open = test_support::address_space_now();
        const std::size_t from = terminal.output().size();
        g_shutdown_requested = 1;
        close_console_window();
        if (window_open()) std::_Exit(11);
        if (!terminal.settings_as_at_start()) std::_Exit(12);
        // tmux-256color's end of the full-screen mode.
        if (!terminal.wait_for_output("\x1b[?1049l", from)) std::_Exit(13);
        // Curses holds some 35 MB here.
        if (test_support::address_space_now() + (std::size_t{1} << 20) < open || open < before + (std::size_t{30} << 20)) {
            std::_Exit(14);
        }
        report_on_console("after the console\n");
        if (!terminal.wait_for_output("after the console\r\n", from)) std::_Exit(15);
        std::_Exit(0);
    };
    EXPECT_EXIT(controller_test::in_paced_rounds(child), testing::ExitedWithCode(0), "")
        << "11: still open, 12: terminal settings not back, 13: not out of the full-screen mode, 14: curses' memory "
           "given back, 15: a report not plain";
#endif
}

}  // namespace
