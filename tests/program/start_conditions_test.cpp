// The whole program started as a service wrapper or a tight limit may start
// it: with standard descriptors closed, with too little address space.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/address_space.h"
#include "tests/support/child_process.h"
#include "tests/support/ending_signals.h"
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

// One of the data log's own lines: three values, each followed by a tab.
bool value_line(const std::string& line) {
    std::size_t at = 0;
    for (int value = 0; value < 3; ++value) {
        const std::size_t tab = line.find('\t', at);
        if (tab == std::string::npos || tab == at) return false;
        const std::string number = line.substr(at, tab - at);
        char* end = nullptr;
        std::strtod(number.c_str(), &end);
        if (end != number.c_str() + number.size()) return false;
        at = tab + 1;
    }
    return at == line.size();
}

struct closed_start {
    const char* name;
    std::vector<int> closed;
    // Set: a system without /dev/null, with this at its name.
    std::optional<test_support::dev_null_stand_in> without_dev_null;
};

// A closed standard descriptor is the next one handed out: the data log, the
// server log, a socket. Each is held from the start instead (by /dev/null
// where there is one), so the console's reports go nowhere rather than into
// a log, nothing written to standard error can reach a log or a connection,
// and a standard output closed so is no failure.
void run_with_closed_descriptors(const closed_start& c) {
    ASSERT_TRUE(test_support::program_port_free()) << c.name;
    test_support::temp_dir dir;
    test_support::child_options options;
    options.closed_descriptors = c.closed;
    options.without_dev_null = c.without_dev_null;
    test_support::child_process program(KV_PROGRAM, {}, dir.path(), options);
    std::string why;
    auto peer = test_support::connect_to_program(program, why);
    ASSERT_TRUE(peer) << c.name << ": " << why;
    test_support::robot_simulator sim(std::move(peer));
    ASSERT_TRUE(sim.run_step(30s)) << c.name;
    for (const int descriptor : c.closed) {
        const std::string fd = "/proc/" + std::to_string(program.pid()) + "/fd/" + std::to_string(descriptor);
        if (!c.without_dev_null) {
            EXPECT_EQ(descriptor_target(program.pid(), descriptor), "/dev/null") << c.name << ", " << descriptor;
            continue;
        }
        struct stat status{};
        ASSERT_EQ(::stat(fd.c_str(), &status), 0) << c.name << ", " << descriptor;
        EXPECT_FALSE(S_ISSOCK(status.st_mode) || S_ISREG(status.st_mode))
            << c.name << ", " << descriptor << ": " << descriptor_target(program.pid(), descriptor);
    }

    program.send_signal(SIGTERM);
    const test_support::child_result result = program.wait(30s);
    EXPECT_EQ(result.exit_status, 0) << c.name << ", signal " << result.signal;
    ASSERT_TRUE(sim.peer().wait_for_end()) << c.name;

    // What the program says on its console and never in its logs.
    const char* const console_texts[] = {"my localhost (server) information:", "\tName:    ",
                                         "mingi jama akna loomisega", "Standard output could not be written",
                                         "report line"};
    for (const char* log : {"server.log", "kelvarom_controller.data"}) {
        const std::string content = test_support::read_file(dir.file(log));
        EXPECT_TRUE(test_support::content_lines(content, log)) << c.name << ": " << log << "\n" << content;
        for (const char* text : console_texts) {
            EXPECT_EQ(content.find(text), std::string::npos) << c.name << ": " << log << " holds \"" << text
                                                             << "\"\n" << content;
        }
    }
    const std::string data_log = test_support::read_file(dir.file("kelvarom_controller.data"));
    const auto values = test_support::content_lines(data_log, "kelvarom_controller.data");
    ASSERT_TRUE(values) << c.name;
    EXPECT_FALSE(values->empty()) << c.name;
    for (const std::string& line : *values) EXPECT_TRUE(value_line(line)) << c.name << ": \"" << line << "\"";
    // The server log names the listening socket's descriptor.
    const std::string server_log = test_support::read_file(dir.file("server.log"));
    const std::size_t id = server_log.find("Socket Id:");
    ASSERT_NE(id, std::string::npos) << c.name;
    EXPECT_GT(std::atoi(server_log.c_str() + id + std::strlen("Socket Id:")), STDERR_FILENO) << c.name;
}

TEST(ProgramStart, ClosedStandardDescriptorsAreNeitherALogNorASocket) {
    for (const closed_start& c : {closed_start{"standard output closed", {1}, {}},
                                  closed_start{"all three closed", {0, 1, 2}, {}}}) {
        run_with_closed_descriptors(c);
    }
}

// So too where a bare container or a careless host gives no /dev/null: an
// empty /dev, a folder or a plain file at its name.
TEST(ProgramStart, WithoutDevNullClosedStandardDescriptorsAreNeitherALogNorASocket) {
    if (!test_support::bare_devs_available()) GTEST_SKIP() << "no mount namespace of a test's own here";
    using test_support::dev_null_stand_in;
    for (const closed_start& c : {closed_start{"no /dev/null", {0, 1, 2}, dev_null_stand_in::nothing},
                                  closed_start{"a folder at /dev/null", {0, 1, 2}, dev_null_stand_in::folder},
                                  closed_start{"a plain file at /dev/null", {1}, dev_null_stand_in::plain_file}}) {
        run_with_closed_descriptors(c);
    }
}

#if !defined(KV_SANITIZE)

constexpr const char* k_waiting = "server is waiting for client calls ... \n";
constexpr const char* k_report = "Error detect: \n";
constexpr const char* k_message = "==> error message: ";
constexpr const char* k_memory_text = "Not enough memory resources are available to process this command.\n";

std::string memory_report(const std::string& message) {
    return std::string("Error detect: \n\t\t==> error code: 8\n\t\t==> error message: ") + message + k_memory_text;
}

std::unique_ptr<test_support::child_process> start_with_address_space(const test_support::temp_dir& dir,
                                                                       std::optional<rlim_t> bytes) {
    test_support::child_options options;
    options.address_space_limit = bytes;
    return std::make_unique<test_support::child_process>(KV_PROGRAM, std::vector<std::string>{}, dir.path(), options);
}

std::string kib(rlim_t bytes) { return std::to_string(bytes >> 10) + " KiB"; }

constexpr rlim_t k_limit_step = 64 << 10;

// What a start needs moves with the machine (the C library maps the whole
// locale archive into a process that takes its locale from the environment,
// and more locales make it larger), so the limits at which it fails are
// measured here, from the start's own peak without a limit.
//
// The plain start's peak, once it has served a step, with as much again to
// spare: a run's peak moves with its timing. A limit at which it starts.
std::optional<rlim_t> room_to_start(std::string& why) {
    if (testing::AssertionResult free = test_support::program_port_free(); !free) {
        why = free.message();
        return std::nullopt;
    }
    test_support::temp_dir dir;
    auto program = start_with_address_space(dir, std::nullopt);
    auto peer = test_support::connect_to_program(*program, why);
    if (!peer) return std::nullopt;
    test_support::robot_simulator sim(std::move(peer));
    if (!sim.run_step(30s)) {
        why = "without a limit the start served no step";
        return std::nullopt;
    }
    const std::size_t peak = test_support::address_space_peak(program->pid());
    if (peak == 0) why = "the start's peak could not be read";
    return peak == 0 ? std::nullopt : std::optional<rlim_t>(2 * peak);
}

// The stages at which too little address space stops a start, in the order
// it reaches them, each with the message of its report; `further` is any
// later end (a failure after them, or listening).
enum class start_stage { memory_pool, signals_threads, start_thread, further };
struct stage_failure {
    const char* name;
    const char* message;
};
constexpr stage_failure k_stage_failures[] = {
    {"the memory pool", "Memory pool: 64 regions of 1 MB could not be reserved: "},
    {"the signals' threads", "SetConsoleCtrlHandler() failed: "},
    {"a thread of the start", "CreateThread() failed: "},
};

// Where a start under `bytes` stops; none when it neither listened nor
// reported within the time.
std::optional<start_stage> stage_stopped_at(rlim_t bytes, std::string& output) {
    test_support::temp_dir dir;
    auto program = start_with_address_space(dir, bytes);
    const auto told = [](const std::string& out) {
        const std::size_t message = out.find(k_message, out.find(k_report));
        return out.find(k_waiting) != std::string::npos ||
               (message != std::string::npos && out.find('\n', message) != std::string::npos);
    };
    output = program->wait_for_output(told, 30s);
    if (!told(output)) return std::nullopt;
    const std::size_t report = output.find(k_report);
    if (report == std::string::npos || output.find(k_waiting) < report) return start_stage::further;
    for (std::size_t stage = 0; stage < std::size(k_stage_failures); ++stage) {
        if (output.find(memory_report(k_stage_failures[stage].message)) == report) {
            return static_cast<start_stage>(stage);
        }
    }
    return start_stage::further;
}

// The lowest limit, to a step, at which the start gets past `stage`: halved
// between `low`, where it stops there or before, and `high`, where it gets
// past.
std::optional<rlim_t> first_limit_past(start_stage stage, rlim_t low, rlim_t high, std::string& why) {
    while (high - low > k_limit_step) {
        const rlim_t middle = (low + high) / 2 / k_limit_step * k_limit_step;
        if (testing::AssertionResult free = test_support::program_port_free(); !free) {
            why = free.message();
            return std::nullopt;
        }
        std::string output;
        const std::optional<start_stage> stopped = stage_stopped_at(middle, output);
        if (!stopped) {
            why = "at " + kib(middle) + " the start neither listened nor reported:\n" + output;
            return std::nullopt;
        }
        (*stopped > stage ? high : low) = middle;
    }
    return high;
}

// A limit inside the band of each stage, measured: for the pool, half the
// pool short of the first limit past it (all that the start maps before the
// pool fits there); for the others, the middle of their band, away from
// edges that a moment's other use of memory moves.
struct stage_limits {
    rlim_t room = 0;  // where the start gets past every stage
    rlim_t inside[std::size(k_stage_failures)] = {};
};

std::optional<stage_limits> measure_stage_limits(std::string& why) {
    stage_limits limits;
    const std::optional<rlim_t> room = room_to_start(why);
    if (!room) return std::nullopt;
    limits.room = *room;
    rlim_t low = rlim_t{64} << 20;  // the pool alone does not fit
    rlim_t previous_edge = 0;
    for (std::size_t stage = 0; stage < std::size(k_stage_failures); ++stage) {
        const std::optional<rlim_t> edge = first_limit_past(static_cast<start_stage>(stage), low, limits.room, why);
        if (!edge) return std::nullopt;
        if (*edge <= low + k_limit_step) {
            why = std::string("no limit stops the start at ") + k_stage_failures[stage].name + " (past it from " +
                  kib(*edge) + ")";
            return std::nullopt;
        }
        limits.inside[stage] = stage == 0 ? *edge - (rlim_t{32} << 20) : (previous_edge + *edge) / 2;
        previous_edge = low = *edge;
        std::cout << "past " << k_stage_failures[stage].name << " from " << kib(*edge) << "\n";
    }
    return limits;
}

#endif

// Too little address space for what the start needs: the memory pool's 64
// regions of 1 MB, the stacks of the threads that take the signals, the
// first of the start's own, each at a limit measured to stop it there. The
// program says what failed in its report form, pauses as after any fatal
// failure and ends with status 1, not with an abort.
TEST(ProgramStart, TooLittleAddressSpaceEndsWithTheReportAndStatus1) {
#if defined(KV_SANITIZE)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow memory: no address-space limit leaves it a start";
#else
    std::string why;
    const std::optional<stage_limits> limits = measure_stage_limits(why);
    ASSERT_TRUE(limits) << why;
    for (std::size_t stage = 0; stage < std::size(k_stage_failures); ++stage) {
        const rlim_t limit = limits->inside[stage];
        SCOPED_TRACE(std::string(k_stage_failures[stage].name) + " (" + kib(limit) + ")");
        ASSERT_TRUE(test_support::program_port_free());
        test_support::temp_dir dir;
        auto program = start_with_address_space(dir, limit);
        const test_support::child_result result = program->wait(60s);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_NE(result.output.find(memory_report(k_stage_failures[stage].message)), std::string::npos)
            << result.output;
    }
#endif
}

#if !defined(KV_SANITIZE)

// Where a start under an address-space limit stops.
enum class start_outcome {
    failed_before_listening,  // on the main thread: the pool, a thread
    failed_on_accept_thread,  // listening, then the first controller
    started,                  // its accept loop serves connections
    unknown,
};

struct limited_start {
    std::unique_ptr<test_support::child_process> program;
    start_outcome outcome = start_outcome::unknown;
    std::string output;  // what it had written when the outcome was known
};

// Starts the program under the limit and tells where its start stops. Once
// it listens, the first controller is being made on the accept thread;
// only then does the accept loop serve a connection, whose message is
// acknowledged or, when its own thread cannot be had, which is dropped
// ("server.log" says so before the close). A failed accept thread instead
// takes the listening socket with it: the connection is refused or reset
// unannounced.
limited_start start_limited(const test_support::temp_dir& dir, rlim_t bytes) {
    limited_start start;
    start.program = start_with_address_space(dir, bytes);
    start.output = start.program->wait_for_output(
        [](const std::string& out) {
            return out.find(k_waiting) != std::string::npos || out.find(k_report) != std::string::npos;
        },
        30s);
    const std::size_t waiting = start.output.find(k_waiting);
    const std::size_t report = start.output.find(k_report);
    if (report != std::string::npos && report < waiting) {
        start.outcome = start_outcome::failed_before_listening;
        return start;
    }
    if (waiting == std::string::npos) return start;
    auto peer = test_support::simulator_peer::connect(test_support::program_port);
    if (peer) {
        if (!peer->send_frame(9)) peer->wait_for_end(10s);
        if (peer->wait_for_frames_or_end(1, 30s)) {
            start.outcome = start_outcome::started;
            return start;
        }
        if (!peer->ended()) return start;
        if (test_support::read_file(dir.file("server.log")).find("] is dropped: ") != std::string::npos) {
            start.outcome = start_outcome::started;
            return start;
        }
    }
    start.output = start.program->wait_for_output(
        [](const std::string& out) { return out.find(k_report) != std::string::npos; }, 30s);
    if (start.output.find(k_report, start.output.find(k_waiting)) != std::string::npos) {
        start.outcome = start_outcome::failed_on_accept_thread;
    }
    return start;
}

// Whether the start fails on the accept thread under the limit.
bool fails_on_accept_thread(rlim_t bytes) {
    if (!test_support::program_port_free()) return false;
    test_support::temp_dir dir;
    return start_limited(dir, bytes).outcome == start_outcome::failed_on_accept_thread;
}

// The middle of the band of limits around `inside` at which the start fails
// on the accept thread: a moment's other use of memory moves its edges.
rlim_t middle_of_band(rlim_t inside) {
    rlim_t low = inside;
    rlim_t high = inside;
    for (int steps = 0; steps < 16 && fails_on_accept_thread(low - k_limit_step); ++steps) low -= k_limit_step;
    for (int steps = 0; steps < 16 && fails_on_accept_thread(high + k_limit_step); ++steps) high += k_limit_step;
    return (low + high) / 2 / k_limit_step * k_limit_step;
}

// A limit at which the first controller's memory fails on the accept thread,
// after the server listens. The band is narrow (a few hundred KiB on this
// build) and moves with the build and the machine, so it is searched: halved
// between a limit that fails before listening (past the start's own thread)
// and one that starts, in steps of 64 KiB, then its middle taken.
std::optional<rlim_t> accept_thread_failure_limit(const stage_limits& limits, std::string& why) {
    constexpr rlim_t step = k_limit_step;
    rlim_t low = limits.inside[std::size(k_stage_failures) - 1];
    rlim_t high = limits.room;
    while (high - low > step) {
        const rlim_t middle = (low + high) / 2 / step * step;
        if (!test_support::program_port_free()) {
            why = "the port stayed taken";
            return std::nullopt;
        }
        test_support::temp_dir dir;
        limited_start start = start_limited(dir, middle);
        switch (start.outcome) {
        case start_outcome::failed_on_accept_thread:
            start.program.reset();
            return middle_of_band(middle);
        case start_outcome::failed_before_listening:
            low = middle;
            break;
        case start_outcome::started:
            high = middle;
            break;
        case start_outcome::unknown:
            why = "at " + kib(middle) + " the start did not tell where it stopped:\n" + start.output;
            return std::nullopt;
        }
    }
    why = "no limit between " + kib(low) + " and " + kib(high) + " fails the start on the accept thread";
    return std::nullopt;
}

#endif

// A failure that escapes a thread other than main's, here the accept
// thread's, once the server listens: the program reports it and ends by
// itself with status 1, instead of going on without a listening socket.
TEST(ProgramStart, AFailureOnTheAcceptThreadEndsTheProgramWithItsReportAndStatus1) {
#if defined(KV_SANITIZE)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow memory: no address-space limit leaves it a start";
#else
    std::string why;
    const std::optional<stage_limits> limits = measure_stage_limits(why);
    ASSERT_TRUE(limits) << why;
    const std::optional<rlim_t> limit = accept_thread_failure_limit(*limits, why);
    ASSERT_TRUE(limit) << why;
    ASSERT_TRUE(test_support::program_port_free());
    test_support::temp_dir dir;
    limited_start start = start_limited(dir, *limit);
    ASSERT_EQ(start.outcome, start_outcome::failed_on_accept_thread) << kib(*limit) << ":\n" << start.output;
    const test_support::child_result result = start.program->wait(60s);
    EXPECT_FALSE(result.timed_out) << "the program went on after its accept thread failed:\n" << result.output;
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 1);
    const std::size_t report = result.output.find(memory_report("operator new() failed: "));
    EXPECT_NE(report, std::string::npos) << result.output;
    EXPECT_LT(result.output.find(k_waiting), report) << result.output;
#endif
}

// Once a failed start has reported, a signal that the program handles cuts
// its 10 s pause short (a service manager's stop must not wait it out) but
// does not change its end: status 1, neither 0 (the shutdown of a program
// that runs) nor a death by the signal; those of a broken process, sent by
// another all at once, as SIGTERM does. The signals it ignores, all at once,
// leave the pause to run out, with the same end. Failures
// before the signals are handled (the pool, the threads that would handle
// them), after (a thread of the start), and on another thread than main's
// (the first controller).
TEST(ProgramStart, AFailedStartEndsWithStatus1WhateverSignalArrivesDuringItsPause) {
#if defined(KV_SANITIZE)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow memory: no address-space limit leaves it a start";
#else
    std::string why;
    const std::optional<stage_limits> limits = measure_stage_limits(why);
    ASSERT_TRUE(limits) << why;
    const std::optional<rlim_t> accept_thread_limit = accept_thread_failure_limit(*limits, why);
    ASSERT_TRUE(accept_thread_limit) << why;
    struct failure {
        const char* name;
        rlim_t limit;
        std::string report;
    };
    std::vector<failure> failures;
    for (std::size_t stage = 0; stage < std::size(k_stage_failures); ++stage) {
        failures.push_back({k_stage_failures[stage].name, limits->inside[stage],
                            memory_report(k_stage_failures[stage].message)});
    }
    failures.push_back(
        {"the first controller, on the accept thread", *accept_thread_limit, memory_report("operator new() failed: ")});
    struct arrival {
        std::string name;
        std::vector<int> signals;
        bool ends_the_pause;
    };
    std::vector<arrival> arrivals = {
        {"SIGTERM", {SIGTERM}, true}, {"SIGHUP", {SIGHUP}, true}, {"SIGINT", {SIGINT}, true}, {"SIGQUIT", {SIGQUIT}, true}};
    arrival ignored{"every ignored signal", {}, false};
    for (const test_support::ending_signal& signal : test_support::ending_signals()) {
        if (signal.shuts_down) {
            arrivals.push_back({signal.name, {signal.number}, true});
        } else {
            ignored.signals.push_back(signal.number);
        }
    }
    arrivals.push_back(ignored);
    arrival faults{"every signal of a broken process, sent", {}, true};
    for (const test_support::ending_signal& signal : test_support::fault_signals()) faults.signals.push_back(signal.number);
    arrivals.push_back(faults);
    for (const failure& f : failures) {
        for (const arrival& a : arrivals) {
            SCOPED_TRACE(std::string(f.name) + " (" + kib(f.limit) + "), " + a.name);
            ASSERT_TRUE(test_support::program_port_free());
            test_support::temp_dir dir;
            auto program = start_with_address_space(dir, f.limit);
            const std::string reported = program->wait_for_output(
                [&](const std::string& out) { return out.find(f.report) != std::string::npos; }, 30s);
            if (reported.find(f.report) == std::string::npos) {
                ADD_FAILURE() << "no report:\n" << reported;
                continue;
            }
            for (const int signal : a.signals) program->send_signal(signal);
            // Half the pause: a bound, however slow the machine.
            const test_support::child_result result = program->wait(a.ends_the_pause ? 5s : 30s);
            EXPECT_FALSE(result.timed_out) << (a.ends_the_pause ? "the signal did not end the pause" : "no end");
            EXPECT_EQ(result.signal, 0);
            EXPECT_EQ(result.exit_status, 1);
        }
    }
#endif
}

}  // namespace
