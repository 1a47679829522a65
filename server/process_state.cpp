/*
 * Holds the single definitions of the state that the server and console threads share, with the
 * values in force before start-up fills them in.
 */
#include "server/process_state.h"

// The pointers, counters and flags start from constants, so they are already set when other files'
// static initialisers run.
void (*g_start_hook)() = nullptr;
Controller_Server* (*g_controller_factory)() = nullptr;
void (*g_port_taken_hook)() = nullptr;
std::atomic<std::uint8_t> g_shutdown_requested{0};
std::atomic<std::int32_t> g_running_threads{0};
mySemaphore* net_exist_semaphore = nullptr;
mySemaphore* step_completion_semaphore = nullptr;
myThread* g_key_thread = nullptr;
myThread* g_beeper_thread = nullptr;
std::atomic<Controller_Server*> g_controller{nullptr};
std::atomic<std::uint8_t> g_beep_requested{0};
std::int32_t g_view_x = 0;
std::int32_t g_view_y = 0;
std::atomic<std::int32_t> g_page_rows{1};
std::atomic<std::int32_t> g_page_cols{3};
_win_st* g_curses_window = nullptr;
void (*g_console_resized)() = nullptr;
annotated_mutex g_curses_lock;
