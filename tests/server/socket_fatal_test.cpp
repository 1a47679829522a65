#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/server/server_test_env.h"
#include "tests/support/child_process.h"

namespace {

using server_test::error_report;

class FatalSocketFailure : public server_test::ServerTest {};

// A report as "server.log" keeps it.
std::string logged(const std::string& report) {
    std::string lines;
    for (const char c : report) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return lines;
}

// A failure before the logs were opened (the server never listened) leaves
// the folder as it was: a second start must not empty the logs of the
// program that holds the port. Once they are open, "server.log" ends with
// the report.
TEST_F(FatalSocketFailure, IsReportedAndEndsTheProcessWithStatus1) {
    listener = listen_on_loopback();
    struct Case {
        std::vector<std::string> arguments;
        std::string report;
        std::string log_tail;  // the end of the child's server.log; empty: no file at all
    };
    const Case cases[] = {
        {{"bind", std::to_string(port)},
         error_report(10048,
                     "error calling bind(): \nA process on the machine is already bound to the same\nfully-qualified "
                     "address and the socket has not been marked\nto allow address re-use with SO_REUSEADDR. For "
                     "example,\nIP address and port are bound in the af_inet case"),
         ""},
        {{"logged", "cleanup"},
         error_report(0, "Error: calling WSACleanup()"),
         "\r\nsystem shut down ..." + logged(error_report(0, "Error: calling WSACleanup()"))},
        {{"logged", "socket"},
         error_report(10024, "No more socket descriptors are available."),
         "initialize the winsock library ... successful\r\n" +
             logged(error_report(10024, "No more socket descriptors are available."))},
        {{"logged", "getopt"},
         error_report(10038, "get REUSEADDR option: The descriptor is not a socket."),
         "initialize the winsock library ... successful\r\n" +
             logged(error_report(10038, "get REUSEADDR option: The descriptor is not a socket."))},
        // The terminal comes back from a console window before the report,
        // which is then read there.
        {{"console"}, "the terminal is given back\n" + error_report(5, "a failure while the console is shown"), ""},
        // Main's return has begun the exit: the failure still ends it with 1,
        // which is what a service manager or a script reads.
        {{"exiting"}, error_report(5, "a failure during the normal exit"), ""},
    };
    for (const Case& c : cases) {
        const std::string where = c.arguments.front() == "logged" ? c.arguments.at(1) : c.arguments.front();
#ifdef KV_SANITIZE
        // The sanitizer runtimes need descriptors of their own to report.
        if (where == "socket") continue;
#endif
        test_support::temp_dir child_dir;
        const test_support::child_result result =
            test_support::run_child(KV_SOCKET_FATAL_CHILD, c.arguments, child_dir.path());
        EXPECT_EQ(result.exit_status, 1) << where << " signal " << result.signal;
        EXPECT_EQ(result.output, c.report) << where;
        if (c.log_tail.empty()) {
            EXPECT_TRUE(std::filesystem::is_empty(child_dir.path())) << where << ": a file was made";
            continue;
        }
        // The normal exit ran the static log's destructor: its footer follows.
        const std::string log = test_support::read_file(child_dir.file("server.log"));
        const std::size_t footer = log.rfind("\r\nDATE: ");
        ASSERT_NE(footer, std::string::npos) << where << ": " << log;
        EXPECT_NE(log.find("Execution time: "), std::string::npos) << where;
        const std::string before_footer = log.substr(0, footer);
        EXPECT_TRUE(before_footer.ends_with(c.log_tail)) << where << ": " << log;
    }
}

// A close or shutdown that the program's handler took a moment before a
// failure on another thread (its shutdown then waits for a program that
// cannot come down) ends the failure's pause at once, as one during the
// pause does, and the status stays 1. The pause is a minute: the child ends
// long before unless it waits it out.
TEST(FatalFailure, ASignalTakenJustBeforeEndsThePauseAtOnceWithStatus1) {
    using namespace std::chrono_literals;
    for (const char* signal : {"TERM", "HUP"}) {
        SCOPED_TRACE(signal);
        test_support::temp_dir child_dir;
        test_support::child_process child(KV_SOCKET_FATAL_CHILD, {"shutdown-first", signal}, child_dir.path());
        const test_support::child_result result = child.wait(30s);
        EXPECT_FALSE(result.timed_out) << "the report waited out its pause";
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.output, error_report(5, "a failure while a shutdown is under way"));
    }
}

}  // namespace
