#include "server/startup.h"

#include <algorithm>
#include <chrono>

#include "platform/thread.h"
#include "runtime/console_report.h"
#include "server/command_server.h"
#include "server/process_state.h"
#include "server/server_locks.h"
#include "server/server_log.h"

startup_timing g_startup_timing;

namespace {
// The wait for the console's threads when the port was never taken.
constexpr std::uint32_t k_quick_poll_ms = 10;
}  // namespace

void run_server() {
    // One thread per connection: each must not cost a heap arena of its own.
    platform::share_heap_arenas_between_threads();
    if (g_start_hook != nullptr) g_start_hook();
    start_server();
    // The accept thread ends only once the flag is raised; one that ends
    // before it takes the port ends this wait at once.
    for (bool accept_thread_ended = false; g_shutdown_requested == 0;) {
        if (accept_thread_ended) {
            platform::sleep_ms(g_startup_timing.poll_ms);
        } else {
            accept_thread_ended = accept_thread_ended_within(g_startup_timing.poll_ms);
        }
    }
    // A server that never took its port has nothing to finish: only the
    // console's threads, which end within a tick, are waited for, and the
    // process ends at once.
    const std::uint32_t poll_ms =
        server_took_its_port() ? g_startup_timing.poll_ms : std::min(g_startup_timing.poll_ms, k_quick_poll_ms);
    // Waits until only the accept thread's count is left. Client threads
    // blocked in a receive would otherwise wait for a message that may never
    // come, so each round ends the connections of those that wait (one
    // accepted meanwhile, or a thread that finishes its message and waits
    // again, is caught by a later round). A step still running once the
    // grace has passed has its connection ended too: a shutdown that no
    // console event began (the exit button, an accept that fails for good)
    // has nobody else to end one that waits on a silent simulator. The count
    // is read with the accept thread held: it may be starting a client
    // thread, or itself.
    const auto grace_end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(g_server_settings.shutdown_step_grace_ms);
    for (;;) {
        {
            annotated_lock accept_thread(g_accept_work);
            if (g_running_threads <= 1) {
                server_cleanup();
                break;
            }
        }
        shut_down_client_connections();
        if (std::chrono::steady_clock::now() >= grace_end) shut_down_busy_client_connections();
        platform::sleep_ms(poll_ms);
    }
    // The console may have lost what it was told; the log keeps that much.
    if (const std::uint64_t lost = standard_output_lines_lost(); lost > 0) {
        g_server_log << "ERROR: Standard output could not be written: " << report_lines_lost_text(lost) << std::endl;
    }
    // The log's closing lines are written: a line that comes later (the
    // accept thread's end, should a connection still come) would follow
    // them, so only the footer does.
    g_server_log.seal();
    if (server_took_its_port()) platform::sleep_ms(g_startup_timing.final_pause_ms);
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
