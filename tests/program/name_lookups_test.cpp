// The whole program where name lookups wait: its machine's name and its
// peers' addresses go to a name server that never answers
// (tests/support/silent_name_server.h). Each case runs in a child process of
// that place and answers "ok" or what went wrong.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/program_port.h"
#include "tests/support/robot_simulator.h"
#include "tests/support/silent_name_server.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// What went wrong in the child, for the test's one check.
class findings {
public:
    void expect(bool holds, const std::string& otherwise) {
        if (!holds) text += otherwise + "\n";
    }
    std::string answer() const { return text.empty() ? "ok" : text; }

private:
    std::string text;
};

std::string milliseconds_text(clock_type::duration d) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A connection to the program's port from `source`, which then says
// nothing; -1 when it cannot be made.
int connect_from(const std::string& source) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(test_support::program_port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s < 0 || ::bind(s, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        if (s >= 0) ::close(s);
        return -1;
    }
    return s;
}

// Runs the case's `job` in the place, or skips the test where there is none.
void check_beside_a_silent_name_server(const std::function<std::string()>& job, bool machine_in_hosts = false) {
    std::string why_not;
    const auto answer = test_support::run_beside_a_silent_name_server(job, why_not, machine_in_hosts);
    if (!answer) GTEST_SKIP() << "no place with a silent name server here: " << why_not;
    EXPECT_EQ(*answer, "ok");
}

// The machine's own name is looked up at the start, before the port is
// taken: the start gives it up after 2 s and goes on with the name and the
// address empty, as when the name is unknown, and says why in "server.log".
// The name server's one try takes 30 s: a start listening sooner did not
// wait for it, however busy the machine.
TEST(ProgramNameLookups, AStartWhoseOwnNameDoesNotAnswerListensWithinSecondsAndSaysWhy) {
    check_beside_a_silent_name_server([] {
        findings found;
        test_support::temp_dir dir;
        const auto started = clock_type::now();
        test_support::child_process program(KV_PROGRAM, {}, dir.path());
        auto peer = test_support::connect_when_listening(30s);
        found.expect(peer != nullptr, "no listening within 30 s of the start");
        if (!peer) return found.answer();
        found.expect(clock_type::now() - started < 30s,
                     "listening after " + milliseconds_text(clock_type::now() - started));
        test_support::robot_simulator sim(std::move(peer));
        found.expect(sim.run_step(30s), "the first step was not served");
        program.send_signal(SIGTERM);
        const test_support::child_result result = program.wait(30s);
        found.expect(result.exit_status == 0, "status " + std::to_string(result.exit_status) + " after SIGTERM");
        found.expect(contains(result.output, "my localhost (server) information:\n\tName:    \n\tAddress: \n"),
                     "the start showed:\n" + result.output);
        const std::string log = test_support::read_file(dir.file("server.log"));
        found.expect(contains(log, "Retrieve the local host name and address:\r\n"
                                   "\t\t==> The address of [" + std::string(test_support::machine_name) +
                                       "] did not come within 2000 ms: the lookup is given up\r\n"
                                       "\t\t==> Name: \r\n\t\t==> Address: \r\n"),
                     "server.log:\n" + log);
        return found.answer();
    });
}

// A shutdown or a closed terminal while the start waits for its own name:
// the program ends at once, with status 0, before it has taken the port or
// touched a file.
TEST(ProgramNameLookups, SIGTERMOrSIGHUPDuringTheStartsLookupEndsItAtOnceTouchingNoFile) {
    check_beside_a_silent_name_server([] {
        findings found;
        for (const int signal : {SIGTERM, SIGHUP}) {
            const std::string name = signal == SIGTERM ? "SIGTERM: " : "SIGHUP: ";
            test_support::temp_dir dir;
            test_support::child_process program(KV_PROGRAM, {}, dir.path());
            // The start asks for its name; the signal comes while it waits.
            found.expect(test_support::name_server_asked(30s), name + "the start never asked for its name");
            std::this_thread::sleep_for(500ms);
            found.expect(!test_support::port_listened_on(), name + "the port was taken during the lookup");
            const auto signalled = clock_type::now();
            program.send_signal(signal);
            const test_support::child_result result = program.wait(30s);
            const auto took = clock_type::now() - signalled;
            found.expect(result.exit_status == 0, name + "status " + std::to_string(result.exit_status) +
                                                      ", signal " + std::to_string(result.signal));
            found.expect(took < 5s, name + "ended " + milliseconds_text(took) + " after the signal");
            std::vector<std::string> files;
            for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
                files.push_back(entry.path().filename().string());
            }
            found.expect(files.empty(), name + "files were made, the first \"" +
                                            (files.empty() ? std::string() : files.front()) + "\"");
        }
        return found.answer();
    });
}

// The machine's name known, five peers whose addresses have no name connect
// just before a robot: the robot's steps are served at once beside them, and
// each peer is named by its address once its lookup is given up, 2 s after
// its accept.
TEST(ProgramNameLookups, PeersWithoutANameHoldNoStepOfARobotThatConnectsAfterThem) {
    check_beside_a_silent_name_server([] {
        findings found;
        test_support::temp_dir dir;
        test_support::child_process program(KV_PROGRAM, {}, dir.path());
        const auto deadline = clock_type::now() + 10s;
        while (!test_support::port_listened_on() && clock_type::now() < deadline) std::this_thread::sleep_for(20ms);
        std::vector<int> peers;
        for (int last = 9; last <= 13; ++last) peers.push_back(connect_from("127.0.0." + std::to_string(last)));
        for (const int peer : peers) found.expect(peer >= 0, "a peer could not connect");

        auto link = test_support::simulator_peer::connect(test_support::program_port);
        found.expect(link != nullptr, "the robot could not connect");
        if (link) {
            test_support::robot_simulator robot(std::move(link));
            int done = 0;
            while (done < 20 && robot.run_step(5s)) ++done;
            found.expect(done == 20, "the robot's steps stopped after " + std::to_string(done));
        }
        // The peers' lookups are given up 2 s after their accepts.
        std::this_thread::sleep_for(2500ms);
        program.send_signal(SIGTERM);
        const test_support::child_result result = program.wait(30s);
        found.expect(result.exit_status == 0, "status " + std::to_string(result.exit_status) + " after SIGTERM");
        for (const int peer : peers) {
            if (peer >= 0) ::close(peer);
        }
        const std::string log = test_support::read_file(dir.file("server.log"));
        found.expect(contains(log, "==> A client from [localhost-5] is connected!\r\n"), "server.log:\n" + log);
        for (int last = 9; last <= 13; ++last) {
            const std::string address = "127.0.0." + std::to_string(last);
            found.expect(contains(log, "==> The name of [" + address +
                                           "] did not come within 2000 ms: the lookup is given up\r\n"
                                           "==> A client from [" + address + "-" + std::to_string(last - 9) +
                                           "] is connected!\r\n"),
                         "no lines for " + address + " in server.log:\n" + log);
        }
        return found.answer();
    }, true);
}

}  // namespace
