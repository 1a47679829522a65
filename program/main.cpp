// kelvarom_controller: serves the robot simulator on port 1230 until the
// console is closed or the simulator's exit button is pressed.
#include "platform/console_control.h"
#include "program/create_controller.h"
#include "runtime/memory_pool.h"
#include "server/console_threads.h"
#include "server/process_state.h"
#include "server/startup.h"

int main() {
    memory_manager_init();
    g_start_hook = start_controller_threads;
    g_controller_factory = create_controller;
    platform::ignore_failed_write_signals();
    platform::set_console_ctrl_handler(console_ctrl_handler, true);
    run_server();
    g_running_threads = -1;
    return 0;
}
