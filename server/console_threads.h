// The console's background threads: the key thread, which scrolls the
// controller's view and asks it to redraw, and the beeper thread, which
// sounds the controller's beep; and the start hook that starts them.
//
// Both threads run until g_shutdown_requested is set and then lower
// g_running_threads. The pure rules of one tick are exposed for tests.
#pragma once

#include <atomic>
#include <cstdint>

// Creates "net_exist_semaphore" and "step_completion_semaphore" and starts the
// two threads, counting them in g_running_threads. Does nothing when the
// semaphores exist already.
void start_controller_threads();

std::uint32_t key_thread_proc(void* unused);
std::uint32_t beeper_thread_proc(void* unused);

struct key_tick_state {
    std::int32_t last_key = -1;
    std::int32_t tick_counter = 0;
};

// One tick of the key thread: acts on `key` (a curses key code, -1 for none)
// unless it repeats the last key, moving the offsets by the key table, and
// counts the tick. True when the view is to be redrawn now: a key of the
// table acted, or the tenth tick since the last redraw.
bool key_tick(std::int32_t key, key_tick_state& state, std::int32_t page_rows, std::int32_t page_cols,
              std::int32_t& view_x, std::int32_t& view_y);

// The beeper's rule: a raised request is taken (and cleared) once, however
// many times it was raised.
bool take_beep_request(std::atomic<std::uint8_t>& request);

// Polling periods of the threads; tests shorten them.
struct console_thread_timing {
    std::uint32_t key_tick_ms = 30;
    std::uint32_t beeper_poll_ms = 10;
};
extern console_thread_timing g_console_thread_timing;
