// The whole program when its writes fail: files that may not grow past a
// limit, a standard output that nobody reads, and one whose reader went
// away. Whatever cannot be written is lost; the program goes on serving,
// keeps what was saved, says what happened and ends cleanly.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/log_lines.h"
#include "tests/support/pipe_ends.h"
#include "tests/support/program_port.h"
#include "tests/support/robot_simulator.h"
#include "tests/support/simulator_peer.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using test_support::robot_simulator;

constexpr const char* k_net_file = "net_o_30_6_4_insightful_operant_7.dat";
constexpr const char* k_faulty_reply_report = "Error detect: \n";

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

std::uintmax_t size_of(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// A conversation whose first request gets a reply of the wrong type: the
// program reports it on its console and ends the connection.
testing::AssertionResult faulty_reply() {
    auto peer = test_support::connect_when_listening(10s);
    if (!peer) return testing::AssertionFailure() << "the program no longer listens";
    robot_simulator sim(std::move(peer));
    sim.set_reply_fault(test_support::reply_fault::wrong_type);
    if (!sim.peer().send_frame(test_support::sim_wire::run_step)) return testing::AssertionFailure() << "no send";
    if (!sim.peer().wait_for_end(30s)) return testing::AssertionFailure() << "the faulty conversation went on";
    return testing::AssertionSuccess();
}

// A step on a connection of its own.
testing::AssertionResult served_step() {
    auto peer = test_support::connect_when_listening(10s);
    if (!peer) return testing::AssertionFailure() << "the program no longer listens";
    robot_simulator sim(std::move(peer));
    if (!sim.run_step(30s)) return testing::AssertionFailure() << "the step was not served";
    return testing::AssertionSuccess();
}

// For a failure message: how a program that should still run ended.
std::string how_it_ended(test_support::child_process& program) {
    const test_support::child_result result = program.wait(0ms);
    if (result.timed_out) return "it still ran";
    return "it ended with status " + std::to_string(result.exit_status) + ", signal " +
           std::to_string(result.signal) + "; it wrote:\n" + result.output;
}

// SIGTERM ends the program with status 0 within 10 s.
test_support::child_result terminate(test_support::child_process& program) {
    const auto signalled = std::chrono::steady_clock::now();
    program.send_signal(SIGTERM);
    test_support::child_result result = program.wait(60s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 10s);
    return result;
}

// A test series of whole lines only: its header and footer lines, and step
// lines of 13 fields, each ended by a tab; no line cut short.
testing::AssertionResult whole_test_series_lines(const std::string& text) {
    const std::vector<std::string> lines = test_support::split_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty() || line.starts_with("DATE: ") || line.starts_with("Execution time: ")) continue;
        if (std::count(line.begin(), line.end(), '\t') != 13 || !line.ends_with('\t')) {
            return testing::AssertionFailure() << "line " << i << " is not whole: \"" << line << "\"";
        }
    }
    return testing::AssertionSuccess();
}

// Ends the program as `terminate` does, its server log whole and telling
// that report lines were lost.
void ends_cleanly(test_support::child_process& program, const test_support::temp_dir& dir) {
    terminate(program);
    const std::string server_log = test_support::read_file(dir.file("server.log"));
    EXPECT_TRUE(test_support::content_lines(server_log, "server.log")) << server_log;
    EXPECT_NE(server_log.find("ERROR: Standard output could not be written: "), std::string::npos) << server_log;
}

// Every file may grow only to a few kilobytes: the test series reaches the
// limit after some dozens of steps, and the network file is larger than
// that from the start, while "server.log" stays below it. The line that met
// the limit is taken back, so the test series stops short of it with whole
// lines.
TEST(ProgramFailingWrites, AFileSizeLimitLosesLogLinesAndFailsTheSaveButTheProgramGoesOn) {
    constexpr rlim_t k_limit = 2048;
    ASSERT_TRUE(test_support::program_port_free());
    test_support::temp_dir dir;
    const std::string net_file = dir.file(k_net_file);
    const std::string old_network = "the network saved before\n";
    {
        std::FILE* file = std::fopen(net_file.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(old_network.c_str(), file);
        std::fclose(file);
    }
    test_support::child_options options;
    options.file_size_limit = k_limit;
    test_support::child_process program(KV_PROGRAM, {}, dir.path(), options);
    std::string why;
    auto peer = test_support::connect_to_program(program, why);
    ASSERT_TRUE(peer) << why;
    robot_simulator sim(std::move(peer));
    ASSERT_TRUE(sim.run_step(30s));
    const std::string series = dir.file_starting_with("testseries ");
    ASSERT_FALSE(series.empty());

    // Some steps past the one whose line met the limit: steps whose lines
    // the test series no longer takes.
    int beyond = 0;
    for (int step = 0; step < 1000 && beyond < 5; ++step) {
        const std::uintmax_t before = size_of(series);
        ASSERT_TRUE(sim.run_step(30s)) << "step " << step << ": " << how_it_ended(program);
        if (size_of(series) == before) ++beyond;
    }
    ASSERT_EQ(beyond, 5) << "the test series never reached the limit";
    sim.set_button("button_save.click", 1);
    ASSERT_TRUE(sim.run_step(30s)) << "the save: " << how_it_ended(program);
    sim.set_button("button_save.click", 0);
    ASSERT_TRUE(sim.run_step(30s));

    const test_support::child_result result = terminate(program);

    EXPECT_GT(size_of(series), k_limit - 100);
    EXPECT_TRUE(whole_test_series_lines(test_support::read_file(series)));
    // Told once for the steps' lines. The room the cut line left takes the
    // footer's empty lines, so each footer line lost after one is told again.
    const std::size_t notices = occurrences(result.output, "could not be written (File too large): its lines are lost");
    EXPECT_GE(notices, 1u) << result.output;
    EXPECT_LE(notices, 3u) << result.output;
    EXPECT_EQ(test_support::read_file(net_file), old_network);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == k_net_file || !name.starts_with(k_net_file)) << entry.path() << " was left behind";
    }
    const std::string server_log = test_support::read_file(dir.file("server.log"));
    EXPECT_NE(server_log.find("network file \"" + std::string(k_net_file) + "\": not saved: "), std::string::npos)
        << server_log;
    EXPECT_TRUE(test_support::content_lines(server_log, "server.log")) << server_log;
}

// A pipe full from the start: the program's very first console line finds
// no room, and neither do the reports of its steps. Once the pipe is read
// again, the next report comes after a line that tells of the lost ones.
TEST(ProgramFailingWrites, KeepsServingWhenNobodyReadsItsStandardOutput) {
    ASSERT_TRUE(test_support::program_port_free());
    test_support::temp_dir dir;
    test_support::pipe_ends output;
    ASSERT_GE(output.read_end, 0);
    output.fill();
    test_support::child_options options;
    options.standard_output = output.write_end;
    test_support::child_process program(KV_PROGRAM, {}, dir.path(), options);
    output.close_write_end();

    ASSERT_TRUE(faulty_reply()) << "with nobody reading its output: " << how_it_ended(program);
    ASSERT_TRUE(served_step()) << "after a report that found no room: " << how_it_ended(program);

    // Read again: the filler, then the next report after the notice.
    output.read_for(1s);
    ASSERT_TRUE(faulty_reply());
    const std::string told = output.read_for(10s, "==> error message: ");
    const std::string notice = "ERROR: Standard output could not be written (Resource temporarily unavailable): ";
    const std::size_t at = told.find(notice);
    ASSERT_NE(at, std::string::npos) << told;
    const std::size_t lost_end = told.find(" report lines were lost.\n" + std::string(k_faulty_reply_report), at);
    EXPECT_NE(lost_end, std::string::npos) << told;
    EXPECT_TRUE(test_support::all_digits(told.substr(at + notice.size(), lost_end - at - notice.size()))) << told;
    EXPECT_EQ(occurrences(told, "were lost"), 1u) << told;

    ends_cleanly(program, dir);
}

// The reader of the program's standard output goes away once the program
// listens: the next console line meets a pipe without a reader.
TEST(ProgramFailingWrites, KeepsServingWhenItsStandardOutputsReaderGoesAway) {
    ASSERT_TRUE(test_support::program_port_free());
    test_support::temp_dir dir;
    test_support::pipe_ends output;
    ASSERT_GE(output.read_end, 0);
    test_support::child_options options;
    options.standard_output = output.write_end;
    test_support::child_process program(KV_PROGRAM, {}, dir.path(), options);
    output.close_write_end();
    const std::string waiting = "server is waiting for client calls ... \n";
    ASSERT_NE(output.read_for(30s, waiting).find(waiting), std::string::npos);
    output.close_read_end();

    ASSERT_TRUE(faulty_reply()) << "reported to a reader that has gone: " << how_it_ended(program);
    ASSERT_TRUE(served_step()) << "after the reader went away: " << how_it_ended(program);
    ends_cleanly(program, dir);
}

}  // namespace
