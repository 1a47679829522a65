#include "server/command_server.h"

#include <dirent.h>
#include <sys/resource.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/thread.h"
#include "runtime/console_report.h"
#include "server/my_socket.h"
#include "server/process_state.h"
#include "server/thread_context.h"
#include "tests/server/controller_double.h"
#include "tests/server/running_server.h"
#include "tests/server/server_test_env.h"
#include "tests/support/descriptor_shortage.h"
#include "tests/support/program_port.h"
#include "tests/support/stdout_to_file.h"

namespace {

using server_test::error_report;
using server_test::eventually;
using server_test::events;
using server_test::k_ack;
using server_test::k_step_done;
using server_test::script;
using test_support::bytes;
using test_support::frame;
using test_support::stdout_to_file;

frame print_request(const std::string& text) {
    bytes payload(text.begin(), text.end());
    payload.push_back(0);
    return {12, 22, static_cast<std::uint32_t>(payload.size()), payload};
}

int open_descriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count;
}

// The server's connections whose sockets are still open.
std::size_t connections_open() {
    annotated_lock lock(g_client_list_lock);
    return static_cast<std::size_t>(std::count_if(g_client_contexts.begin(), g_client_contexts.end(),
                                                  [](const ThreadContext* context) { return context->socket != nullptr; }));
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

std::size_t steps_begun() {
    const std::vector<std::string> all = events();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [](const std::string& event) { return event.starts_with("step "); }));
}

// The server's socket of the newest connection; -1 once it is closed.
int newest_connection() {
    annotated_lock lock(g_client_list_lock);
    if (g_client_contexts.empty() || g_client_contexts.back()->socket == nullptr) return -1;
    return g_client_contexts.back()->socket->getSocketId();
}

// Whether the peer's reset has reached the server's socket `fd`.
bool reset_arrived(int fd) {
    pollfd watched{fd, POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLERR) != 0;
}

class CommandServer : public server_test::RunningServer {};

TEST_F(CommandServer, FirstControllerIsRestartedBeforeAnyClient) {
    EXPECT_EQ(events(), (std::vector<std::string>{"make 1", "restart 1"}));
    EXPECT_NE(g_controller.load(), nullptr);
}

TEST_F(CommandServer, CommandsGetTheirAcknowledgementsAndCompletions) {
    struct Case {
        const char* name;
        std::uint32_t cmd_id;
        bytes payload;
        std::vector<frame> replies;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"step", CMD_RUN_STEP, {}, {k_ack, k_step_done}, {"step 1"}},
        {"operator command", CMD_SET_OPERATOR_COMMAND, {7, 0, 0, 0}, {k_ack, k_step_done}, {"command 1 7"}},
        {"operator command, extra bytes", CMD_SET_OPERATOR_COMMAND, {1, 1, 0, 0, 9}, {k_ack, k_step_done},
         {"command 1 257"}},
        {"operator command too short to store", CMD_SET_OPERATOR_COMMAND, {7, 0}, {k_ack, k_step_done}, {}},
        {"unknown type", 9, {1, 2, 3}, {k_ack}, {}},
    };
    auto peer = connect();
    for (const Case& c : cases) {
        const std::size_t frames_before = peer->frames().size();
        const std::size_t events_before = events().size();
        ASSERT_TRUE(peer->send_frame(c.cmd_id, c.payload)) << c.name;
        ASSERT_TRUE(peer->wait_for_frames(frames_before + c.replies.size())) << c.name;
        // A type 9 gets nothing after its acknowledgement: a step proves it.
        ASSERT_TRUE(peer->send_frame(CMD_RUN_STEP));
        ASSERT_TRUE(peer->wait_for_frames(frames_before + c.replies.size() + 2)) << c.name;
        const std::vector<frame> all = peer->frames();
        const std::vector<frame> replies(all.begin() + frames_before, all.end() - 2);
        EXPECT_EQ(replies, c.replies) << c.name;
        std::vector<std::string> calls = events();
        calls.erase(calls.begin(), calls.begin() + events_before);
        calls.pop_back();  // the step that followed
        EXPECT_EQ(calls, c.calls) << c.name;
    }
}

TEST_F(CommandServer, EndOfConversationDeletesTheControllerAndTheNextClientGetsANewOne) {
    auto first = connect();
    ASSERT_TRUE(first->send_frame(CMD_END_CONVERSATION));
    ASSERT_TRUE(first->wait_for_frames(1));
    EXPECT_EQ(first->frames().front(), k_ack);
    // The thread ends and closes its connection.
    EXPECT_TRUE(first->wait_for_end());
    EXPECT_TRUE(eventually([] { return g_controller.load() == nullptr; }));

    auto second = connect();
    // The new client's thread makes and restarts a controller before its first receive.
    EXPECT_TRUE(eventually([] { return events().size() == 5; }));
    ASSERT_TRUE(second->send_frame(CMD_RUN_STEP));
    ASSERT_TRUE(second->wait_for_frames(2));
    EXPECT_EQ(events(), (std::vector<std::string>{"make 1", "restart 1", "delete 1", "make 2", "restart 2", "step 2"}));
}

TEST_F(CommandServer, ClosedConnectionLeavesTheControllerForTheNextClient) {
    {
        auto first = connect();
        ASSERT_TRUE(first->send_frame(CMD_RUN_STEP));
        ASSERT_TRUE(first->wait_for_frames(2));
        first->close();
    }
    ASSERT_TRUE(wait_for_running_threads(1));
    auto second = connect();
    ASSERT_TRUE(second->send_frame(CMD_RUN_STEP));
    ASSERT_TRUE(second->wait_for_frames(2));
    EXPECT_EQ(events(), (std::vector<std::string>{"make 1", "restart 1", "step 1", "step 1"}));
}

TEST_F(CommandServer, EachMessagePointsTheControllerAtItsSender) {
    script().step_sends_request = true;
    auto a = connect();
    auto b = connect();
    ASSERT_TRUE(a->send_frame(CMD_RUN_STEP));
    ASSERT_TRUE(a->wait_for_frames(3));
    ASSERT_TRUE(b->send_frame(CMD_RUN_STEP));
    ASSERT_TRUE(b->wait_for_frames(3));
    ASSERT_TRUE(a->send_frame(CMD_RUN_STEP));
    ASSERT_TRUE(a->wait_for_frames(6));
    const std::vector<frame> to_a{k_ack, print_request("step of 1"), k_step_done,
                                  k_ack, print_request("step of 1"), k_step_done};
    EXPECT_EQ(a->frames(), to_a);
    EXPECT_EQ(b->frames(), (std::vector<frame>{k_ack, print_request("step of 1"), k_step_done}));
    EXPECT_NE(test_support::read_file(dir.file("server.log")).find("-1] is connected!"), std::string::npos);
}

TEST_F(CommandServer, AStepFailureEndsOnlyItsConnectionWhenTheConnectionIsLost) {
    struct Case {
        std::int32_t code;
        bool connection_ends;
    };
    const Case cases[] = {{10054, true}, {10053, true}, {5, false}};
    auto bystander = connect();
    for (const Case& c : cases) {
        {
            std::lock_guard lock(script().mutex);
            script().step_throws = myException(c.code, "wrong reply cmd_id");
        }
        auto peer = connect();
        const std::size_t events_before = events().size();
        testing::internal::CaptureStdout();
        ASSERT_TRUE(peer->send_frame(CMD_RUN_STEP));
        if (c.connection_ends) {
            EXPECT_TRUE(peer->wait_for_end()) << c.code;
            EXPECT_EQ(peer->frames(), std::vector<frame>{k_ack}) << c.code;  // no completion
        } else {
            // This case's step has read the failure once it has recorded
            // itself (the earlier cases' steps are recorded already).
            ASSERT_TRUE(eventually([&] { return events().size() > events_before; }));
            {
                std::lock_guard lock(script().mutex);
                script().step_throws.reset();
            }
            ASSERT_TRUE(peer->send_frame(CMD_RUN_STEP));
            EXPECT_TRUE(peer->wait_for_frames(3)) << c.code;
            // No completion for the failed step; the next one completes.
            EXPECT_EQ(peer->frames(), (std::vector<frame>{k_ack, k_ack, k_step_done})) << c.code;
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Error detect: \n\t\t==> error code: " + std::to_string(c.code) +
                      "\n\t\t==> error message: wrong reply cmd_id\n");
        std::lock_guard lock(script().mutex);
        script().step_throws.reset();
    }
    // The other connection was never disturbed, and the controller stayed.
    ASSERT_TRUE(bystander->send_frame(CMD_RUN_STEP));
    ASSERT_TRUE(bystander->wait_for_frames(2));
    EXPECT_EQ(bystander->frames(), (std::vector<frame>{k_ack, k_step_done}));
    EXPECT_EQ(script().made, 1);
}

// A simulator sends 300 steps' commands with their replies ahead and resets
// its connection. The first send that finds it gone ends the connection:
// the step under way asks nothing more, a command whose acknowledgement
// finds it gone is not carried out, and nothing it sent ahead runs. Its end
// is told in "server.log", not on the console, and the next simulator is
// served.
TEST_F(CommandServer, ASendThatFindsThePeerGoneEndsItsConnectionAndNothingSentAheadRuns) {
    struct Case {
        const char* name;
        bool behind_another_step;  // its first command waits for another simulator's held step
    };
    const Case cases[] = {{"the reset found by its step's request", false},
                          {"the reset found by its first acknowledgement", true}};
    const auto answers = [](const frame& received, test_support::simulator_peer& simulator) {
        if (received.cmd_id == 16) simulator.send_frame(1, test_support::le32(7));
    };
    bytes ahead;
    for (std::uint32_t i = 0; i < 300; ++i) {
        ahead = test_support::concat({ahead, test_support::frame_bytes(CMD_RUN_STEP),
                                      test_support::frame_bytes(1, test_support::le32(i))});
    }
    const std::string logged =
        "\r\n==> a connection ends: a send found it reset by the peer (" + std::string(std::strerror(ECONNRESET)) + ")\r\n";
    script().step_asks = true;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(script().mutex);
            script().steps_held = true;
        }
        const std::size_t steps_before = steps_begun();
        std::unique_ptr<test_support::simulator_peer> other;
        if (c.behind_another_step) {
            other = connect();
            other->set_responder(answers);
            ASSERT_TRUE(other->send_frame(CMD_RUN_STEP));
            ASSERT_TRUE(eventually([&] { return steps_begun() == steps_before + 1; }));
        }
        auto resetting = connect();
        const int fd = newest_connection();
        ASSERT_NE(fd, -1);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(resetting->send_raw(ahead));
        // Held: its own first step, or the other's.
        ASSERT_TRUE(eventually([&] { return steps_begun() == steps_before + 1; }));
        resetting->reset();
        ASSERT_TRUE(eventually([&] { return reset_arrived(fd); }));
        server_test::release_steps();

        const bool ended = eventually([&] { return connections_open() == (other ? 1u : 0u); });
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(ended);
        EXPECT_EQ(steps_begun(), steps_before + 1) << "steps sent ahead ran after the reset";
        const std::string log = test_support::read_file(dir.file("server.log"));
        EXPECT_EQ(occurrences(log, logged), k + 1) << log;
        if (other) {
            ASSERT_TRUE(other->wait_for_frames(3));
            EXPECT_EQ(other->frames().back(), k_step_done);
        }

        auto next = connect();
        next->set_responder(answers);
        ASSERT_TRUE(next->send_frame(CMD_RUN_STEP));
        ASSERT_TRUE(next->wait_for_frames(3));
        EXPECT_EQ(next->frames(), (std::vector<frame>{k_ack, {12, 16, 0, {}}, k_step_done}));
        next.reset();
        other.reset();
        ASSERT_TRUE(eventually([] { return connections_open() == 0; }));
    }
}

// Running out of threads or memory costs the one connection it happens on:
// that connection is closed with a report and a line in "server.log", and
// the server goes on serving the next one.
TEST_F(CommandServer, RunningOutOfThreadsOrMemoryEndsOnlyThatConnection) {
    const std::string no_memory = server_test::out_of_memory_text();
    const std::string refused_payload = "not enough memory to receive a payload of 16777216 bytes";
    struct Case {
        const char* name;
        bool thread_start_fails;
        bool heap_runs_out;
        bool step_runs_out;
        bytes sent;  // once connected
        std::string report;
        std::string logged;
    };
    const Case cases[] = {
        {"the client thread cannot start", true, false, false, {}, error_report(8, "CreateThread() failed: " + no_memory),
         "] is dropped: CreateThread() failed: " + no_memory},
        {"a payload outgrows the heap", false, true, false,
         test_support::concat({test_support::header_bytes(12, 9, max_payload_len), bytes(600 * 1024, 7)}),
         error_report(8, refused_payload + ":\n" + no_memory), "==> a connection ends: " + refused_payload},
        {"a step runs out of memory", false, false, true, test_support::frame_bytes(CMD_RUN_STEP),
         error_report(8, "operator new() failed: " + no_memory), "] is dropped: operator new() failed: " + no_memory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::fail_thread_starts_for_tests(c.thread_start_fails ? 1 : 0);
        {
            std::lock_guard lock(script().mutex);
            script().step_runs_out_of_memory = c.step_runs_out;
        }
        std::optional<server_test::heap_ceiling> heap;
        if (c.heap_runs_out) heap.emplace(1 << 20);
        testing::internal::CaptureStdout();
        auto peer = connect();
        if (!c.sent.empty()) peer->send_raw(c.sent);  // may meet the closed connection
        EXPECT_TRUE(peer->wait_for_end());
        EXPECT_TRUE(eventually([&] {
            return test_support::read_file(dir.file("server.log")).find(c.logged + "\r\n") != std::string::npos;
        })) << test_support::read_file(dir.file("server.log"));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.report);
        heap.reset();
        {
            std::lock_guard lock(script().mutex);
            script().step_runs_out_of_memory = false;
        }

        auto next = connect();
        ASSERT_TRUE(next->send_frame(CMD_RUN_STEP));
        ASSERT_TRUE(next->wait_for_frames(2));
        EXPECT_EQ(next->frames(), (std::vector<frame>{k_ack, k_step_done}));
    }
    // No connection left a thread counted: a shutdown would wait for it.
    EXPECT_TRUE(wait_for_running_threads(1));
}

TEST_F(CommandServer, AfterShutdownAMessageIsNeitherAcknowledgedNorHandled) {
    auto peer = connect();
    g_shutdown_requested = 1;
    peer->send_frame(CMD_RUN_STEP);
    EXPECT_TRUE(peer->wait_for_end());
    stop();
    EXPECT_TRUE(peer->frames().empty());
    EXPECT_EQ(events(), (std::vector<std::string>{"make 1", "restart 1", "delete 1"}));
    EXPECT_EQ(g_controller.load(), nullptr);
}

TEST_F(CommandServer, ShutdownWakesClientsWaitingForAMessage) {
    auto a = connect();
    auto b = connect();
    stop();  // returns only once both client threads have ended
    EXPECT_TRUE(a->wait_for_end());
    EXPECT_TRUE(b->wait_for_end());
    EXPECT_EQ(g_running_threads.load(), 1);  // the accept thread's count stays
}

// The process ends once run_server returns, without waiting for the accept
// thread: a connection that arrives then leaves that thread in its accept's
// return, touching nothing (the destructors of its sockets would write into
// a log that the process's exit is destroying).
TEST_F(CommandServer, AConnectionAfterTheServerHasReturnedIsLeftAlone) {
    stop();
    const std::string log = test_support::read_file(dir.file("server.log"));
    auto late = test_support::simulator_peer::connect(port);
    ASSERT_TRUE(late) << "the listening socket was closed";
    // Watched from the accept's return on: a slow accept thread is no pass.
    ASSERT_TRUE(eventually([&] { return test_support::connections_accepted_on(port) == 1 || late->ended(); }))
        << "the accept thread never accepted the connection";
    EXPECT_FALSE(late->wait_for_end(std::chrono::milliseconds(300))) << "the accept thread ended the connection";
    EXPECT_EQ(test_support::read_file(dir.file("server.log")), log);
}

TEST_F(CommandServer, ReconnectingManyTimesLeavesTheDescriptorCountFlat) {
    // One cycle first, so that lazily opened descriptors exist before counting.
    auto warm_up = connect();
    warm_up.reset();
    ASSERT_TRUE(wait_for_running_threads(1));
    const int before = open_descriptors();
    for (int i = 0; i < 200; ++i) {
        auto peer = connect();
        ASSERT_TRUE(peer->send_frame(CMD_RUN_STEP));
        ASSERT_TRUE(peer->wait_for_frames(2));
    }
    ASSERT_TRUE(wait_for_running_threads(1));
    EXPECT_EQ(open_descriptors(), before);
}

// A connection made with a socket opened up front, for the moments when no
// descriptor is left for a new one. Plain POSIX sockets.
class early_socket {
public:
    early_socket() : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~early_socket() { close(); }
    early_socket(const early_socket&) = delete;
    early_socket& operator=(const early_socket&) = delete;

    bool connect(std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    // Whether the server closes the connection within the time.
    bool closed_within(std::chrono::milliseconds within) const {
        pollfd watched{fd, POLLIN | POLLRDHUP, 0};
        if (::poll(&watched, 1, static_cast<int>(within.count())) != 1) return false;
        char byte = 0;
        return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
    }
    // Sends a message of a type that is only acknowledged; whether its
    // acknowledgement comes within the time.
    bool acknowledged(std::chrono::milliseconds within) const {
        const bytes sent = test_support::frame_bytes(9);
        if (::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(sent.size())) return false;
        const bytes expected = test_support::frame_bytes(REPLY_ACK);
        bytes got(expected.size());
        for (std::size_t at = 0; at < got.size();) {
            pollfd watched{fd, POLLIN, 0};
            if (::poll(&watched, 1, static_cast<int>(within.count())) != 1) return false;
            const ssize_t n = ::recv(fd, got.data() + at, got.size() - at, 0);
            if (n <= 0) return false;
            at += static_cast<std::size_t>(n);
        }
        return got == expected;
    }

private:
    int fd;
};

const std::string k_no_descriptor_report =
    server_test::error_report(10024, "error calling accept(): \nThe queue is nonempty upon entry to accept and there "
                                    "are no descriptors available.");
const std::string k_run_begins_line =
    "==> accept fails with error code 10024: error calling accept(): The queue is nonempty upon entry to accept and "
    "there are no descriptors available. Until accepting works again, the same failure is counted, not "
    "reported\r\n";
const std::string k_refused_line =
    "==> A client from [127.0.0.1] is refused: no descriptor is left for its connection\r\n";
const std::string k_spare_given_up_line =
    "==> The spare descriptor is given up for a waiting connection: no client is connected whose end would free "
    "one\r\n";

// Descriptors run out while a client is connected. The first failed accept
// is reported; the connections that come meanwhile are refused, their peers
// see the close at once; "server.log" tells of the run once, and of its end
// with the count once accepting works again. The connected client is served
// throughout, and so is the next one.
TEST_F(CommandServer, ARunOfAcceptFailuresIsReportedOnceAndTheConnectionsThatWaitAreRefused) {
#if defined(KV_SANITIZE)
    // The undefined-behaviour checker probes memory through a pipe the first
    // time it meets a type: with no descriptor left it reports every such
    // object as having no valid type.
    GTEST_SKIP() << "the sanitizer's own checks need the descriptors this test takes away";
#endif
    stdout_to_file console(dir.file("console.txt"));
    auto served = connect();
    early_socket waiting[2];
    {
        test_support::descriptor_shortage shortage;
        ASSERT_TRUE(shortage.in_force());
        for (early_socket& connection : waiting) {
            ASSERT_TRUE(connection.connect(port));
            EXPECT_TRUE(connection.closed_within(std::chrono::seconds(5))) << "a waiting connection was left hanging";
        }
        ASSERT_TRUE(served->send_frame(CMD_RUN_STEP));
        ASSERT_TRUE(served->wait_for_frames(2));
    }
    auto next = connect();
    ASSERT_TRUE(next->send_frame(CMD_RUN_STEP));
    ASSERT_TRUE(next->wait_for_frames(2));
    EXPECT_EQ(next->frames(), (std::vector<frame>{k_ack, k_step_done}));
    EXPECT_EQ(g_shutdown_requested.load(), 0);

    EXPECT_EQ(console.text(), k_no_descriptor_report);
    const std::string log = test_support::read_file(dir.file("server.log"));
    EXPECT_EQ(occurrences(log, k_run_begins_line), 1u) << log;
    EXPECT_EQ(occurrences(log, k_refused_line), 2u) << log;
    const std::size_t end = log.find(
        "==> accept works again after 2 failures with error code 10024; 2 waiting connections were refused\r\n");
    EXPECT_NE(end, std::string::npos) << log;
    EXPECT_LT(end, log.find("-1] is connected!")) << log;
}

// With no client connected, no client's end would ever free a descriptor:
// the spare is given up and the waiting connection served. Without a spare
// the next connection waits, as it did before there was one, until a
// descriptor comes free; it is served then. The next accept that leaves a
// descriptor free takes the spare again: descriptors that run out a second
// time, with a client connected, refuse the connection that waits, as the
// first time would have.
TEST_F(CommandServer, WithNoClientConnectedTheSpareDescriptorGoesToTheConnectionThatWaits) {
#if defined(KV_SANITIZE)
    GTEST_SKIP() << "the sanitizer's own checks need the descriptors this test takes away";
#endif
    stdout_to_file console(dir.file("console.txt"));
    early_socket first;
    early_socket second;
    {
        test_support::descriptor_shortage shortage;
        ASSERT_TRUE(shortage.in_force());
        ASSERT_TRUE(first.connect(port));
        EXPECT_TRUE(first.acknowledged(std::chrono::seconds(5))) << "the first connection was not served";
        ASSERT_TRUE(second.connect(port));
        EXPECT_FALSE(second.closed_within(std::chrono::milliseconds(300))) << "refused without a spare";
        first.close();
        EXPECT_TRUE(second.acknowledged(std::chrono::seconds(5))) << "not served once a descriptor came free";
    }
    EXPECT_EQ(console.text(), k_no_descriptor_report + k_no_descriptor_report);
    std::string log = test_support::read_file(dir.file("server.log"));
    EXPECT_EQ(occurrences(log, k_spare_given_up_line), 1u) << log;
    EXPECT_EQ(occurrences(log, k_refused_line), 0u) << log;
    EXPECT_EQ(occurrences(log, k_run_begins_line), 2u) << log;
    EXPECT_NE(log.find("==> accept works again after 1 failure with error code 10024\r\n"), std::string::npos) << log;
    EXPECT_EQ(occurrences(log, "==> accept works again after "), 2u) << log;

    // Accepted with descriptors to spare: the run ends, the spare is taken.
    auto next = connect();
    ASSERT_TRUE(next->send_frame(CMD_RUN_STEP));
    ASSERT_TRUE(next->wait_for_frames(2));
    // The first connection's thread closes its socket when it gets to it: a
    // descriptor freed under the next shortage would let the third one in.
    ASSERT_TRUE(eventually([] { return connections_open() == 2; }));
    early_socket third;
    {
        test_support::descriptor_shortage shortage;
        ASSERT_TRUE(shortage.in_force());
        ASSERT_TRUE(third.connect(port));
        EXPECT_TRUE(third.closed_within(std::chrono::seconds(5))) << "a waiting connection was left hanging";
        EXPECT_TRUE(second.acknowledged(std::chrono::seconds(5))) << "the connected client was not served";
    }
    EXPECT_EQ(console.text(), k_no_descriptor_report + k_no_descriptor_report + k_no_descriptor_report);
    // The refusal is logged just after its connection is closed.
    EXPECT_TRUE(eventually([&] {
        log = test_support::read_file(dir.file("server.log"));
        return occurrences(log, k_refused_line) > 0;
    }));
    EXPECT_EQ(occurrences(log, k_spare_given_up_line), 1u) << log;
    EXPECT_EQ(occurrences(log, k_refused_line), 1u) << log;
    EXPECT_EQ(occurrences(log, k_run_begins_line), 3u) << log;
    EXPECT_EQ(occurrences(log, "==> accept works again after "), 2u) << log;
}

// A listening socket shut for reading fails its accepts as not listening.
// Read with the accept thread held: the server's clean-up frees its context.
bool fail_the_listening_socket() {
    const platform::socket_handle listening = [] {
        annotated_lock held(g_accept_work);
        return g_accept_context->socket->getSocketId();
    }();
    return ::shutdown(listening, SHUT_RD) == 0;
}

// A listening socket that can accept no more ends the server. With nobody
// connected, no client thread's end deletes the controller: the server's
// end does, and the console window goes with it.
TEST_F(CommandServer, APersistentAcceptFailureShutsTheServerDown) {
    stdout_to_file console(dir.file("console.txt"));
    ASSERT_TRUE(fail_the_listening_socket());
    ASSERT_TRUE(eventually([] { return g_shutdown_requested.load() != 0; })) << console.text();
    server.join();
    EXPECT_EQ(console.text(),
              server_test::error_report(10022, "error calling accept(): \nThe listen function was not invoked prior "
                                              "to accept.") +
                  "\n\n\nUNABLE TO ACCEPT CLIENT!\n\nexiting...\n");
    EXPECT_EQ(server_test::events(), (std::vector<std::string>{"make 1", "restart 1", "delete 1"}));
}

std::mutex g_window_mutex;
std::string g_window_text;
void window_hook(const report_text& text) {
    std::lock_guard lock(g_window_mutex);
    g_window_text += text.text();
}

// While the console window is open the same lines go into the window, and
// nothing to standard output behind its back.
TEST_F(CommandServer, APersistentAcceptFailureIsToldInTheConsoleWindowWhileOneIsOpen) {
    stdout_to_file console(dir.file("console.txt"));
    set_console_report_hook(window_hook);
    ASSERT_TRUE(fail_the_listening_socket());
    ASSERT_TRUE(eventually([] { return g_shutdown_requested.load() != 0; })) << console.text();
    server.join();
    set_console_report_hook(nullptr);
    EXPECT_EQ(console.text(), "");
    std::lock_guard lock(g_window_mutex);
    EXPECT_EQ(g_window_text,
              server_test::error_report(10022, "error calling accept(): \nThe listen function was not invoked prior "
                                              "to accept.") +
                  "\n\n\nUNABLE TO ACCEPT CLIENT!\n\nexiting...\n");
}

}  // namespace
