// The console short of memory for curses, which allocates outside the
// program's pool: each use of an open console that finds too little memory
// to spare gives it up, as a terminal too small does, instead of calling
// curses.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "controller/console_canvas.h"
#include "controller/console_window.h"
#include "platform/beep.h"
#include "server/console_threads.h"
#include "server/curses_memory.h"
#include "server/process_state.h"
#include "tests/controller/test_screen.h"

namespace {

#if !defined(KV_SANITIZE)
// Leaves the process `spare` bytes of address space beyond what it has.
bool limit_address_space(rlim_t spare) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) != 0) continue;
        const rlim_t used = std::stoull(line.substr(7)) << 10;
        const rlimit limit{used + spare, used + spare};
        return setrlimit(RLIMIT_AS, &limit) == 0;
    }
    return false;
}
#endif

// Each in a child of its own, whose address space stays limited: the next
// use of the console gives it up, the terminal gets its settings back and a
// line that says why, later reports come as plain text, and a new console
// does not open while memory stays short.
TEST(ConsoleShortOfMemoryDeathTest, TheNextUseGivesTheConsoleUpAndTheTerminalBack) {
#if defined(KV_SANITIZE)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow memory: no address-space limit leaves it room";
#else
    const auto nothing = [] {};
    const auto window_gone = [] {
        for (int tries = 0; tries < 500; ++tries) {
            {
                std::lock_guard curses(g_curses_lock);
                if (g_curses_window == nullptr) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    struct Case {
        const char* use;
        std::function<void()> before_the_limit;
        std::function<void()> use_it;
    };
    const Case cases[] = {
        {"a drawing", nothing, [] { console_canvas canvas; }},
        {"a report", nothing, [] { report_on_console("a report\n"); }},
        {"a beep", nothing, [] { platform::beep(1000, 0); }},
        // Its threads' stacks are had before memory runs short.
        {"a key read",
         [] {
             g_console_thread_timing.key_tick_ms = 1;
             start_controller_threads();
         },
         window_gone},
    };
    for (const Case& c : cases) {
        const auto child = [&] {
            controller_test::pty_terminal terminal(60, 100);
            std::int32_t rows = 0;
            std::int32_t cols = 0;
            if (open_console_window(rows, cols) != 0) std::_Exit(10);
            c.before_the_limit();
            // Room for the test's own small needs, not for what curses may take.
            if (!limit_address_space(curses_memory_needed() / 2) || curses_memory_to_spare()) std::_Exit(11);
            c.use_it();
            {
                std::lock_guard curses(g_curses_lock);
                if (g_curses_window != nullptr) std::_Exit(12);
            }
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
        EXPECT_EXIT(child(), testing::ExitedWithCode(0), "") << c.use;
    }
#endif
}

}  // namespace
