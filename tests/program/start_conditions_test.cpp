// The whole program started as a service wrapper or a tight limit may start
// it: with standard descriptors closed, with too little address space.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/log_lines.h"
#include "tests/support/program_port.h"
#include "tests/support/robot_simulator.h"
#include "tests/support/simulator_peer.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

std::string descriptor_target(pid_t pid, int descriptor) {
    std::error_code error;
    const auto target =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(descriptor), error);
    return error ? "(" + error.message() + ")" : target.string();
}

// A closed standard descriptor is the next one handed out: the data log, the
// server log, a socket. Each is /dev/null from the start instead, so the
// console's reports go nowhere rather than into a log, and nothing written
// to standard error can reach a log or a connection.
TEST(ProgramStart, ClosedStandardDescriptorsAreNeitherALogNorASocket) {
    struct Case {
        const char* name;
        std::vector<int> closed;
    };
    const Case cases[] = {{"standard output closed", {1}}, {"all three closed", {0, 1, 2}}};
    // What the program says on its console and never in its logs.
    const char* const console_texts[] = {"my localhost (server) information:", "\tName:    ",
                                         "mingi jama akna loomisega"};
    for (const Case& c : cases) {
        ASSERT_TRUE(test_support::program_port_free()) << c.name;
        test_support::temp_dir dir;
        test_support::child_options options;
        options.closed_descriptors = c.closed;
        test_support::child_process program(KV_PROGRAM, {}, dir.path(), options);
        std::string why;
        auto peer = test_support::connect_to_program(program, why);
        ASSERT_TRUE(peer) << c.name << ": " << why;
        test_support::robot_simulator sim(std::move(peer));
        ASSERT_TRUE(sim.run_step(30s)) << c.name;
        for (const int descriptor : c.closed) {
            EXPECT_EQ(descriptor_target(program.pid(), descriptor), "/dev/null") << c.name << ", " << descriptor;
        }

        program.send_signal(SIGTERM);
        const test_support::child_result result = program.wait(30s);
        EXPECT_EQ(result.exit_status, 0) << c.name << ", signal " << result.signal;
        ASSERT_TRUE(sim.peer().wait_for_end()) << c.name;

        for (const char* log : {"server.log", "kelvarom_controller.data"}) {
            const std::string content = test_support::read_file(dir.file(log));
            EXPECT_TRUE(test_support::content_lines(content, log)) << c.name << ": " << log << "\n" << content;
            for (const char* text : console_texts) {
                EXPECT_EQ(content.find(text), std::string::npos) << c.name << ": " << log << " holds \"" << text
                                                                 << "\"\n" << content;
            }
        }
        // The server log states the socket's settings itself; the data log never.
        const std::string data_log = test_support::read_file(dir.file("kelvarom_controller.data"));
        EXPECT_EQ(data_log.find("Summary of socket settings"), std::string::npos) << c.name << "\n" << data_log;
    }
}

// Too little address space for what the start needs: at 40 MiB the memory
// pool's 64 regions of 1 MB, at 80 MiB the first thread's stack. The program
// says what failed in its report form, pauses as after any fatal failure and
// ends with status 1, not with an abort.
TEST(ProgramStart, TooLittleAddressSpaceEndsWithTheReportAndStatus1) {
#if defined(KV_SANITIZE)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow memory: no address-space limit leaves it a start";
#else
    struct Case {
        rlim_t mebibytes;
        const char* message;
    };
    const Case cases[] = {
        {40, "Memory pool: 64 regions of 1 MB could not be reserved: "},
        {80, "CreateThread() failed: "},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(test_support::program_port_free()) << c.mebibytes;
        test_support::temp_dir dir;
        test_support::child_options options;
        options.address_space_limit = c.mebibytes << 20;
        test_support::child_process program(KV_PROGRAM, {}, dir.path(), options);
        const test_support::child_result result = program.wait(60s);
        EXPECT_FALSE(result.timed_out) << c.mebibytes << " MiB";
        EXPECT_EQ(result.signal, 0) << c.mebibytes << " MiB";
        EXPECT_EQ(result.exit_status, 1) << c.mebibytes << " MiB";
        const std::string report = std::string("Error detect: \n\t\t==> error code: 8\n\t\t==> error message: ") +
                                   c.message + "Not enough memory resources are available to process this command.\n";
        EXPECT_NE(result.output.find(report), std::string::npos) << c.mebibytes << " MiB:\n" << result.output;
    }
#endif
}

}  // namespace
