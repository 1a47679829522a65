// kelvarom_controller: serves the robot simulator on port 1230 until the
// console is closed or the simulator's exit button is pressed.
#include <clocale>

#include "controller/kelvarom_controller.h"
#include "platform/console_control.h"
#include "platform/standard_descriptors.h"
#include "program/create_controller.h"
#include "runtime/memory_pool.h"
#include "runtime/my_exception.h"
#include "runtime/my_thread.h"
#include "runtime/static_init_order.h"
#include "server/console_threads.h"
#include "server/fatal_failure.h"
#include "server/process_state.h"
#include "server/startup.h"

namespace {

// Before the logs, the first files the program opens: with a standard
// descriptor closed, a log would become standard output.
struct standard_descriptors_opened {
    standard_descriptors_opened() { platform::open_closed_standard_descriptors(); }
};
KV_STATIC_RANK(KV_RANK_STANDARD_DESCRIPTORS) const standard_descriptors_opened g_standard_descriptors;

}  // namespace

int main() {
    // The character set alone, for the console to show a report's UTF-8 as
    // its characters: numbers in the logs, the data files and on the wire
    // keep their form in every locale.
    std::setlocale(LC_CTYPE, "");
    // What a start cannot get (the pool's memory, a thread, a semaphore), or
    // a thread lets escape, ends the process with its report and status 1.
    set_thread_failure_handler(fatal_failure);
    // Until the handler below serves them, the console's signals wait: one
    // that arrives while a failed start pauses must not end it another way.
    // The others that would end the process are ignored from the start, or
    // end it as SIGTERM does.
    platform::block_console_signals();
    platform::ignore_failed_write_signals();
    platform::ignore_unused_signals();
    platform::end_on_sent_fault_signals();
    try {
        memory_manager_init();
        g_start_hook = start_controller_threads;
        g_controller_factory = create_controller;
        // Only a process that holds the port removes what killed saves left:
        // beside a running program, such a file may be its save under way.
        g_port_taken_hook = remove_network_save_leftovers;
        if (!platform::set_console_ctrl_handler(console_ctrl_handler, true)) {
            throw system_failure("SetConsoleCtrlHandler() failed");
        }
        run_server();
    } catch (...) {
        fatal_failure(caught_failure());
    }
    g_running_threads = -1;
    claim_normal_end();
    return 0;
}
