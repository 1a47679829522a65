#include "server/startup.h"

#include "platform/thread.h"
#include "runtime/my_semaphore.h"
#include "server/command_server.h"
#include "server/controller_server.h"
#include "server/process_state.h"

startup_timing g_startup_timing;

void run_server() {
    if (g_start_hook != nullptr) g_start_hook();
    start_server();
    while (g_shutdown_requested == 0) platform::sleep_ms(g_startup_timing.poll_ms);
    // Client threads blocked in a receive would otherwise wait for a message
    // that may never come; a connection accepted meanwhile is caught by the
    // next round.
    while (g_running_threads > 1) {
        shut_down_client_connections();
        platform::sleep_ms(g_startup_timing.poll_ms);
    }
    server_cleanup();
    platform::sleep_ms(g_startup_timing.final_pause_ms);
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
    // Before the server has made its semaphore there is no controller to
    // delete yet; raising the flag is all there is to do.
    if (mySemaphore* exec = execSemaphore) {
        mySemaphoreGuard hold(*exec);
        delete g_controller.exchange(nullptr);
        g_shutdown_requested = 1;
    } else {
        g_shutdown_requested = 1;
    }
    while (g_running_threads != -1) platform::sleep_ms(g_startup_timing.poll_ms);
}
