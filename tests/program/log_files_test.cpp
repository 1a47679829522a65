// The whole program and its log files when something else has them: a
// second start in the folder of a running program, the logs of an earlier
// run, logs that are FIFOs nobody reads, a log that first fails as the
// program ends, and a wall clock stepped during the run.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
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
using test_support::robot_simulator;

constexpr const char* k_logs[] = {"server.log", "kelvarom_controller.data", "syslog.log"};

// Every file of a folder, by name, with its content.
std::map<std::string, std::string> folder_content(const test_support::temp_dir& dir) {
    std::map<std::string, std::string> content;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        content[entry.path().filename().string()] = test_support::read_file(entry.path().string());
    }
    return content;
}

std::size_t nul_bytes(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\0')); }

// SIGTERM, then the time the program took to end.
std::chrono::steady_clock::duration terminate(test_support::child_process& program,
                                              test_support::child_result& result) {
    const auto signalled = std::chrono::steady_clock::now();
    program.send_signal(SIGTERM);
    result = program.wait(60s);
    return std::chrono::steady_clock::now() - signalled;
}

// A second program started by mistake in the folder of a running one cannot
// take the port: it says why and ends with status 1, and leaves every file
// of the folder as it was, the temporary file of the running one's save
// under way too. The running program's logs go on growing from where they
// were, without a hole.
TEST(ProgramLogFiles, ASecondStartInARunningProgramsFolderChangesNoFile) {
    ASSERT_TRUE(test_support::program_port_free());
    test_support::temp_dir dir;
    test_support::child_process running(KV_PROGRAM, {}, dir.path());
    std::string why;
    auto peer = test_support::connect_to_program(running, why);
    ASSERT_TRUE(peer) << why;
    robot_simulator sim(std::move(peer));
    ASSERT_TRUE(sim.run_step(30s));
    std::ofstream(dir.file("net_o_30_6_4_insightful_operant_7.dat.kelvarom-save-AbCdEfGhIjKlMnOpQrStUv09"))
        << "a save under way";
    const std::map<std::string, std::string> before = folder_content(dir);
    ASSERT_TRUE(before.contains("server.log"));
    ASSERT_TRUE(before.contains("kelvarom_controller.data"));

    const test_support::child_result second = test_support::run_child(KV_PROGRAM, {}, dir.path());
    EXPECT_EQ(second.exit_status, 1) << "signal " << second.signal;
    EXPECT_NE(second.output.find("error calling bind(): "), std::string::npos) << second.output;
    EXPECT_TRUE(folder_content(dir) == before) << "the second start changed the folder";

    ASSERT_TRUE(sim.run_step(30s));
    test_support::child_result result;
    terminate(running, result);
    EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
    for (const char* log : {"server.log", "kelvarom_controller.data"}) {
        const std::string content = test_support::read_file(dir.file(log));
        EXPECT_EQ(nul_bytes(content), 0u) << log << " has a hole";
        EXPECT_TRUE(content.starts_with(before.at(log))) << log << " lost its beginning";
        EXPECT_GT(content.size(), before.at(log).size()) << log;
        EXPECT_TRUE(test_support::content_lines(content, log)) << log << "\n" << content;
    }
}

// A folder holds the logs of an earlier run, each longer than what this run
// writes: every start empties them, so each holds this run alone, from its
// header to its footer, and none of the earlier lines behind them.
TEST(ProgramLogFiles, AStartLeavesNoLineOfAnEarlierLongerRunInItsLogs) {
    ASSERT_TRUE(test_support::program_port_free());
    test_support::temp_dir dir;
    const std::string earlier = "a line of an earlier run";
    std::string old_content;
    for (int line = 0; line < 40000; ++line) old_content += earlier + " " + std::to_string(line) + "\r\n";
    for (const char* log : {"server.log", "kelvarom_controller.data"}) {
        std::ofstream(dir.file(log), std::ios::binary) << old_content;
    }

    test_support::child_process program(KV_PROGRAM, {}, dir.path());
    std::string why;
    auto peer = test_support::connect_to_program(program, why);
    ASSERT_TRUE(peer) << why;
    robot_simulator sim(std::move(peer));
    ASSERT_TRUE(sim.run_step(30s));
    test_support::child_result result;
    terminate(program, result);
    EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
    for (const char* log : {"server.log", "kelvarom_controller.data"}) {
        const std::string content = test_support::read_file(dir.file(log));
        EXPECT_LT(content.size(), old_content.size()) << log;
        EXPECT_EQ(content.find(earlier), std::string::npos) << log << " keeps lines of the earlier run";
        EXPECT_TRUE(test_support::content_lines(content, log)) << log << " is not this run's alone";
    }
}

// The seconds of the day of a date line, "DATE: MM/DD/YY - hh:mm:ss...".
int time_of_day(const std::string& date_line) {
    const auto field = [&](std::size_t at) { return std::stoi(date_line.substr(at, 2)); };
    return field(17) * 3600 + field(20) * 60 + field(23);
}

// A wall clock stepped two hours back or forward during a run (by an
// operator, by a time service): each log's closing date line shows the
// clock as stepped, and its execution time the time that passed: in
// "server.log" and the data log since the start, in the test series since
// the controller's creation.
TEST(ProgramLogFiles, AWallClockSteppedDuringTheRunMovesTheDatesButNotTheExecutionTime) {
    for (const int step : {-7200, 7200}) {
        SCOPED_TRACE("a step of " + std::to_string(step) + " s");
        ASSERT_TRUE(test_support::program_port_free());
        test_support::temp_dir dir;
        test_support::child_options options;
        options.environment = {std::string("LD_PRELOAD=") + KV_WALL_CLOCK_STEP,
                               "KV_TEST_WALL_CLOCK_STEP=2 " + std::to_string(step)};
#if defined(KV_SANITIZE)
        // The sanitizer's runtime is not the first library: the preloaded one is.
        options.environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
#endif
        const auto started = std::chrono::steady_clock::now();
        test_support::child_process program(KV_PROGRAM, {}, dir.path(), options);
        std::string why;
        auto peer = test_support::connect_to_program(program, why);
        ASSERT_TRUE(peer) << why;
        robot_simulator sim(std::move(peer));
        while (std::chrono::steady_clock::now() - started < 3s) ASSERT_TRUE(sim.run_step(30s));
        test_support::child_result result;
        terminate(program, result);
        const auto run = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
        EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;

        const std::string series = dir.file_starting_with("testseries ");
        for (const std::string& log : {dir.file("server.log"), dir.file("kelvarom_controller.data"), series}) {
            const std::string name = std::filesystem::path(log).filename().string();
            const std::string content = test_support::read_file(log);
            ASSERT_TRUE(test_support::content_lines(content, name)) << name << "\n" << content;
            const std::vector<std::string> lines = test_support::split_lines(content);
            // A busy machine may stretch the run past a minute.
            const std::string& length = lines.back();
            int minutes = 0;
            int seconds = 0;
            ASSERT_EQ(std::sscanf(length.c_str(), "Execution time: %d minutes %d seconds", &minutes, &seconds), 2)
                << name << ": " << length;
            seconds += 60 * minutes;
            EXPECT_LE(seconds, run.count() + 1) << name << ": " << length;
            // The dates differ by the time that passed and the step.
            const int dated = (time_of_day(lines[lines.size() - 3]) - time_of_day(lines[0]) - step + 2 * 86400) % 86400;
            EXPECT_LE(std::abs(dated - seconds), 1) << name << ":\n" << lines[0] << "\n" << lines[lines.size() - 3];
        }
    }
}

// A FIFO at the name of each log, opened by nobody or by a reader that
// never reads (its pipe full from the start). A log that cannot be opened or
// written is told of once on the console; every step is answered, and
// SIGTERM ends the program with status 0 within 10 s.
TEST(ProgramLogFiles, LogsThatAreFIFOsNobodyReadsHoldNoStepAndNoEnd) {
    struct Case {
        const char* name;
        bool stalled_reader;  // false: no reader at all
        const char* notice;   // after "ERROR: Log file <name> "
    };
    const Case cases[] = {
        {"no reader", false, "could not be opened for write access (No such device or address).\n"},
        {"a reader that never reads", true,
         "could not be written (Resource temporarily unavailable): its lines are lost until it can be written "
         "again.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test_support::program_port_free());
        test_support::temp_dir dir;
        std::vector<int> readers;
        for (const char* log : k_logs) {
            ASSERT_EQ(::mkfifo(dir.file(log).c_str(), 0644), 0) << log;
            if (!c.stalled_reader) continue;
            // Reader and writer at once: the pipe is filled here and never read.
            const int reader = ::open(dir.file(log).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0) << log;
            readers.push_back(reader);
            const std::string filler(4096, 'x');
            while (::write(reader, filler.data(), filler.size()) > 0) {
            }
            ASSERT_EQ(errno, EAGAIN) << log;
        }

        test_support::child_process program(KV_PROGRAM, {}, dir.path());
        auto peer = test_support::connect_when_listening();
        if (!peer) {
            program.send_signal(SIGKILL);
            for (const int reader : readers) ::close(reader);
            ADD_FAILURE() << "the program never listened; it wrote:\n" << program.wait(5s).output;
            continue;
        }
        robot_simulator sim(std::move(peer));
        int answered = 0;
        while (answered < 3 && sim.run_step(30s)) ++answered;
        EXPECT_EQ(answered, 3) << "steps answered";

        test_support::child_result result;
        const auto took = terminate(program, result);
        for (const int reader : readers) ::close(reader);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
        EXPECT_LT(took, 10s);
        for (const char* log : k_logs) {
            const std::string notice = "ERROR: Log file " + std::string(log) + " " + c.notice;
            std::size_t told = 0;
            for (std::size_t at = result.output.find(notice); at != std::string::npos;
                 at = result.output.find(notice, at + 1)) {
                ++told;
            }
            EXPECT_EQ(told, 1u) << log << ":\n" << result.output;
        }
    }
}

// A FIFO at a log's name whose reader, the test, reads what comes until it
// stops reading and fills the pipe: the log's writes fail from then on.
class stalling_fifo {
public:
    explicit stalling_fifo(const std::string& path) {
        if (::mkfifo(path.c_str(), 0644) == 0) end = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    ~stalling_fifo() {
        if (end >= 0) ::close(end);
    }
    stalling_fifo(const stalling_fifo&) = delete;
    stalling_fifo& operator=(const stalling_fifo&) = delete;

    bool ok() const { return end >= 0; }
    // Everything the log has written so far.
    const std::string& drain() {
        std::array<char, 4096> buffer;
        for (ssize_t got; (got = ::read(end, buffer.data(), buffer.size())) > 0;) read.append(buffer.data(), got);
        return read;
    }
    // Fills the pipe to its last byte: no write, however small, gets in.
    void stall() {
        drain();
        const std::string page(4096, 'x');
        for (const std::size_t piece : {page.size(), std::size_t{1}}) {
            while (::write(end, page.data(), piece) > 0) {
            }
        }
    }

private:
    int end = -1;
    std::string read;
};

// A log whose writes first fail as the program ends, in its closing lines:
// its report of the failure comes while the exit takes the process down,
// behind a report kept from the start (a folder at the network file's name).
// The end is clean all the same: the report on standard output, status 0.
// The pipe fills once "server.log" has the program's last line before its
// end.
TEST(ProgramLogFiles, ALogThatFirstFailsInItsClosingLinesIsReportedAndTheEndIsClean) {
    constexpr const char* k_last_line = "==> Shutdown: no new step begins\r\n";
    for (const char* log : {"kelvarom_controller.data", "server.log"}) {
        SCOPED_TRACE(log);
        ASSERT_TRUE(test_support::program_port_free());
        test_support::temp_dir dir;
        ASSERT_TRUE(std::filesystem::create_directory(dir.file("net_o_30_6_4_insightful_operant_7.dat")));
        stalling_fifo fifo(dir.file(log));
        ASSERT_TRUE(fifo.ok());
        const bool is_server_log = std::string(log) == "server.log";
        const auto server_log = [&] {
            return is_server_log ? fifo.drain() : test_support::read_file(dir.file("server.log"));
        };

        test_support::child_process program(KV_PROGRAM, {}, dir.path());
        std::string why;
        auto peer = test_support::connect_to_program(program, why);
        ASSERT_TRUE(peer) << why;
        {
            robot_simulator sim(std::move(peer));
            for (int step = 0; step < 3; ++step) ASSERT_TRUE(sim.run_step(30s)) << step;
            fifo.drain();
        }
        program.send_signal(SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (server_log().find(k_last_line) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_NE(server_log().find(k_last_line), std::string::npos) << server_log();
        fifo.stall();

        const test_support::child_result result = program.wait(30s);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal << "\n" << result.output;
        const std::string notice = "ERROR: Log file " + std::string(log) +
                                   " could not be written (Resource temporarily unavailable): its lines are lost "
                                   "until it can be written again.\n";
        EXPECT_TRUE(result.output.ends_with(notice)) << result.output;
    }
}

}  // namespace
