// A process that meets one fatal socket failure, for the tests of the fatal
// path: it must report the failure and exit with status 1.
//   socket_fatal_child bind <port>   bind 127.0.0.1:<port>, which is in use
//   socket_fatal_child cleanup       destroy a socket without a start
//   socket_fatal_child socket        create a socket with no descriptor left
//   socket_fatal_child getopt        read an option of something not a socket
//   socket_fatal_child console       fail while a console would be shown
//   socket_fatal_child shutdown-first TERM|HUP
//                                    fail on a thread of its own after the
//                                    program's handler took the signal and
//                                    waits for the program to come down; the
//                                    pause is a minute
//   socket_fatal_child exiting       fail on a thread of its own after main
//                                    has begun its normal exit
// A first argument "logged" opens the held logs before all that, as a
// listening server would have.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/console_control.h"
#include "runtime/console_report.h"
#include "server/fatal_failure.h"
#include "server/my_socket.h"
#include "server/process_state.h"
#include "server/server_log.h"
#include "server/startup.h"
#include "server/winsock.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    set_fatal_failure_pause_ms(1);
    if (std::strcmp(argv[1], "logged") == 0) {
        open_held_logs();
        --argc;
        ++argv;
        if (argc < 2) return 2;
    }
    const std::string mode = argv[1];
    if (mode == "bind" && argc == 3) {
        initialize_winsock();
        myTcpSocket socket(static_cast<std::uint16_t>(std::atoi(argv[2])), INADDR_LOOPBACK);
        socket.bindLocal();
    } else if (mode == "cleanup") {
        myTcpSocket socket;
    } else if (mode == "socket") {
        const int lowest_free = ::dup(0);
        ::close(lowest_free);
        const rlimit limit{static_cast<rlim_t>(lowest_free), static_cast<rlim_t>(lowest_free)};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 3;
        initialize_winsock();
        myTcpSocket socket;
    } else if (mode == "getopt") {
        initialize_winsock();
        myTcpSocket socket;
        const platform::socket_handle real = socket.getSocketId();
        socket.setSocketId(::open("/dev/null", O_RDONLY));
        socket.getReuseAddrOption();
        socket.setSocketId(real);
    } else if (mode == "console") {
        // The hook stands in for a console window, and tells when it ran.
        platform::set_terminal_restore_hook([] { write_standard_output("the terminal is given back\n"); });
        fatal_failure(myException(5, "a failure while the console is shown"));
    } else if (mode == "shutdown-first" && argc == 3) {
        set_fatal_failure_pause_ms(60000);
        if (!platform::set_console_ctrl_handler(console_ctrl_handler, true)) return 3;
        ::kill(::getpid(), std::strcmp(argv[2], "HUP") == 0 ? SIGHUP : SIGTERM);
        while (g_shutdown_requested == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::thread([] { fatal_failure(myException(5, "a failure while a shutdown is under way")); }).join();
    } else if (mode == "exiting") {
        claim_normal_end();
        std::thread([] { fatal_failure(myException(5, "a failure during the normal exit")); }).join();
    } else {
        return 2;
    }
    return 0;
}
