// Process-wide state of the server and the console threads: the shutdown
// flag, the thread counter, the controller slot and the factory registered
// for it, the semaphores of start-up, and what the console's key and beeper
// threads read of the controller.
//
// The flags and the counter are atomics, read without a lock. The controller
// slot is used under "execSemaphore"; the curses window is made and dropped
// under "net_exist_semaphore".
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/thread_annotations.h"
#include "runtime/annotated_mutex.h"
#include "runtime/my_flexi_semaphore.h"

class Controller_Server;
class myThread;
struct _win_st;  // the curses WINDOW

// Start-up and shutdown.
extern void (*g_start_hook)();
// Registered by the program before run_server: makes a controller, stores it
// in g_controller and returns it (null, with the slot empty, when no memory
// was obtained). While none is registered, messages are acknowledged and
// nothing runs.
extern Controller_Server* (*g_controller_factory)();
// Registered by the program before run_server: runs once on the accept
// thread when it has taken the port and opened the logs, before the first
// controller is made and any connection served. Null: none. A start that
// cannot take the port never runs it.
extern void (*g_port_taken_hook)();
extern std::atomic<std::uint8_t> g_shutdown_requested;
// Counted threads still running; -1 once main has finished its work.
extern std::atomic<std::int32_t> g_running_threads;
// The network's existence: the network and the curses window are made and
// dropped under it, and the key thread looks at either only under it.
extern mySemaphore* net_exist_semaphore KV_ACQUIRED_BEFORE(myFlexiSemaphore_instance);
// The step's read-outs for the screen and the data log, while the key
// thread copies them.
extern mySemaphore* step_completion_semaphore KV_ACQUIRED_AFTER(myFlexiSemaphore_instance);
extern myThread* g_key_thread;
extern myThread* g_beeper_thread;

// The controller slot: the one controller of the process, or null.
extern std::atomic<Controller_Server*> g_controller;

// The console: raised by the controller, consumed by the beeper thread.
extern std::atomic<std::uint8_t> g_beep_requested;
// Offsets of the controller's table view, moved by the key thread.
extern std::int32_t g_view_x;
extern std::int32_t g_view_y;
// Page sizes of the view; set by the controller's display.
extern std::atomic<std::int32_t> g_page_rows;
extern std::atomic<std::int32_t> g_page_cols;
// Curses is not thread-safe: every curses call of every thread holds this.
// While it is held, its thread takes no other lock but the allocator's.
extern annotated_mutex g_curses_lock KV_ACQUIRED_AFTER(step_completion_semaphore);
extern _win_st* g_curses_window KV_GUARDED_BY(g_curses_lock);
// Set by the console while its window is open: lays out again, at the
// window's new size, what depends on it. The key thread calls it, holding
// g_curses_lock, when curses has taken the terminal's new size.
extern void (*g_console_resized)() KV_GUARDED_BY(g_curses_lock);
