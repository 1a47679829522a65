#include "server/console_threads.h"

#include <curses.h>

#include "platform/beep.h"
#include "platform/terminal_relay.h"
#include "platform/thread.h"
#include "runtime/my_semaphore.h"
#include "runtime/my_thread.h"
#include "server/controller_server.h"
#include "server/curses_memory.h"
#include "server/process_state.h"

console_thread_timing g_console_thread_timing;

namespace {

constexpr std::int32_t k_redraw_every_ticks = 10;

// After frames that a terminal did not take in time were skipped: the
// screen as curses has it, drawn whole from a cleared terminal, its modes
// (the screen the console uses, colours, attributes, the keypad) set anew.
// What curses writes to leave the screen meanwhile goes nowhere.
void draw_whole_screen() KV_REQUIRES(g_curses_lock) {
    endwin();
    platform::end_terminal_frame(platform::terminal_frame::discarded);
    doupdate();
    platform::end_terminal_frame(platform::terminal_frame::whole);
}

std::int32_t read_key() {
    mySemaphoreGuard exists(*net_exist_semaphore);
    // The window is opened under the curses lock alone.
    annotated_lock curses(g_curses_lock);
    if (g_curses_window == nullptr) return -1;
    const curses_allocations mapped;
    // A read refreshes what the step drew. Curses takes the terminal's new
    // size here alone (the console keeps its signal handler out), and only
    // a size it accepts, with memory for it.
    int rows = LINES;
    int cols = COLS;
    terminal_size_now(rows, cols);
    if (!terminal_size_accepted(rows, cols)) {
        if (g_give_up_console != nullptr) g_give_up_console(console_loss::terminal_too_large);
        return -1;
    }
    if (!curses_memory_to_use(rows, cols)) {
        if (g_give_up_console != nullptr) g_give_up_console(console_loss::memory);
        return -1;
    }
    // Queues KEY_RESIZE for the read.
    if (rows != LINES || cols != COLS) resizeterm(rows, cols);
    noecho();
    // Each call sends the keypad's mode to the terminal again: once will do,
    // and curses sends it anew by itself after a whole drawing.
    if (!is_keypad(g_curses_window)) keypad(g_curses_window, TRUE);
    nodelay(g_curses_window, TRUE);
    if (platform::take_whole_drawing_due()) draw_whole_screen();
    const std::int32_t key = wgetch(g_curses_window);
    platform::end_terminal_frame();
    if (key == KEY_RESIZE && g_console_resized != nullptr) g_console_resized();
    return key;
}

void ask_for_redraw() {
    mySemaphoreGuard exists(*net_exist_semaphore);
    Controller_Server* controller = g_controller.load();
    if (controller != nullptr && controller->has_network()) controller->refreshDisplay(&g_view_x, &g_view_y);
}

}  // namespace

bool key_tick(std::int32_t key, key_tick_state& state, std::int32_t page_rows, std::int32_t page_cols,
              std::int32_t& view_x, std::int32_t& view_y) {
    bool acted = false;
    if (key != state.last_key) {
        acted = true;
        switch (key) {
        case KEY_DOWN: view_y += 1; break;
        case KEY_UP: view_y -= 1; break;
        case KEY_LEFT: view_x -= 1; break;
        case KEY_RIGHT: view_x += 1; break;
        case KEY_HOME: view_x += 4 - page_cols; break;
        case KEY_NPAGE: view_y += page_rows; break;
        case KEY_PPAGE: view_y -= page_rows; break;
        case KEY_END: view_x += page_cols - 4; break;
        default: acted = false; break;
        }
    }
    state.last_key = key;
    ++state.tick_counter;
    if (state.tick_counter < k_redraw_every_ticks && !acted) return false;
    state.tick_counter = 0;
    return true;
}

bool take_beep_request(std::atomic<std::uint8_t>& request) { return request.exchange(0) != 0; }

std::uint32_t key_thread_proc(void*) {
    key_tick_state state;
    while (g_shutdown_requested == 0) {
        const std::int32_t key = read_key();
        if (key_tick(key, state, g_page_rows, g_page_cols, g_view_x, g_view_y)) ask_for_redraw();
        platform::sleep_ms(g_console_thread_timing.key_tick_ms);
    }
    --g_running_threads;
    return 1;
}

std::uint32_t beeper_thread_proc(void*) {
    while (g_shutdown_requested == 0) {
        if (take_beep_request(g_beep_requested)) platform::beep(1000, 200);
        platform::sleep_ms(g_console_thread_timing.beeper_poll_ms);
    }
    --g_running_threads;
    return 1;
}

void start_controller_threads() {
    if (net_exist_semaphore != nullptr) return;
    net_exist_semaphore = new mySemaphore("net_exist_semaphore");
    step_completion_semaphore = new mySemaphore("step_completion_semaphore");
    delete g_key_thread;
    delete g_beeper_thread;
    // Counted before they start, so that a thread which ends at once never
    // takes the counter below what shutdown waits for.
    g_key_thread = new myThread(key_thread_proc, nullptr);
    ++g_running_threads;
    g_beep_requested = 0;
    g_key_thread->start();
    g_beeper_thread = new myThread(beeper_thread_proc, nullptr);
    ++g_running_threads;
    g_beeper_thread->start();
}
