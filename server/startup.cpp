#include "server/startup.h"

#include "platform/thread.h"
#include "runtime/console_report.h"
#include "server/command_server.h"
#include "server/process_state.h"
#include "server/server_locks.h"
#include "server/server_log.h"

startup_timing g_startup_timing;

void run_server() {
    // One thread per connection: each must not cost a heap arena of its own.
    platform::share_heap_arenas_between_threads();
    if (g_start_hook != nullptr) g_start_hook();
    start_server();
    while (g_shutdown_requested == 0) platform::sleep_ms(g_startup_timing.poll_ms);
    // Waits until only the accept thread's count is left. Client threads
    // blocked in a receive would otherwise wait for a message that may never
    // come, so each round ends the connections of those that wait (one
    // accepted meanwhile, or a thread that finishes its message and waits
    // again, is caught by a later round). The count is read with the accept
    // thread held: it may be starting a client thread, or itself.
    for (;;) {
        {
            annotated_lock accept_thread(g_accept_work);
            if (g_running_threads <= 1) {
                server_cleanup();
                break;
            }
        }
        shut_down_client_connections();
        platform::sleep_ms(g_startup_timing.poll_ms);
    }
    // The console may have lost what it was told; the log keeps that much.
    if (const std::uint64_t lost = standard_output_lines_lost(); lost > 0) {
        g_server_log << "ERROR: Standard output could not be written: " << report_lines_lost_text(lost) << std::endl;
    }
    platform::sleep_ms(g_startup_timing.final_pause_ms);
    park_accept_thread_for_exit();
}

bool console_ctrl_handler(std::uint32_t event) {
    switch (event) {
    case 2:  // close
    case 5:  // logoff
    case 6:  // shutdown
        shutdown_program();
        return true;
    default:
        return false;
    }
}

void shutdown_program() {
    delete_controller_and_raise_shutdown();
    while (g_running_threads != -1) platform::sleep_ms(g_startup_timing.poll_ms);
}
