// The console's memory check keeps its word: each use of the console, made
// at the tightest address-space limit at which its check lets it go ahead,
// gets by with what the check asked for beyond the room kept for serving,
// and leaves that room untouched throughout.
//
// The check's probe of the system (platform::memory_to_spare) is spied on at
// link time (CMakeLists.txt). Armed, the spy sets the limit, at the moment of
// each check, to what the process holds plus what the check asks, and makes
// sure that a page less would refuse: the tightest limit at which the check
// passes, whatever else the process took before. Once the check has passed
// it takes the room for serving away, as a connection starting at that
// moment would, until the use's next check (the open has two: before the
// terminal's type is looked up, and before curses takes the size it gives).
// So the use has exactly what its checks asked beyond that room (to the
// page: no tolerance), and one that takes more, even for a moment, runs out:
// curses fails and the console is given up or keeps its old size, or an
// allocation throws, or the process dies or hangs.
//
// The spy first leaves the C heap with no free block, on the use's thread:
// the use's first small block then grows the heap by malloc's top pad
// (128 KiB), as it may at any moment in the program. Nothing else maps
// memory meanwhile: each use is made in a process of its own, forked from
// one that holds the console, whose threads (the reader of the terminal's
// far end among them) stay behind; beside the use runs at most the thread
// that waits for it.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <curses.h>

#include "controller/console_canvas.h"
#include "controller/console_screen.h"
#include "controller/console_window.h"
#include "platform/beep.h"
#include "platform/thread.h"
#include "platform/virtual_memory.h"
#include "runtime/my_semaphore.h"
#include "runtime/my_thread.h"
#include "server/command_server.h"
#include "server/console_threads.h"
#include "server/curses_memory.h"
#include "server/process_state.h"
#include "tests/support/address_space.h"
#include "tests/controller/test_screen.h"
#include "tests/support/terminfo_entry.h"

namespace {

// What the spy saw of the use's check; each but `passed` is also the exit
// code of the use's process (as are the codes of `ending`).
enum class spied : int { passed, not_yet = 11, not_tightest, refused, no_room };
std::atomic<bool> g_armed{false};
std::atomic<spied> g_spied{spied::not_yet};

std::size_t page_size() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

std::size_t whole_pages(std::size_t bytes) { return (bytes + page_size() - 1) / page_size() * page_size(); }

void* volatile g_kept_block = nullptr;

// The room for serving that the use's last check took away.
void* g_room_taken = nullptr;

// Every free block of the C heap taken, the calling thread's cache of freed
// blocks first; what is taken is never given back.
void leave_the_heap_full() {
    for (std::size_t size = 24; size <= 1032; size += 16) {
        for (int i = 0; i < 8; ++i) g_kept_block = std::malloc(size);
    }
    // Merges the blocks kept apart for quick reuse into the rest.
    malloc_trim(0);
    // A 16-byte block takes 32 or 48 bytes of what is free, and the heap
    // grows only for one that finds less than 64 bytes free: a round of
    // free / 64 blocks leaves at least free / 4 + 48 before each.
    for (std::size_t free_bytes; (free_bytes = mallinfo2().fordblks) >= 64;) {
        for (std::size_t n = free_bytes / 64; n > 0; --n) g_kept_block = std::malloc(16);
    }
}

}  // namespace

extern "C" bool __real__ZN8platform15memory_to_spareEm(std::size_t size);

// platform::memory_to_spare, for every caller outside the platform library.
extern "C" bool __wrap__ZN8platform15memory_to_spareEm(std::size_t size) {
    if (!g_armed) return __real__ZN8platform15memory_to_spareEm(size);
    // A check that did not pass ends the use: what it saw is kept.
    if (g_spied != spied::not_yet && g_spied != spied::passed) return false;
    if (g_room_taken != nullptr) {
        munmap(g_room_taken, room_for_serving());
        g_room_taken = nullptr;
    }
    leave_the_heap_full();
    const std::size_t held = test_support::address_space_now();
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    const rlimit a_page_less{held + whole_pages(size) - page_size(), limit.rlim_max};
    if (held == 0 || setrlimit(RLIMIT_AS, &a_page_less) != 0 || __real__ZN8platform15memory_to_spareEm(size)) {
        g_spied = spied::not_tightest;
        return false;
    }
    const rlimit tightest{held + whole_pages(size), limit.rlim_max};
    if (setrlimit(RLIMIT_AS, &tightest) != 0 || !__real__ZN8platform15memory_to_spareEm(size)) {
        g_spied = spied::refused;
        return false;
    }
    void* const room = mmap(nullptr, room_for_serving(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    g_room_taken = room == MAP_FAILED ? nullptr : room;
    g_spied = room == MAP_FAILED ? spied::no_room : spied::passed;
    return true;
}

namespace {

#if !defined(KV_SANITIZE)

// A use that has not ended by then hangs (an endless screen update).
constexpr unsigned k_hang_bound_s = 30;

// The console is open, and curses has the terminal's size (a new size that
// curses could not take leaves it at the old one, and the console open), or
// `described` where the terminal gives none.
bool open_at_the_terminals_size(std::pair<int, int> described) {
    std::lock_guard curses(g_curses_lock);
    int rows = described.first;
    int cols = described.second;
    terminal_size_now(rows, cols);
    return g_curses_window != nullptr && rows == LINES && cols == COLS;
}

// The console's values in every cell that the key thread's redraw fills on
// the largest window, drawn as it draws them.
struct console_values {
    std::vector<ai::cell_trace_record> pipeline13;
    std::vector<ai::input_view_record> inputs;
    std::vector<ai::operant_view_record> operants;

    console_values() {
        for (int c = 0; c < 8; ++c) {
            const float v = -1.25f * static_cast<float>(c);
            ai::cell_trace_record record;
            record.display_pairs = {{v, 0.5f}, {v + 1, 0.5f}, {v + 2, 0.5f}, {v + 3, 0.5f}, {v + 4, 0.5f}, {v + 5, 0.5f}};
            pipeline13.push_back(record);
        }
        for (int r = 0; r < 3; ++r) {
            ai::input_view_record input;
            input.value = {0.125f * static_cast<float>(r), 1.0f};
            input.change = {-0.5f, 1.0f};
            inputs.push_back(input);
            ai::operant_view_record operant;
            operant.current = {-3.75f, 1.0f};
            operant.value = {2.5f, 1.0f};
            operants.push_back(operant);
        }
    }

    void draw() const {
        console_canvas canvas;
        draw_screen_header(canvas, {123456, false, true, 6});
        draw_table_labels(canvas, 3, 0);
        draw_label_block(canvas);
        draw_screen_tables(canvas, pipeline13, inputs, operants, 0, 0);
        canvas.refresh();
    }
};

const console_values& values() {
    static const console_values made;
    return made;
}

// The key thread alone, without the beeper thread, whose start would take
// memory at any moment; after its first read it waits long, since its next
// would find the room taken.
void prepare_key_thread() {
    net_exist_semaphore = new mySemaphore("net_exist_semaphore");
    g_console_thread_timing.key_tick_ms = 60'000;
}

void first_key_read() {
    (new myThread(key_thread_proc, nullptr))->start();
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         g_spied == spied::not_yet && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Free once the read has ended.
    std::lock_guard curses(g_curses_lock);
}

// Where the console runs.
struct terminal {
    std::uint16_t rows;
    std::uint16_t cols;
    const char* locale;  // LC_CTYPE
    // The size its type describes, where the terminal gives 0 x 0 (a type of
    // the test's own); else tmux-256color.
    int described_rows = 0;
    int described_cols = 0;
};

struct use {
    const char* name;
    std::function<void(const terminal&, controller_test::pty_terminal&)> before;
    std::function<void()> use_it;
};

// Each made on the open console.
const use k_uses[] = {
    {"a drawing of the console's values", [](auto&, auto&) { values(); }, [] { values().draw(); }},
    {"a report", [](auto&, auto&) {}, [] { report_on_console("a report\nof two lines\n"); }},
    {"a beep", [](auto&, auto&) {}, [] { platform::beep(1000, 0); }},
    {"a key read", [](auto&, auto&) { prepare_key_thread(); }, first_key_read},
    {"a key read after the terminal grew by a row and a column",
     [](const terminal& at, controller_test::pty_terminal& pty) {
         prepare_key_thread();
         pty.resize(at.rows + 1, at.cols + 1);
     },
     first_key_read},
    {"a key read after the terminal shrank by a row and a column",
     [](const terminal& at, controller_test::pty_terminal& pty) {
         prepare_key_thread();
         pty.resize(at.rows - 1, at.cols - 1);
     },
     first_key_read},
};

void open_the_console() {
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    open_console_window(rows, cols);
}
const use k_open{"the open", [](auto&, auto&) {}, open_the_console};

// The other ends of a use that did not get by.
enum ending : int { given_up = 20, threw };

// How a use's process ended.
std::string how_it_ended(int status) {
    if (WIFSIGNALED(status)) {
        return WTERMSIG(status) == SIGALRM ? "hung" : std::string("killed by ") + strsignal(WTERMSIG(status));
    }
    switch (WEXITSTATUS(status)) {
    case 0: return "got by";
    case static_cast<int>(spied::not_yet): return "made no check";
    case static_cast<int>(spied::not_tightest): return "its check passed a page below the limit set for it";
    case static_cast<int>(spied::refused): return "its check refused at the limit set for it";
    case static_cast<int>(spied::no_room): return "no room for serving beside what its check asked";
    case ending::given_up: return "the console was given up, or kept its old size";
    case ending::threw: return "an exception escaped";
    default: return "exit status " + std::to_string(WEXITSTATUS(status));
    }
}

// The use in a process of its own, forked from the caller's state; a line
// for each use that did not get by.
std::string make_use(const use& u, const terminal& at, controller_test::pty_terminal& pty) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(k_hang_bound_s);
        try {
            u.before(at, pty);
            g_armed = true;
            u.use_it();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", u.name, e.what());
            std::_Exit(ending::threw);
        } catch (...) {
            std::_Exit(ending::threw);
        }
        if (g_spied != spied::passed) std::_Exit(static_cast<int>(g_spied.load()));
        std::_Exit(open_at_the_terminals_size({at.described_rows, at.described_cols}) ? 0 : ending::given_up);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return std::string(u.name) + ": not made\n";
    const std::string ended = how_it_ended(status);
    return ended == "got by" ? "" : std::string(u.name) + ": " + ended + "\n";
}

// Curses takes the most in a large terminal (its cells), and for its rows
// in a tall and narrow one; a row or a column short of the largest the
// console takes, where grown by one it is still taken.
const terminal k_terminals[] = {
    {400, 999, "C"},
    {400, 999, "C.UTF-8"},
    {999, 40, "C"},
    {999, 40, "C.UTF-8"},
};

// The same where the terminal gives no size (a pseudo terminal nobody
// sized): curses takes the one its type describes.
const terminal k_terminals_of_no_size[] = {
    {0, 0, "C.UTF-8", 400, 1000},
    {0, 0, "C", 1000, 40},
};

// The open, then each of `later` on the console that opened, each in a
// process of its own: the console's process reports those that did not get
// by, and ends with status 1 if there were any.
void open_and_use(const terminal& at, std::span<const use> later) {
    platform::share_heap_arenas_between_threads();
    if (std::setlocale(LC_CTYPE, at.locale) == nullptr) {
        std::fprintf(stderr, "no locale %s here\n", at.locale);
        std::_Exit(1);
    }
    controller_test::pty_terminal pty(at.rows, at.cols);
    std::optional<test_support::terminfo_entry> type;
    if (at.described_rows > 0) {
        type.emplace(at.described_rows, at.described_cols);
        type->use_here();
        // Left from another terminal: no check may ask for it.
        setenv("LINES", "60", 1);
        setenv("COLUMNS", "100", 1);
    }
    std::string failed = make_use(k_open, at, pty);
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    if (open_console_window(rows, cols) != 0) {
        std::fputs("no console without a limit\n", stderr);
        std::_Exit(1);
    }
    for (const use& u : later) {
        failed += make_use(u, at, pty);
        pty.resize(at.rows, at.cols);
    }
    std::fputs(failed.c_str(), stderr);
    std::_Exit(failed.empty() ? 0 : 1);
}

#endif

TEST(ConsoleBudgetDeathTest, EachUseGetsByWithWhatItsCheckAsked) {
#if defined(KV_SANITIZE)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow memory: no address-space limit leaves it room";
#else
    for (const terminal& at : k_terminals) {
        EXPECT_EXIT(open_and_use(at, k_uses), testing::ExitedWithCode(0), "")
            << at.rows << " x " << at.cols << " in the " << at.locale << " locale";
    }
#endif
}

// The open's check asks for the size curses takes, whatever gives it: in a
// terminal of 0 x 0, the size its type describes. The uses that resize the
// terminal give it a size of its own, and are left out.
TEST(ConsoleBudgetDeathTest, ATerminalOfNoSizeGetsByAtTheSizeItsTypeDescribes) {
#if defined(KV_SANITIZE)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow memory: no address-space limit leaves it room";
#else
    const std::span<const use> at_one_size = std::span(k_uses).first(4);
    for (const terminal& at : k_terminals_of_no_size) {
        EXPECT_EXIT(open_and_use(at, at_one_size), testing::ExitedWithCode(0), "")
            << "0 x 0, described as " << at.described_rows << " x " << at.described_cols << " in the " << at.locale
            << " locale";
    }
#endif
}

}  // namespace
