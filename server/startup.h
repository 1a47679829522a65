// The process's frame: running the server until shutdown, the console
// control handler and the shutdown it starts.
#pragma once

#include <cstdint>

// Runs the start hook and the server, waits for the shutdown flag, ends the
// client connections still waiting (and, once the running step has had its
// grace, its connection too), waits until only the accept thread's count is
// left, cleans up and pauses. The accept thread is then left waiting for the
// process to end: nothing of the server's runs again.
void run_server();

// Handles the close (2), logoff (5) and shutdown (6) events by
// shutdown_program and answers true; every other event is left unhandled.
bool console_ctrl_handler(std::uint32_t event);

// Raises the shutdown flag, deletes the controller under "execSemaphore" and
// waits until main has finished its work.
void shutdown_program();

// Waits of the frame; tests shorten them.
struct startup_timing {
    std::uint32_t poll_ms = 1000;
    std::uint32_t final_pause_ms = 3000;
};
extern startup_timing g_startup_timing;
