// The command server in a process of its own, brought up as the program's
// main brings it up (memory pool, console events, start hook), with a
// controller whose steps the test chooses, for the tests of how the process
// comes down:
//   server_child <port> exit-button   every step raises the shutdown flag, as
//                                     the simulator's exit button does, then
//                                     makes 12 request/reply exchanges
//   server_child <port> silent        every step sends one request and waits
//                                     for its reply
//   server_child <port> slow-to-fail  as silent, but a step whose connection
//                                     ends goes on for 2 s more before it
//                                     fails (busy elsewhere, as a save to a
//                                     slow disk would be)
//   server_child <port> unnamed       as silent, and the lookup of the
//                                     machine's own name never answers (and
//                                     is never given up): the start waits in
//                                     it for good, once it has noted "asked"
//                                     in "lookups.log"
// A third argument sets the grace, in milliseconds, that a shutdown gives a
// running step (0: the program's), a fourth how long a send to a client may
// make no progress.
// It listens on 127.0.0.1:<port>; 0 lets the system choose the port. A request is a print request (22) carrying
// its number; the reply it waits for is any frame of type 23. Each console
// event is noted in "events.log" before the program's handler gets it, and
// "handler blocked" in "waits.log" once a thread waits for "execSemaphore"
// after it (the handler, behind a step).
#include <netinet/in.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "platform/console_control.h"
#include "platform/sockets.h"
#include "runtime/memory_pool.h"
#include "runtime/my_exception.h"
#include "runtime/my_semaphore.h"
#include "server/command_server.h"
#include "server/console_threads.h"
#include "server/controller_server.h"
#include "server/host_lookup.h"
#include "server/message.h"
#include "server/process_state.h"
#include "server/startup.h"
#include "tests/support/blocked_waits.h"

namespace {

constexpr std::uint32_t k_request = 22;
constexpr std::uint32_t k_reply = 23;

bool g_exit_button = false;
bool g_slow_to_fail = false;

class scripted_controller : public Controller_Server {
public:
    void step() override {
        if (g_exit_button) g_shutdown_requested = 1;
        const int exchanges = g_exit_button ? 12 : 1;
        for (int i = 0; i < exchanges; ++i) exchange(i);
    }

private:
    void exchange(int number) {
        std::uint8_t payload[4];
        std::memcpy(payload, &number, sizeof payload);
        send_message(k_request, payload, *socket);
        Message reply;
        if (receive_message(*socket, reply) == RECEIVE_PEER_CLOSED) {
            if (g_slow_to_fail) std::this_thread::sleep_for(std::chrono::seconds(2));
            throw myException(10054, "connection lost");
        }
        if (reply.cmd_id != k_reply) throw myException(10054, "wrong reply cmd_id");
    }
};

Controller_Server* make_controller() {
    Controller_Server* controller = new (std::nothrow) scripted_controller;
    g_controller = controller;
    return controller;
}

void note(const char* file, const std::string& line) {
    if (std::FILE* log = std::fopen(file, "a")) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fclose(log);
    }
}

bool never_answers(const char*, platform::host_entry*) {
    note("lookups.log", "asked");
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

bool noting_handler(std::uint32_t event) {
    note("events.log", "event " + std::to_string(event));
    if (!g_exit_button) {
        // Its own handle keeps the semaphore alive while it looks.
        std::thread([] {
            const mySemaphore exec("execSemaphore");
            if (test_support::blocked_on(exec.getHandle())) note("waits.log", "handler blocked");
        }).detach();
    }
    return console_ctrl_handler(event);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) return 2;
    const std::string mode = argv[2];
    if (mode != "exit-button" && mode != "silent" && mode != "slow-to-fail" && mode != "unnamed") return 2;
    g_exit_button = mode == "exit-button";
    g_slow_to_fail = mode == "slow-to-fail";
    if (mode == "unnamed") {
        platform::set_host_lookups(never_answers, nullptr);
        g_host_lookup_settings.bound_ms = 0xFFFFFFFF;
    }

    memory_manager_init();
    g_server_settings.port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    g_server_settings.address = INADDR_LOOPBACK;
    if (argc >= 4 && std::atoi(argv[3]) > 0) {
        g_server_settings.shutdown_step_grace_ms = static_cast<std::uint32_t>(std::atoi(argv[3]));
    }
    if (argc == 5) g_server_settings.client_send_timeout_ms = static_cast<std::uint32_t>(std::atoi(argv[4]));
    g_startup_timing.poll_ms = 5;
    g_startup_timing.final_pause_ms = 0;
    g_start_hook = start_controller_threads;
    g_controller_factory = make_controller;
    platform::ignore_failed_write_signals();
    platform::set_console_ctrl_handler(noting_handler, true);
    run_server();
    g_running_threads = -1;
    return 0;
}
