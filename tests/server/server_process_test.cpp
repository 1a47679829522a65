// The server in a process of its own (server_child), ended the ways the
// program ends.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server/command_server.h"
#include "tests/server/running_server.h"
#include "tests/support/child_process.h"
#include "tests/support/program_port.h"
#include "tests/support/simulator_peer.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using server_test::eventually;
using test_support::frame;
using test_support::read_file;

constexpr std::uint32_t k_request = 22;
constexpr std::uint32_t k_reply = 23;

// A client that sends frames and never reads what comes back: with a small
// receive buffer of its own, the server's acknowledgements soon have nowhere
// to go. Plain POSIX sockets.
class non_reader {
public:
    explicit non_reader(std::uint16_t port) : fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~non_reader() { ::close(fd); }
    non_reader(const non_reader&) = delete;
    non_reader& operator=(const non_reader&) = delete;

    // Sends whole frames of a type that is only acknowledged until the
    // server takes no more (a send makes no progress for 300 ms) or the
    // connection ends; the bytes sent.
    std::size_t flood() {
        const timeval patience{0, 300000};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        test_support::bytes chunk;
        for (int i = 0; i < 4096; ++i) {
            const test_support::bytes one = test_support::frame_bytes(9, {1, 2, 3, 4});
            chunk.insert(chunk.end(), one.begin(), one.end());
        }
        std::size_t sent = 0;
        std::size_t at = 0;
        while (sent < (std::size_t{1} << 30)) {
            const ssize_t n = ::send(fd, chunk.data() + at, chunk.size() - at, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
            at = (at + static_cast<std::size_t>(n)) % chunk.size();
        }
        return sent;
    }

    // Whether the server ends the connection within the time. Nothing is
    // read: reading would let the server's sends go on.
    bool ends_within(std::chrono::milliseconds within) const {
        pollfd watched{fd, POLLRDHUP, 0};
        return ::poll(&watched, 1, static_cast<int>(within.count())) == 1 &&
               (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }

    bool connected = false;

private:
    int fd;
};

class ServerProcess : public testing::Test {
protected:
    // Starts the child in `mode` in `where` (the test's directory by
    // default), with a shutdown's grace for a running step and a time-out
    // for sends to clients when they are given, and connects a simulator to
    // it.
    void start(const std::string& mode, const std::string& where = "", std::chrono::milliseconds grace = 0ms,
               std::chrono::milliseconds send_timeout = 0ms) {
        // Port 0, and the child's port read from the system: a port picked
        // here could be another test's before the child binds it.
        std::vector<std::string> arguments{"0", mode};
        if (grace > 0ms || send_timeout > 0ms) arguments.push_back(std::to_string(grace.count()));
        if (send_timeout > 0ms) arguments.push_back(std::to_string(send_timeout.count()));
        child = std::make_unique<test_support::child_process>(KV_SERVER_CHILD, arguments,
                                                              where.empty() ? dir.path() : where);
        port = test_support::port_listened_on_by(child->pid());
        ASSERT_NE(port, 0) << "the child never listened";
        peer = test_support::simulator_peer::connect(port);
        ASSERT_TRUE(peer);
    }

    // A further simulator, which answers every request of a step when
    // `answers` is set.
    std::unique_ptr<test_support::simulator_peer> connect_answering(bool answers = true) {
        auto next = test_support::simulator_peer::connect(port);
        if (next && answers) {
            next->set_responder([](const frame& received, test_support::simulator_peer& simulator) {
                if (received.cmd_id == k_request) simulator.send_frame(k_reply);
            });
        }
        return next;
    }

    std::string events_log() const { return test_support::read_file(dir.file("events.log")); }

    test_support::temp_dir dir;
    std::uint16_t port = 0;
    std::unique_ptr<test_support::child_process> child;
    std::unique_ptr<test_support::simulator_peer> peer;
};

// The exit button only raises the flag: the step goes on with its exchanges
// (each reply comes late enough for the shutdown to look at the connections
// many times meanwhile), sends its completion, and the process ends with 0.
TEST_F(ServerProcess, AStepThatPressesTheExitButtonCompletesAndTheProcessEndsWithStatus0) {
    ASSERT_NO_FATAL_FAILURE(start("exit-button"));
    peer->set_responder([](const frame& received, test_support::simulator_peer& simulator) {
        if (received.cmd_id != k_request) return;
        std::this_thread::sleep_for(20ms);
        simulator.send_frame(k_reply);
    });
    ASSERT_TRUE(peer->send_frame(CMD_RUN_STEP));
    const test_support::child_result result = child->wait(30s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
    EXPECT_EQ(result.output.find("Error detect"), std::string::npos) << result.output;

    ASSERT_TRUE(peer->wait_for_end());
    const std::vector<frame> frames = peer->frames();
    ASSERT_EQ(frames.size(), 14u);
    EXPECT_EQ(frames.front(), (frame{12, REPLY_ACK, 0, {}}));
    for (std::uint8_t i = 0; i < 12; ++i) EXPECT_EQ(frames[1 + i], (frame{12, k_request, 4, {i, 0, 0, 0}}));
    EXPECT_EQ(frames.back(), (frame{12, REPLY_STEP_DONE, 1, {0}}));
}

// The exit button's own step, whose simulator goes silent once the button
// is pressed: the shutdown that the press began gives that step its grace,
// as a signal's does, then ends its connection, and the process ends with
// status 0 and its logs closed. No signal comes: the flag alone ends it.
TEST_F(ServerProcess, AnExitButtonStepWhoseSimulatorGoesSilentLosesItsConnectionAfterTheGrace) {
    constexpr auto grace = 1000ms;
    ASSERT_NO_FATAL_FAILURE(start("exit-button", "", grace));
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(peer->send_frame(CMD_RUN_STEP));
    ASSERT_TRUE(peer->wait_for_frames(2));  // the acknowledgement and the first request, never answered

    const test_support::child_result result = child->wait(30s);
    EXPECT_FALSE(result.timed_out) << "the exit button's shutdown waited on for the silent step";
    EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
    EXPECT_GE(std::chrono::steady_clock::now() - pressed, grace);
    ASSERT_TRUE(peer->wait_for_end());
    EXPECT_EQ(peer->frames().size(), 2u) << "the silent step was completed";
    EXPECT_FALSE(std::filesystem::exists(dir.file("events.log"))) << events_log();
    const std::string log = read_file(dir.file("server.log"));
    EXPECT_NE(log.find("still runs after 1000 ms: its connection is ended"), std::string::npos) << log;
    const std::size_t footer = log.rfind("\r\nDATE: ");
    ASSERT_NE(footer, std::string::npos) << log;
    EXPECT_NE(log.find("Execution time: ", footer), std::string::npos) << log;
}

// A shutdown event waits for the step, whose simulator has gone silent; the
// interrupt key still ends the process at once. The step's grace is far
// longer than the wait for the end, however busy the machine: an interrupt
// that waited for the step would not end it in time.
TEST_F(ServerProcess, AnInterruptEndsTheProcessAtOnceWhileAShutdownWaitsForAStep) {
    ASSERT_NO_FATAL_FAILURE(start("silent", "", 10min));
    ASSERT_TRUE(peer->send_frame(CMD_RUN_STEP));
    ASSERT_TRUE(peer->wait_for_frames(2));  // the acknowledgement and the step's request
    child->send_signal(SIGTERM);
    ASSERT_TRUE(eventually([&] { return events_log() == "event 6\n"; })) << events_log();
    ASSERT_TRUE(eventually([&] { return read_file(dir.file("waits.log")) == "handler blocked\n"; }));
    EXPECT_FALSE(peer->ended()) << "the shutdown did not wait for the step";

    child->send_signal(SIGINT);
    const test_support::child_result result = child->wait(60s);
    EXPECT_FALSE(result.timed_out) << "the interrupt was not taken, or waited for the step";
    EXPECT_EQ(result.signal, SIGINT);
    EXPECT_EQ(events_log(), "event 6\nevent 0\n");
}

// The lookup of the machine's own name does not answer: each console signal
// ends the start there at once, as it would end a running server, and
// before the port is taken no file is touched. The lookup never ends: the
// wait for the end tells, however busy the machine.
TEST_F(ServerProcess, ASignalDuringTheStartsLookupEndsItAtOnceTouchingNoFile) {
    struct Case {
        int signal;
        int exit_status;
        int ended_by;
    };
    const Case cases[] = {{SIGTERM, 0, 0}, {SIGHUP, 0, 0},       {SIGPWR, 0, 0},
                          {SIGXCPU, 0, 0}, {SIGINT, -1, SIGINT}, {SIGQUIT, -1, SIGQUIT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        test_support::temp_dir folder;
        test_support::child_process unnamed(KV_SERVER_CHILD, {"0", "unnamed"}, folder.path());
        ASSERT_TRUE(eventually([&] { return read_file(folder.file("lookups.log")) == "asked\n"; }));
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(test_support::port_listened_on_by(unnamed.pid(), 0ms), 0);
        unnamed.send_signal(c.signal);
        const test_support::child_result result = unnamed.wait(20s);
        EXPECT_FALSE(result.timed_out) << "the start waited on for its lookup";
        EXPECT_EQ(result.exit_status, c.exit_status);
        EXPECT_EQ(result.signal, c.ended_by);
        for (const char* log : {"server.log", "kelvarom_controller.data"}) {
            EXPECT_FALSE(std::filesystem::exists(folder.file(log))) << log;
        }
    }
}

// A simulator that answers the step's request wrongly, or not at all, loses
// its connection; the next simulator is served as if nothing had happened,
// and the process still comes down with status 0 afterwards.
TEST_F(ServerProcess, ASimulatorThatFailsMidStepLeavesTheServerServingTheNextOne) {
    struct Case {
        const char* name;
        std::function<void(test_support::simulator_peer&)> fault;
    };
    const Case cases[] = {
        {"closes", [](test_support::simulator_peer& p) { p.close(); }},
        {"resets", [](test_support::simulator_peer& p) { p.reset(); }},
        {"wrong reply type", [](test_support::simulator_peer& p) { p.send_frame(k_request); }},
        {"header shorter than 12 bytes",
         [](test_support::simulator_peer& p) { p.send_raw(test_support::header_bytes(8, k_reply, 0)); }},
        {"header longer than 64 KiB",
         [](test_support::simulator_peer& p) { p.send_raw(test_support::header_bytes(65537, k_reply, 0)); }},
        {"payload longer than 16 MiB",
         [](test_support::simulator_peer& p) {
             p.send_raw(test_support::header_bytes(12, k_reply, 16 * 1024 * 1024 + 1));
         }},
        {"frame cut short, then closes",
         [](test_support::simulator_peer& p) {
             p.send_raw(test_support::concat({test_support::header_bytes(12, k_reply, 8), {1, 2, 3}}));
             p.close();
         }},
    };
    ASSERT_NO_FATAL_FAILURE(start("silent"));
    for (const Case& c : cases) {
        ASSERT_TRUE(peer->send_frame(CMD_RUN_STEP)) << c.name;
        ASSERT_TRUE(peer->wait_for_frames(2)) << c.name;  // the acknowledgement and the step's request
        c.fault(*peer);
        // A reset peer records nothing more.
        if (std::string(c.name) != "resets") {
            EXPECT_TRUE(peer->wait_for_end()) << c.name;
        }
        EXPECT_EQ(peer->frames().size(), 2u) << c.name << ": the failed step was completed";

        peer = connect_answering();
        ASSERT_TRUE(peer) << c.name;
        ASSERT_TRUE(peer->send_frame(CMD_RUN_STEP)) << c.name;
        ASSERT_TRUE(peer->wait_for_frames(3)) << c.name;
        EXPECT_EQ(peer->frames().back(), (frame{12, REPLY_STEP_DONE, 1, {0}})) << c.name;
        peer = connect_answering(false);
        ASSERT_TRUE(peer) << c.name;
    }
    child->send_signal(SIGTERM);
    const test_support::child_result result = child->wait(30s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
}

// The terminal closing (SIGHUP) or a shutdown (SIGTERM) while a step waits
// for the simulator: a reply within the grace lets the step complete; a
// simulator that stays silent has its connection ended after the grace, and
// the step fails as on a closed peer. Either way the process ends with
// status 0 and both logs closed with their footers.
TEST_F(ServerProcess, SIGHUPOrSIGTERMMidStepGiveTheStepAGraceAndEndTheProcessWithStatus0) {
    constexpr auto grace = 1500ms;
    struct Case {
        int signal;
        const char* event;
        bool replies;
    };
    const Case cases[] = {
        {SIGHUP, "event 2\n", true},
        {SIGTERM, "event 6\n", true},
        {SIGHUP, "event 2\n", false},
        {SIGTERM, "event 6\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.replies ? ", a reply" : ", silence"));
        test_support::temp_dir case_dir;
        // A reply's grace no busy machine uses up: the step ends with it.
        ASSERT_NO_FATAL_FAILURE(start("silent", case_dir.path(), c.replies ? 10min : grace));
        ASSERT_TRUE(peer->send_frame(CMD_RUN_STEP));
        ASSERT_TRUE(peer->wait_for_frames(2));
        const auto signalled = std::chrono::steady_clock::now();
        child->send_signal(c.signal);
        ASSERT_TRUE(eventually([&] { return read_file(case_dir.file("events.log")) == c.event; }));
        if (c.replies) {
            // Once the shutdown waits behind the step, the reply comes.
            ASSERT_TRUE(eventually([&] { return read_file(case_dir.file("waits.log")) == "handler blocked\n"; }));
            ASSERT_TRUE(peer->send_frame(k_reply));
        }

        const test_support::child_result result = child->wait(30s);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
        ASSERT_TRUE(peer->wait_for_end());
        if (c.replies) {
            EXPECT_EQ(result.output.find("Error detect"), std::string::npos) << result.output;
            EXPECT_EQ(peer->frames().back(), (frame{12, REPLY_STEP_DONE, 1, {0}}));
        } else {
            EXPECT_GE(std::chrono::steady_clock::now() - signalled, grace);
            EXPECT_EQ(peer->frames().size(), 2u) << "the silent step was completed";
        }
        for (const char* log : {"server.log", "kelvarom_controller.data"}) {
            const std::string text = read_file(case_dir.file(log));
            const std::size_t footer = text.rfind("\r\nDATE: ");
            ASSERT_NE(footer, std::string::npos) << log << ": " << text;
            EXPECT_NE(text.find("Execution time: ", footer), std::string::npos) << log;
        }
        child.reset();
        peer.reset();
    }
}

// A step that goes on after the shutdown has ended its connection (busy
// elsewhere, as a save to a slow disk would be) outlasts several graces:
// its connection is ended, and "server.log" says so, once, whoever looks at
// it after the grace (the signal's shutdown, the wait for the threads' end).
TEST_F(ServerProcess, AStepThatOutlastsItsGraceHasItsConnectionEndedOnce) {
    constexpr auto grace = 300ms;
    ASSERT_NO_FATAL_FAILURE(start("slow-to-fail", "", grace));
    ASSERT_TRUE(peer->send_frame(CMD_RUN_STEP));
    ASSERT_TRUE(peer->wait_for_frames(2));
    child->send_signal(SIGTERM);

    const test_support::child_result result = child->wait(30s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
    const std::string log = read_file(dir.file("server.log"));
    const std::string ended = "still runs after 300 ms: its connection is ended";
    const std::size_t first = log.find(ended);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(ended, first + 1), std::string::npos) << log;
}

// A step whose simulator went silent holds "execSemaphore" while more
// simulators keep connecting, each asking for a step and answering nothing.
// The shutdown's flag goes up at once: none of the waiting or arriving steps
// begins (each connection ends unacknowledged), the silent step has its
// grace, and the process ends with status 0 and its logs closed, however
// many keep arriving.
TEST_F(ServerProcess, SIGTERMWhileSilentStepsKeepArrivingEndsTheProcessWithinTheBound) {
    constexpr auto grace = 1000ms;
    ASSERT_NO_FATAL_FAILURE(start("silent", "", grace));
    ASSERT_TRUE(peer->send_frame(CMD_RUN_STEP));
    ASSERT_TRUE(peer->wait_for_frames(2));  // the silent step holds the semaphore

    std::mutex mutex;
    std::vector<std::unique_ptr<test_support::simulator_peer>> arrivals;
    std::atomic<bool> arriving{true};
    std::thread arrival_thread([&] {
        while (arriving) {
            if (auto next = connect_answering(false)) {
                next->send_frame(CMD_RUN_STEP);
                std::lock_guard lock(mutex);
                arrivals.push_back(std::move(next));
            }
            std::this_thread::sleep_for(100ms);
        }
    });
    const auto arrived = [&] {
        std::lock_guard lock(mutex);
        return arrivals.size();
    };
    ASSERT_TRUE(eventually([&] { return arrived() >= 8; }));  // these wait for the semaphore
    const auto signalled = std::chrono::steady_clock::now();
    child->send_signal(SIGTERM);
    const test_support::child_result result = child->wait(30s);
    const auto took = std::chrono::steady_clock::now() - signalled;
    std::this_thread::sleep_for(300ms);  // a few arrivals after the end
    arriving = false;
    arrival_thread.join();

    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
    EXPECT_LT(took, 10s);
    EXPECT_EQ(peer->frames().size(), 2u) << "the silent step was completed";
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        EXPECT_TRUE(arrivals[i]->frames().empty()) << "arrival " << i << " began a step after the signal";
        EXPECT_TRUE(arrivals[i]->wait_for_end()) << "arrival " << i;
    }
    const std::string log = read_file(dir.file("server.log"));
    for (const std::string line :
         {"==> Shutdown: no new step begins", "its message (type 5) came after the shutdown began",
          "still runs after 1000 ms: its connection is ended"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    const std::size_t footer = log.rfind("\r\nDATE: ");
    ASSERT_NE(footer, std::string::npos) << log;
    EXPECT_NE(log.find("Execution time: ", footer), std::string::npos);
}

// A client that never reads its acknowledgements blocks their send while
// its thread holds "execSemaphore". Once the sends have made no progress for
// the time-out, that connection ends as on a closed peer: the simulator that
// asked for a step meanwhile is served, and the process still ends with
// status 0. (The system does not always wake a sender when a stalled buffer
// frees up, so the first stall may pass unnoticed for a whole time-out
// unless the send is tried again within it.)
TEST_F(ServerProcess, AClientThatNeverReadsLosesItsConnectionAfterTheSendTimeOut) {
    constexpr auto send_timeout = 3000ms;
    ASSERT_NO_FATAL_FAILURE(start("silent", "", 0ms, send_timeout));
    non_reader flooder(port);
    ASSERT_TRUE(flooder.connected);
    EXPECT_GT(flooder.flood(), 0u);
    const auto stalled = std::chrono::steady_clock::now();

    auto served = connect_answering();
    ASSERT_TRUE(served);
    ASSERT_TRUE(served->send_frame(CMD_RUN_STEP));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        stalled + send_timeout + 1500ms - std::chrono::steady_clock::now());
    EXPECT_TRUE(flooder.ends_within(std::max(left, 0ms))) << "the stalled sends went on past their time-out";
    ASSERT_TRUE(served->wait_for_frames(3, 20s)) << "the client that never reads starved the step";
    EXPECT_EQ(served->frames().back(), (frame{12, REPLY_STEP_DONE, 1, {0}}));
    const std::string log = read_file(dir.file("server.log"));
    EXPECT_NE(log.find("==> a connection ends: its peer read nothing for 3000 ms"), std::string::npos) << log;

    child->send_signal(SIGTERM);
    const test_support::child_result result = child->wait(30s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
}

}  // namespace
