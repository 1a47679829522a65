// The whole program in a child process, on its own port 1230.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/ending_signals.h"
#include "tests/support/log_lines.h"
#include "tests/support/program_port.h"
#include "tests/support/queued_signal.h"
#include "tests/support/robot_simulator.h"
#include "tests/support/simulator_peer.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

TEST(Program, ServesStepsOnPort1230AndEndsCleanlyOnAConsoleEvent) {
    struct Case {
        const char* name;
        int signal;
    };
    const Case cases[] = {{"shutdown (SIGTERM)", SIGTERM}, {"close (SIGHUP)", SIGHUP}};
    for (const Case& c : cases) {
        ASSERT_TRUE(test_support::program_port_free()) << c.name;
        test_support::temp_dir dir;
        test_support::child_process program(KV_PROGRAM, {}, dir.path());
        std::string why;
        auto peer = test_support::connect_to_program(program, why);
        ASSERT_TRUE(peer) << c.name << ": " << why;
        test_support::robot_simulator sim(std::move(peer));
        // The accept thread makes the first controller and its network before it
        // serves the connection, which takes a while in a sanitizer build.
        ASSERT_TRUE(sim.run_step(std::chrono::seconds(30))) << c.name;
        const std::vector<std::uint32_t> types = sim.received_types();
        ASSERT_FALSE(types.empty()) << c.name;
        EXPECT_EQ(types.front(), 2u) << c.name;
        EXPECT_EQ(types.back(), 25u) << c.name;
        // The first step waits for the start with the motors off.
        const std::vector<std::string> texts = sim.texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), "MOTORS OFF"), texts.end()) << c.name;

        const auto signalled = std::chrono::steady_clock::now();
        program.send_signal(c.signal);
        const test_support::child_result result = program.wait(std::chrono::seconds(30));
        EXPECT_FALSE(result.timed_out) << c.name;
        EXPECT_EQ(result.exit_status, 0) << c.name << ", signal " << result.signal;
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(10)) << c.name;
        EXPECT_TRUE(sim.peer().wait_for_end()) << c.name;

        EXPECT_NE(result.output.find("server is waiting for client calls ... \n"), std::string::npos) << c.name;
        const std::string server_log = test_support::read_file(dir.file("server.log"));
        EXPECT_TRUE(test_support::content_lines(server_log, "server.log")) << c.name << "\n" << server_log;
        EXPECT_NE(server_log.find("] is connected!"), std::string::npos) << c.name;
        const std::string data_log = test_support::read_file(dir.file("kelvarom_controller.data"));
        EXPECT_TRUE(test_support::content_lines(data_log, "kelvarom_controller.data")) << c.name << "\n" << data_log;
        EXPECT_NE(data_log.find("\r\n0\t0\t0\t\r\n"), std::string::npos) << c.name << "\n" << data_log;
        // The robot controller was made: it opened its test-series log.
        EXPECT_TRUE(dir.file_starting_with("testseries ").ends_with(".txt")) << c.name;
    }
}

// How another process signals the program: kill; queued, naming the
// program itself as the sender; or through the kernel, as a file's owner
// signal.
enum class sent_how { kill, queued_as_its_own, as_file_owner };

// Sends `signal` while a step runs: after the step's first request, with
// its reply on the way.
testing::AssertionResult signal_mid_step(test_support::robot_simulator& sim, test_support::child_process& program,
                                         const std::vector<int>& signals, sent_how how = sent_how::kill) {
    const std::size_t frames_before = sim.received_types().size();
    if (!sim.peer().send_frame(test_support::sim_wire::run_step)) return testing::AssertionFailure() << "no send";
    if (!sim.wait_for_frames(frames_before + 2, 30s)) return testing::AssertionFailure() << "the step did not begin";
    for (const int signal : signals) {
        int sent = 0;
        switch (how) {
        case sent_how::kill:
            program.send_signal(signal);
            break;
        case sent_how::queued_as_its_own:
            sent = test_support::queue_signal(program.pid(), signal, SI_QUEUE, program.pid());
            break;
        case sent_how::as_file_owner:
            sent = test_support::signal_as_file_owner(program.pid(), signal);
            break;
        }
        if (sent != 0) return testing::AssertionFailure() << "not sent: " << std::strerror(errno);
    }
    return testing::AssertionSuccess();
}

// The end that SIGTERM gives: status 0 within its bound, both logs closed
// with their footer.
void expect_ended_as_by_sigterm(test_support::child_process& program, const test_support::temp_dir& dir,
                                std::chrono::steady_clock::time_point signalled) {
    const test_support::child_result result = program.wait(30s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 10s);
    for (const char* log : {"server.log", "kelvarom_controller.data"}) {
        const std::string content = test_support::read_file(dir.file(log));
        EXPECT_TRUE(test_support::content_lines(content, log)) << log << "\n" << content;
    }
}

// Every other signal whose default would end the process, sent during a
// simulator's step: one that tells of the system going down ends the program
// as SIGTERM does, and so do those of a broken process, sent by another (all
// at once: none may end it another way); any other is ignored, the step
// completes and the program serves on, until SIGTERM ends it that way. The
// ignored ones share a run.
TEST(Program, EverySignalThatWouldEndItEndsItAsSIGTERMDoesOrIsIgnored) {
    struct shutdown {
        std::string name;
        std::vector<int> signals;
        sent_how how = sent_how::kill;
    };
    std::vector<shutdown> shutdowns;
    for (const test_support::ending_signal& signal : test_support::ending_signals()) {
        if (signal.shuts_down) shutdowns.push_back({signal.name, {signal.number}});
    }
    shutdown faults{"every signal of a broken process, sent", {}};
    for (const test_support::ending_signal& signal : test_support::fault_signals()) faults.signals.push_back(signal.number);
    shutdowns.push_back(faults);
    // A sender of a queued signal writes whatever process id it likes in it.
    shutdowns.push_back(
        {"every signal of a broken process, queued in the program's own name", faults.signals, sent_how::queued_as_its_own});
    shutdowns.push_back({"every signal of a broken process, as a file's owner signal", faults.signals, sent_how::as_file_owner});
    const auto serve = [](test_support::child_process& program) -> std::unique_ptr<test_support::robot_simulator> {
        std::string why;
        auto peer = test_support::connect_to_program(program, why);
        if (!peer) {
            ADD_FAILURE() << why;
            return nullptr;
        }
        auto sim = std::make_unique<test_support::robot_simulator>(std::move(peer));
        if (!sim->run_step(30s)) return nullptr;
        return sim;
    };
    for (const shutdown& s : shutdowns) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(test_support::program_port_free());
        test_support::temp_dir dir;
        test_support::child_process program(KV_PROGRAM, {}, dir.path());
        const auto sim = serve(program);
        ASSERT_TRUE(sim);
        ASSERT_TRUE(signal_mid_step(*sim, program, s.signals, s.how));
        expect_ended_as_by_sigterm(program, dir, std::chrono::steady_clock::now());
    }

    ASSERT_TRUE(test_support::program_port_free());
    test_support::temp_dir dir;
    test_support::child_process program(KV_PROGRAM, {}, dir.path());
    const auto sim = serve(program);
    ASSERT_TRUE(sim);
    for (const test_support::ending_signal& signal : test_support::ignored_signals()) {
        SCOPED_TRACE(signal.name);
        const std::size_t done = sim->steps_done();
        ASSERT_TRUE(signal_mid_step(*sim, program, {signal.number}));
        ASSERT_TRUE(sim->wait_for_steps_done(done + 1, 30s)) << "the step under way did not complete";
        ASSERT_TRUE(sim->run_step(30s)) << "the next step was not served";
    }
    const auto signalled = std::chrono::steady_clock::now();
    program.send_signal(SIGTERM);
    expect_ended_as_by_sigterm(program, dir, signalled);
}

// A simulator that stops answering in the middle of a step, then a console
// event: the step keeps a grace of a few seconds to get its reply, then its
// connection is ended, the step fails as on a closed peer, and the program
// ends with status 0 and its logs closed.
TEST(Program, EndsWithStatus0OnAConsoleEventWhileTheSimulatorIsSilentMidStep) {
    struct Case {
        const char* name;
        int signal;
    };
    const Case cases[] = {{"shutdown (SIGTERM)", SIGTERM}, {"close (SIGHUP)", SIGHUP}};
    for (const Case& c : cases) {
        ASSERT_TRUE(test_support::program_port_free()) << c.name;
        test_support::temp_dir dir;
        test_support::child_process program(KV_PROGRAM, {}, dir.path());
        std::string why;
        auto peer = test_support::connect_to_program(program, why);
        ASSERT_TRUE(peer) << c.name << ": " << why;
        test_support::robot_simulator sim(std::move(peer));
        ASSERT_TRUE(sim.run_step(30s)) << c.name;
        // The next step gets one reply, then nothing.
        sim.set_reply_fault(test_support::reply_fault::silent, test_support::sim_wire::step_done, 1);
        const std::size_t frames_before = sim.received_types().size();
        ASSERT_TRUE(sim.peer().send_frame(test_support::sim_wire::run_step)) << c.name;
        ASSERT_TRUE(sim.wait_for_frames(frames_before + 3, 30s)) << c.name;  // acknowledgement, request, request
        program.send_signal(c.signal);
        std::this_thread::sleep_for(2s);
        EXPECT_FALSE(sim.peer().ended()) << c.name << ": the step got no grace";

        const test_support::child_result result = program.wait(60s);
        EXPECT_FALSE(result.timed_out) << c.name << ": the program waits for the silent simulator";
        EXPECT_EQ(result.exit_status, 0) << c.name << ", signal " << result.signal;
        EXPECT_TRUE(sim.peer().wait_for_end()) << c.name;
        EXPECT_EQ(sim.steps_done(), 1u) << c.name << ": the silent step was completed";
        for (const char* log : {"server.log", "kelvarom_controller.data"}) {
            const std::string content = test_support::read_file(dir.file(log));
            EXPECT_TRUE(test_support::content_lines(content, log)) << c.name << ": " << log << "\n" << content;
        }
    }
}

// A simulator sends 300 steps' commands with every reply ahead and resets
// its connection (linger 0) some steps in: the first send that finds it gone
// ends the connection, so the steps it sent ahead do not run. "server.log"
// says why, the console nothing; a robot is served after it, and SIGTERM
// ends the program with status 0.
TEST(Program, ASimulatorThatResetsAfterSendingStepsAheadHasNoneOfThemRun) {
    namespace wire = test_support::sim_wire;
    using test_support::concat;
    using test_support::frame_bytes;
    using test_support::le32;
    constexpr std::int32_t steps_ahead = 300;
    constexpr std::size_t robot_steps = 20;
    ASSERT_TRUE(test_support::program_port_free());
    test_support::temp_dir dir;
    test_support::child_process program(KV_PROGRAM, {}, dir.path());
    std::string why;
    auto ahead = test_support::connect_to_program(program, why);
    ASSERT_TRUE(ahead) << why;
    // A step's replies in the order of its requests: the step number, each
    // button's id and its byte (up), the four wheels' handles.
    test_support::bytes frames;
    for (std::int32_t step = 0; step < steps_ahead; ++step) {
        frames = concat({frames, frame_bytes(wire::run_step),
                         frame_bytes(wire::reply_value, le32(static_cast<std::uint32_t>(step)))});
        for (std::uint32_t button = 0; button < 5; ++button) {
            frames = concat({frames, frame_bytes(wire::reply_value, le32(101 + button)), frame_bytes(wire::reply_value, {0})});
        }
        for (std::uint32_t wheel = 0; wheel < 4; ++wheel) {
            frames = concat({frames, frame_bytes(wire::reply_value, le32(201 + wheel))});
        }
    }
    ASSERT_TRUE(ahead->send_raw(frames));
    const auto completed = [&] {
        const std::vector<test_support::frame> received = ahead->frames();
        return static_cast<std::size_t>(std::count_if(received.begin(), received.end(), [](const test_support::frame& f) {
            return f.cmd_id == wire::step_done;
        }));
    };
    // The first controller makes its network before the first step, which
    // takes a while in a sanitizer build.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (completed() < 30 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_GE(completed(), 30u);
    ahead->reset();
    const std::size_t before_the_reset = completed();

    auto link = test_support::simulator_peer::connect(test_support::program_port);
    ASSERT_TRUE(link);
    test_support::robot_simulator robot(std::move(link));
    for (std::size_t step = 0; step < robot_steps; ++step) ASSERT_TRUE(robot.run_step(30s)) << "robot step " << step;

    program.send_signal(SIGTERM);
    const test_support::child_result result = program.wait(30s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
    EXPECT_EQ(result.output.find("Error detect"), std::string::npos) << result.output;
    // A working step's line ends with a tab; the header and footer do not.
    const std::vector<std::string> series =
        test_support::split_lines(test_support::read_file(dir.file_starting_with("testseries ")));
    const auto working_steps = static_cast<std::size_t>(
        std::count_if(series.begin(), series.end(), [](const std::string& line) { return line.ends_with('\t'); }));
    ASSERT_GE(working_steps, before_the_reset + robot_steps);
    EXPECT_LE(working_steps - before_the_reset - robot_steps, 20u) << "working steps after the reset";
    const std::string server_log = test_support::read_file(dir.file("server.log"));
    EXPECT_NE(server_log.find("\r\n==> a connection ends: a send found it reset by the peer (" +
                              std::string(std::strerror(ECONNRESET)) + ")\r\n"),
              std::string::npos)
        << server_log;
    EXPECT_TRUE(test_support::content_lines(server_log, "server.log")) << server_log;
}

// The save button while something lies at the name the save's temporary
// file once had: a file of someone else's, a link, a directory, a FIFO. Each
// save succeeds and is logged, replaces the network file with a regular file
// and leaves that thing as it was; no step waits on the FIFO, and SIGTERM
// ends the program at once.
TEST(Program, TheSaveButtonLeavesWhatLiesAtTheOldTemporaryName) {
    ASSERT_TRUE(test_support::program_port_free());
    test_support::temp_dir dir;
    const std::string file = dir.file("net_o_30_6_4_insightful_operant_7.dat");
    const std::string temporary = file + ".tmp";
    const std::string target = dir.file("target");
    const std::string target_content = "someone else's file\n";
    const auto write = [](const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    };
    struct row {
        const char* name;
        std::function<void()> prepare;
    };
    const row rows[] = {
        {"a file", [&] { write(temporary, target_content); }},
        {"a link to a file",
         [&] {
             write(target, target_content);
             std::filesystem::create_symlink(target, temporary);
         }},
        {"an empty directory", [&] { std::filesystem::create_directory(temporary); }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(temporary.c_str(), 0644), 0); }},
    };

    test_support::child_process program(KV_PROGRAM, {}, dir.path());
    std::string why;
    auto peer = test_support::connect_to_program(program, why);
    ASSERT_TRUE(peer) << why;
    test_support::robot_simulator sim(std::move(peer));
    bool served = true;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove(file);
        std::filesystem::remove_all(temporary);
        r.prepare();
        struct stat old{};
        ASSERT_EQ(::lstat(temporary.c_str(), &old), 0);
        // The press acts at the next step that reads the buttons; the step
        // after it reads the release.
        sim.set_button("button_save.click", 1);
        struct stat st{};
        for (int i = 0; i < 60 && served && ::lstat(file.c_str(), &st) != 0; ++i) served = sim.run_step(20s);
        sim.set_button("button_save.click", 0);
        if (served) served = sim.run_step(20s);
        if (!served) {
            ADD_FAILURE() << "a step did not complete";
            break;
        }
        if (::lstat(file.c_str(), &st) != 0) {
            ADD_FAILURE() << "no network file came";
        } else {
            EXPECT_TRUE(S_ISREG(st.st_mode)) << "the network file is not a regular file";
            EXPECT_GT(st.st_size, 0);
        }
        struct stat now{};
        if (::lstat(temporary.c_str(), &now) != 0) {
            ADD_FAILURE() << "it was removed";
        } else {
            EXPECT_EQ(now.st_ino, old.st_ino) << "it was replaced";
            EXPECT_EQ(now.st_size, old.st_size) << "it was written";
        }
        if (S_ISREG(old.st_mode)) {
            EXPECT_EQ(test_support::read_file(temporary), target_content);
        }
        if (S_ISLNK(old.st_mode)) {
            const std::string now_there = test_support::read_file(target);
            EXPECT_TRUE(now_there == target_content) << "written through the link: " << now_there.size() << " bytes";
        }
    }

    program.send_signal(SIGTERM);
    const test_support::child_result result = program.wait(30s);
    EXPECT_FALSE(result.timed_out) << "SIGTERM did not end the program";
    EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
    const auto lines = test_support::content_lines(test_support::read_file(dir.file("server.log")), "server.log");
    ASSERT_TRUE(lines) << "server.log is not whole";
    std::vector<std::string> file_lines;
    for (const std::string& line : *lines) {
        if (line.starts_with("network file ")) file_lines.push_back(line);
    }
    const std::string named = "network file \"net_o_30_6_4_insightful_operant_7.dat\": ";
    EXPECT_EQ(file_lines, (std::vector<std::string>{named + "not loaded (no such file), the network starts empty",
                                                    named + "saved", named + "saved", named + "saved",
                                                    named + "saved"}));
}

// A save killed while its temporary file existed left it: a start removes
// it once it holds the port, and says so in "server.log". What a user made
// stays whole through two starts: copies named in the form saves once used
// (".tmp." and six letters or digits; text, and the network file the first
// run saved), near misses of the mark, a folder and a link at marked names,
// and, where the test may make one, another user's file with the mark.
TEST(Program, AStartRemovesWhatKilledSavesLeftAndNothingAUserMade) {
    test_support::temp_dir dir;
    const std::string file = "net_o_30_6_4_insightful_operant_7.dat";
    const std::string mark = ".kelvarom-save-";
    const std::string random = "AbCdEfGhIjKlMnOpQrStUv09";
    const std::vector<std::string> leftovers = {file + mark + random, file + mark + "q7Zx0M" + random.substr(6)};
    for (const std::string& name : leftovers) std::ofstream(dir.file(name)) << "half a network";
    std::map<std::string, std::string> user_files = {
        {file + ".tmp.AbC123", "a user's notes"},
        {file + ".tmp.before", "a user's notes"},
        {file + mark + random.substr(1), "near miss"},
        {file + mark + random.substr(1) + "-", "near miss"},
        {file + mark + random + "0", "near miss"},
        {"net_c_30_6_4_insightful_operant_7.dat" + mark + random, "another file's"},
        {"target", "a link's target"},
    };
    std::filesystem::create_directory(dir.file(file + mark + "Folder" + random.substr(6)));
    std::filesystem::create_symlink("target", dir.file(file + mark + "Link01" + random.substr(6)));
    const std::string others = file + mark + "Others" + random.substr(6);
    if (::geteuid() == 0) {
        user_files[others] = "another user's";
        std::ofstream(dir.file(others)) << user_files[others];
        ASSERT_EQ(::chown(dir.file(others).c_str(), 65534, 65534), 0);
    }
    const auto write_user_files = [&] {
        for (const auto& [name, content] : user_files) {
            if (name != others) std::ofstream(dir.file(name), std::ios::binary) << content;
        }
    };
    const auto check_user_files = [&](const char* when) {
        for (const auto& [name, content] : user_files) {
            EXPECT_TRUE(test_support::read_file(dir.file(name)) == content) << when << ": " << name << " changed";
        }
        EXPECT_TRUE(std::filesystem::is_directory(dir.file(file + mark + "Folder" + random.substr(6)))) << when;
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file(file + mark + "Link01" + random.substr(6)))) << when;
    };
    // One run: a step served, then `then`, then SIGTERM; the lines of its
    // "server.log" that tell of temporary files.
    const auto run = [&](const std::function<void(test_support::robot_simulator&)>& then) {
        std::vector<std::string> told;
        EXPECT_TRUE(test_support::program_port_free());
        test_support::child_process program(KV_PROGRAM, {}, dir.path());
        std::string why;
        auto peer = test_support::connect_to_program(program, why);
        EXPECT_TRUE(peer) << why;
        if (!peer) return told;
        test_support::robot_simulator sim(std::move(peer));
        EXPECT_TRUE(sim.run_step(30s)) << "no step was served";
        then(sim);
        program.send_signal(SIGTERM);
        const test_support::child_result result = program.wait(30s);
        EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
        const auto lines = test_support::content_lines(test_support::read_file(dir.file("server.log")), "server.log");
        EXPECT_TRUE(lines) << "server.log is not whole";
        if (!lines) return told;
        for (const std::string& line : *lines) {
            if (line.find("temporary file") != std::string::npos) told.push_back(line);
        }
        return told;
    };

    write_user_files();
    const std::vector<std::string> first = run([&](test_support::robot_simulator& sim) {
        for (const std::string& name : leftovers) EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;
        check_user_files("after the first start");
        // The save button, for a real network file that a user then copies.
        sim.set_button("button_save.click", 1);
        bool served = true;
        for (int i = 0; i < 60 && served && !std::filesystem::exists(dir.file(file)); ++i) served = sim.run_step(20s);
        sim.set_button("button_save.click", 0);
        EXPECT_TRUE(served && sim.run_step(20s)) << "a step did not complete";
    });
    std::vector<std::string> expected;
    for (const std::string& name : leftovers) {
        expected.push_back("network file \"" + file + "\": the temporary file \"" + name +
                           "\" of a save that did not finish is removed");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(first, expected);

    const std::string network = test_support::read_file(dir.file(file));
    ASSERT_FALSE(network.empty() || network == "<missing>") << "the save made no network file";
    for (const char* copy : {".tmp.backup", ".tmp.golden", ".tmp.Zz9876"}) user_files[file + copy] = network;
    write_user_files();
    const std::vector<std::string> second = run([&](test_support::robot_simulator& sim) {
        EXPECT_TRUE(sim.run_step(30s)) << "no second step was served";
        check_user_files("after the second start");
    });
    EXPECT_EQ(second, std::vector<std::string>{});
    check_user_files("after the second run");
}

// A network file that is there and does not load at the start (a copy that
// stopped half-way), or a link at its name to a file that is not there (a
// disk not mounted), named by the end of the chain when links lead to links
// or by the chain when it is too long to follow, is told on standard output,
// where the load button's failure goes, in the same form, and the network
// starts empty; a missing file is no news. The first start saves the file
// that the second finds cut and the chain of links leads to.
// (Each start takes seconds: the controller's tests have the other cases.)
TEST(Program, ANetworkFileThatDoesNotLoadAtTheStartIsReported) {
    test_support::temp_dir dir;
    const std::string file = dir.file("net_o_30_6_4_insightful_operant_7.dat");
    const std::string report_start = "network not loaded from \"net_o_30_6_4_insightful_operant_7.dat\": ";
    std::string whole;
    struct row {
        const char* name;
        std::function<void()> prepare;
        const char* reason;  // null: no report
        const char* logged;  // the start's outcome in "server.log"
    };
    const row rows[] = {
        {"no file", [] {}, nullptr, "not loaded (no such file), the network starts empty"},
        {"the file cut in half", [&] { std::ofstream(file, std::ios::binary) << whole.substr(0, whole.size() / 2); },
         "the file ends early", "not loaded (the file ends early), the network starts empty"},
        {"a link to nothing",
         [&] {
             std::filesystem::remove(file);
             std::filesystem::create_symlink("/nowhere/net.dat", file);
         },
         "a link to \"/nowhere/net.dat\", whose folder \"/nowhere\" does not exist",
         "not loaded (a link to \"/nowhere/net.dat\", whose folder \"/nowhere\" does not exist), the network "
         "starts empty"},
        {"a chain of links, to a file that is not there",
         [&] {
             std::filesystem::remove(file);
             std::filesystem::create_symlink("absent.dat", dir.file("kv-second-link"));
             std::filesystem::create_symlink("kv-second-link", file);
         },
         "a link to \"absent.dat\", which does not exist",
         "not loaded (a link to \"absent.dat\", which does not exist), the network starts empty"},
        // The system follows 40 links: the file at the end would load.
        {"a chain of 41 links, to the network saved",
         [&] {
             std::filesystem::remove(file);
             std::ofstream(dir.file("kv-saved.dat"), std::ios::binary) << whole;
             for (int i = 1; i < 41; ++i) {
                 const std::string name = "kv-link-" + std::to_string(i);
                 std::filesystem::create_symlink("kv-link-" + std::to_string(i + 1), dir.file(name));
             }
             std::filesystem::create_symlink("kv-saved.dat", dir.file("kv-link-41"));
             std::filesystem::rename(dir.file("kv-link-1"), file);
         },
         "a chain of 41 links to \"kv-saved.dat\", longer than the system follows",
         "not loaded (a chain of 41 links to \"kv-saved.dat\", longer than the system follows), the network starts "
         "empty"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(test_support::program_port_free());
        r.prepare();
        std::filesystem::remove(dir.file("server.log"));
        test_support::child_process program(KV_PROGRAM, {}, dir.path());
        std::string why;
        auto peer = test_support::connect_to_program(program, why);
        ASSERT_TRUE(peer) << why;
        test_support::robot_simulator sim(std::move(peer));
        // A served step: the start's load is behind it.
        bool served = sim.run_step(30s);
        if (whole.empty()) {
            sim.set_button("button_save.click", 1);
            for (int i = 0; i < 60 && served && !std::filesystem::exists(file); ++i) served = sim.run_step(20s);
        }
        EXPECT_TRUE(served) << "a step did not complete";
        program.send_signal(SIGTERM);
        const test_support::child_result result = program.wait(30s);
        EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
        if (r.reason != nullptr) {
            EXPECT_NE(result.output.find("\n" + report_start + r.reason + "; the network starts empty\n"),
                      std::string::npos)
                << result.output;
        } else {
            EXPECT_EQ(result.output.find(report_start), std::string::npos) << result.output;
        }
        const auto lines = test_support::content_lines(test_support::read_file(dir.file("server.log")), "server.log");
        ASSERT_TRUE(lines) << "server.log is not whole";
        const auto start = std::find_if(lines->begin(), lines->end(),
                                        [](const std::string& line) { return line.starts_with("network file "); });
        ASSERT_NE(start, lines->end());
        EXPECT_EQ(*start, "network file \"net_o_30_6_4_insightful_operant_7.dat\": " + std::string(r.logged));
        if (whole.empty()) {
            whole = test_support::read_file(file);
            ASSERT_GT(whole.size(), 1000u) << "the first start saved no network";
        }
    }
}

// A simulator that went silent in the middle of a step, and one more every
// 0.5 s that asks for a step and answers nothing, before and after a
// shutdown: the shutdown stops every step from beginning at once, gives the
// silent one its grace, and the program ends with status 0 and its logs
// closed within 10 s, however many keep arriving.
TEST(Program, EndsWithin10sOfSIGTERMWhileSilentStepsKeepArriving) {
    ASSERT_TRUE(test_support::program_port_free());
    test_support::temp_dir dir;
    test_support::child_process program(KV_PROGRAM, {}, dir.path());
    std::string why;
    auto silent = test_support::connect_to_program(program, why);
    ASSERT_TRUE(silent) << why;
    ASSERT_TRUE(silent->send_frame(test_support::sim_wire::run_step));
    ASSERT_TRUE(silent->wait_for_frames(2, 30s));  // the acknowledgement and the step's first request

    std::mutex mutex;
    std::vector<std::unique_ptr<test_support::simulator_peer>> arrivals;
    std::atomic<bool> arriving{true};
    std::thread arrival_thread([&] {
        while (arriving) {
            if (auto next = test_support::simulator_peer::connect(test_support::program_port)) {
                next->send_frame(test_support::sim_wire::run_step);
                std::lock_guard lock(mutex);
                arrivals.push_back(std::move(next));
            }
            std::this_thread::sleep_for(500ms);
        }
    });
    std::this_thread::sleep_for(2s);
    const auto signalled = std::chrono::steady_clock::now();
    program.send_signal(SIGTERM);
    const test_support::child_result result = program.wait(60s);
    const auto took = std::chrono::steady_clock::now() - signalled;
    arriving = false;
    arrival_thread.join();

    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
    EXPECT_LT(took, 10s);
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        EXPECT_TRUE(arrivals[i]->frames().empty()) << "arrival " << i << " began a step";
    }
    const std::string server_log = test_support::read_file(dir.file("server.log"));
    EXPECT_NE(server_log.find("==> Shutdown: no new step begins"), std::string::npos) << server_log;
    for (const char* log : {"server.log", "kelvarom_controller.data"}) {
        const std::string content = test_support::read_file(dir.file(log));
        EXPECT_TRUE(test_support::content_lines(content, log)) << log << "\n" << content;
    }
}

// How the program meets a new connection, asked with a message that it only
// acknowledges: it serves it, refuses it (closes it) or leaves it waiting.
enum class met { served, refused, waiting };

met how_met(test_support::simulator_peer& peer) {
    peer.send_frame(9);  // may find the connection closed already
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!peer.frames().empty()) return met::served;
        if (peer.ended()) return met::refused;
        std::this_thread::sleep_for(10ms);
    }
    return met::waiting;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// A descriptor limit that the simulators' connections exhaust: the program
// serves those it has descriptors for and refuses the others at once, their
// peers seeing the close, instead of leaving them waiting in the queue. The
// console tells of the failed accept once; "server.log" tells of the run
// once, of each refused client, and of the run's end with its count once a
// simulator has left and the next one is served.
TEST(Program, ConnectionsBeyondItsDescriptorsAreRefusedAndTheFailureToldOnce) {
#if defined(KV_SANITIZE)
    // The undefined-behaviour checker probes memory through a pipe the first
    // time it meets a type: with no descriptor left it ends the program.
    GTEST_SKIP() << "the sanitizer's own checks need the descriptors this test takes away";
#endif
    ASSERT_TRUE(test_support::program_port_free());
    test_support::temp_dir dir;
    test_support::child_options options;
    options.descriptor_limit = 16;
    test_support::child_process program(KV_PROGRAM, {}, dir.path(), options);
    std::string why;
    auto first = test_support::connect_to_program(program, why);
    ASSERT_TRUE(first) << why;
    ASSERT_TRUE(how_met(*first) == met::served);
    std::vector<std::unique_ptr<test_support::simulator_peer>> served;
    served.push_back(std::move(first));
    std::size_t refused = 0;
    while (refused < 3) {
        auto next = test_support::simulator_peer::connect(test_support::program_port);
        ASSERT_TRUE(next) << "after " << served.size() << " served";
        const met how = how_met(*next);
        ASSERT_TRUE(how != met::waiting) << "a connection was left waiting after " << served.size() << " served";
        if (how == met::refused) ++refused;
        if (how == met::served) served.push_back(std::move(next));
        ASSERT_LT(served.size(), 16u) << "the limit was never reached";
    }

    // A simulator leaves; the next one is served once its descriptor is free.
    served.front()->close();
    ASSERT_TRUE(served.front()->wait_for_end());
    std::unique_ptr<test_support::simulator_peer> next;
    for (met how = met::refused; how == met::refused;) {
        next = test_support::simulator_peer::connect(test_support::program_port);
        ASSERT_TRUE(next);
        how = how_met(*next);
        ASSERT_TRUE(how != met::waiting) << "a connection was left waiting after a simulator left";
        if (how == met::refused) ++refused;
    }
    test_support::robot_simulator sim(std::move(next));
    ASSERT_TRUE(sim.run_step(30s)) << "the program did not serve a step once a descriptor was free";

    program.send_signal(SIGTERM);
    const test_support::child_result result = program.wait(30s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
    EXPECT_EQ(occurrences(result.output, "Error detect: \n\t\t==> error code: 10024\n\t\t==> error message: error "
                                         "calling accept(): \nThe queue is nonempty upon entry to accept and there are "
                                         "no descriptors available.\n"),
              1u)
        << result.output;
    EXPECT_EQ(occurrences(result.output, "Error detect"), 1u) << result.output;
    const std::string log = test_support::read_file(dir.file("server.log"));
    EXPECT_EQ(occurrences(log, "==> accept fails with error code 10024: "), 1u) << log;
    const std::string refused_line =
        "==> A client from [127.0.0.1] is refused: no descriptor is left for its connection\r\n";
    EXPECT_EQ(occurrences(log, refused_line), refused) << log;
    const std::string count = std::to_string(refused);
    EXPECT_EQ(occurrences(log, "==> accept works again after " + count + " failures with error code 10024; " + count +
                                   " waiting connections were refused\r\n"),
              1u)
        << log;
    EXPECT_TRUE(test_support::content_lines(log, "server.log")) << log;
}

// The program's tests check the port before they start the program: a
// stranger listening there is named, instead of being served steps.
TEST(ProgramPort, AProcessListeningOnThePortIsNamed) {
    ASSERT_TRUE(test_support::program_port_free());
    const int stranger = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(stranger, 0);
    const int on = 1;
    ::setsockopt(stranger, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(test_support::program_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(stranger, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(stranger, 1), 0);

    const testing::AssertionResult taken = test_support::program_port_free(100ms);
    EXPECT_FALSE(taken);
    const std::string expected = "port 1230 is in use by pid " + std::to_string(::getpid()) + " (";
    EXPECT_NE(std::string(taken.message()).find(expected), std::string::npos) << taken.message();
    EXPECT_NE(std::string(taken.message()).find("program_tests"), std::string::npos) << taken.message();

    ::close(stranger);
    EXPECT_TRUE(test_support::program_port_free(100ms));
}

}  // namespace
