// Process-wide state of the server and the console threads: the shutdown
// flag, the thread counter, the controller slot and its factory, the
// semaphores of start-up, and what the console's key and beeper threads read
// of the controller and the network.
//
// The flags and the counter are atomics, read without a lock. The controller
// slot is used under "execSemaphore"; the curses window and the network root
// are made and dropped under "net_exist_semaphore". The network root is
// declared here, below the network's code, because the key thread only tests
// whether a network exists.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

class Controller_Server;
class myThread;
class mySemaphore;
struct _win_st;  // the curses WINDOW
namespace ai {
class operant_kelvar1_with_echolines_ct;
}

// Start-up and shutdown.
extern void (*g_start_hook)();
extern Controller_Server* (*g_controller_factory)();
extern std::atomic<std::uint8_t> g_shutdown_requested;
// Counted threads still running; -1 once main has finished its work.
extern std::atomic<std::int32_t> g_running_threads;
extern mySemaphore* net_exist_semaphore;
extern mySemaphore* step_completion_semaphore;
extern myThread* g_key_thread;
extern myThread* g_beeper_thread;

// The controller slot: the one controller of the process, or null.
extern std::atomic<Controller_Server*> g_controller;

// The network object; null while none exists.
extern ai::operant_kelvar1_with_echolines_ct* g_net;

// The console: raised by the controller, consumed by the beeper thread.
extern std::atomic<std::uint8_t> g_beep_requested;
// Offsets of the controller's table view, moved by the key thread.
extern std::int32_t g_view_x;
extern std::int32_t g_view_y;
// Page sizes of the view; set by the controller's display.
extern std::atomic<std::int32_t> g_page_rows;
extern std::atomic<std::int32_t> g_page_cols;
extern _win_st* g_curses_window;
// Curses is not thread-safe: every curses call of every thread holds this.
extern std::mutex g_curses_lock;
