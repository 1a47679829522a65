// The names of clients in "server.log" while their peers' names are looked
// up beside the connections, which are served meanwhile.
#include "server/client_naming.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server/command_server.h"
#include "server/host_lookup.h"
#include "server/server_log.h"
#include "tests/server/running_server.h"
#include "tests/server/scripted_lookups.h"

namespace {

using namespace std::chrono_literals;
using server_test::eventually;
using server_test::k_ack;
using server_test::k_step_done;
using test_support::frame;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The lookups are scripted before the server starts; the lookup's bound is
// long enough that a step's whole exchange comes well within it.
class ClientNaming : public server_test::RunningServer {
protected:
    void SetUp() override {
        g_host_lookup_settings.bound_ms = 3000;
        RunningServer::SetUp();
    }

    std::string log() const { return test_support::read_file(dir.file("server.log")); }

    // Waits, longer than eventually does, for the log to hold `part`.
    bool log_comes_to_hold(const std::string& part, std::chrono::seconds within = 10s) const {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (!contains(log(), part)) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // One step on `peer`, answered whole.
    static void step(test_support::simulator_peer& peer) {
        const std::size_t before = peer.frames().size();
        ASSERT_TRUE(peer.send_frame(CMD_RUN_STEP));
        ASSERT_TRUE(peer.wait_for_frames(before + 2));
        const std::vector<frame> received = peer.frames();
        EXPECT_EQ(std::vector<frame>(received.end() - 2, received.end()), (std::vector<frame>{k_ack, k_step_done}));
    }

    server_test::scripted_lookups lookups;
};

// A peer whose name never comes: its own steps, the next accept and the
// next client's steps go on at once; at the bound the peer is named by its
// address, once, and its worker is left to the resolver.
TEST_F(ClientNaming, APeerWhoseNameDoesNotComeHoldsNeitherTheNextAcceptNorAnyStep) {
    lookups.hold("127.0.0.9");
    lookups.answer("127.0.0.1", "simhost");
    auto unnamed = connect_from("127.0.0.9");
    ASSERT_NO_FATAL_FAILURE(step(*unnamed));
    auto named = connect();
    ASSERT_NO_FATAL_FAILURE(step(*named));
    ASSERT_NO_FATAL_FAILURE(step(*unnamed));
    EXPECT_FALSE(contains(log(), "127.0.0.9-0]")) << "named before the bound:\n" << log();

    const std::string given_up =
        "\r\n==> The name of [127.0.0.9] did not come within 3000 ms: the lookup is given up\r\n"
        "==> A client from [127.0.0.9-0] is connected!\r\n\r\n";
    EXPECT_TRUE(log_comes_to_hold(given_up)) << log();
    EXPECT_TRUE(contains(log(), "\r\n==> A client from [simhost-1] is connected!\r\n\r\n")) << log();
    EXPECT_EQ(lookups.holding(), 1);
    EXPECT_EQ(host_lookups_under_way(), 1u);
    ASSERT_NO_FATAL_FAILURE(step(*unnamed));
    const std::string later = log();
    EXPECT_EQ(later.find("127.0.0.9] did not come"), later.rfind("127.0.0.9] did not come")) << later;
}

// A name that comes within the head start is logged before anything its
// connection does, as the accept logged it when it waited for the name; one
// that comes later, within the bound, after the connection's first steps; a
// peer without a name is named by its address with nothing given up. The
// late name comes when the test lets it go, and the head start and the
// bound leave a busy machine's resolver thread seconds to answer.
TEST_F(ClientNaming, TheNameIsTheOneThatComesWithinTheBound) {
    g_host_lookup_settings.bound_ms = 60000;
    g_server_settings.name_head_start_ms = 3000;
    lookups.answer("127.0.0.9", "quick.example");
    lookups.hold("127.0.0.10", "late.example");
    struct Case {
        const char* source;
        bool named_before_its_step;
        std::string lines;
    };
    const Case cases[] = {
        {"127.0.0.9", true, "\r\n==> A client from [quick.example-0] is connected!\r\n\r\nsystem started ...\r\n"},
        {"127.0.0.10", false, "\r\n==> A client from [late.example-1] is connected!\r\n\r\n"},
        {"127.0.0.11", true, "\r\n==> A client from [127.0.0.11-2] is connected!\r\n\r\nsystem started ...\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto peer = connect_from(c.source);
        ASSERT_NO_FATAL_FAILURE(step(*peer));
        EXPECT_EQ(contains(log(), c.lines), c.named_before_its_step) << log();
        if (!c.named_before_its_step) lookups.let_go(c.source);
        EXPECT_TRUE(log_comes_to_hold(c.lines)) << log();
    }
    EXPECT_FALSE(contains(log(), "did not come")) << log();
}

// Beyond the most lookups at a time, a peer is named by its address at once,
// the resolver not asked, and the log says why.
TEST_F(ClientNaming, BeyondTheMostLookupsAtATimeAPeerIsNamedByItsAddressWithoutALookup) {
    g_host_lookup_settings.most_under_way = 2;
    for (const char* held : {"127.0.0.9", "127.0.0.10", "127.0.0.11"}) lookups.hold(held);
    auto first = connect_from("127.0.0.9");
    auto second = connect_from("127.0.0.10");
    ASSERT_TRUE(eventually([this] { return lookups.holding() == 2; }));
    auto third = connect_from("127.0.0.11");
    ASSERT_NO_FATAL_FAILURE(step(*third));
    EXPECT_TRUE(contains(log(),
                         "\r\n==> The name of [127.0.0.11] is not looked up: 2 lookups are under way, the most at a time\r\n"
                         "==> A client from [127.0.0.11-2] is connected!\r\n\r\nsystem started ...\r\n"))
        << log();
    EXPECT_EQ(lookups.asked("127.0.0.11"), 0);
}

// A connection that ends before its name comes is still named by the name
// that comes within the bound, once its connection is closed; at the bound
// by its address, the lookup given up. The name comes when the test lets it
// go, seconds before the bound.
TEST_F(ClientNaming, AConnectionThatEndsBeforeItsNameComesIsNamedByWhatComesWithinTheBound) {
    g_host_lookup_settings.bound_ms = 5000;
    lookups.hold("127.0.0.9", "late.example");
    lookups.hold("127.0.0.10");
    struct Case {
        const char* source;
        bool name_comes;
        std::string lines;
    };
    const Case cases[] = {
        {"127.0.0.9", true, "\r\n==> A client from [late.example-0] is connected!\r\n\r\n"},
        {"127.0.0.10", false,
         "\r\n==> The name of [127.0.0.10] did not come within 5000 ms: the lookup is given up\r\n"
         "==> A client from [127.0.0.10-1] is connected!\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        auto peer = connect_from(c.source);
        ASSERT_NO_FATAL_FAILURE(step(*peer));
        peer->close();
        if (c.name_comes) {
            EXPECT_FALSE(contains(log(), c.lines)) << "named before its name came:\n" << log();
            lookups.let_go(c.source);
        }
        EXPECT_TRUE(log_comes_to_hold(c.lines, 30s)) << log();
    }
    EXPECT_FALSE(contains(log(), "127.0.0.9] did not come")) << log();
}

// A shutdown before the name comes settles it then, the lookup given up,
// also for a connection that has ended: the client's lines come before any
// that names it, and nothing waits for the bound. Whichever way the
// shutdown comes (a console event, or the flag alone as the exit button
// raises it), every name comes before the shutdown's first line, and once
// the server has returned its log takes no line of any thread.
class ShutdownNaming : public ClientNaming, public testing::WithParamInterface<bool> {};

TEST_P(ShutdownNaming, AShutdownBeforeTheNameComesSettlesItBeforeItsOwnLines) {
    const bool console_event = GetParam();
    g_host_lookup_settings.bound_ms = 600000;
    lookups.hold("127.0.0.9");
    lookups.hold("127.0.0.10");
    auto waiting = connect_from("127.0.0.9");
    ASSERT_NO_FATAL_FAILURE(step(*waiting));
    auto leaving = connect_from("127.0.0.10");
    ASSERT_NO_FATAL_FAILURE(step(*leaving));
    leaving->close();
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(contains(log(), "[127.0.0.10-1] is connected!")) << "named before its name came:\n" << log();

    const auto stopping = std::chrono::steady_clock::now();
    if (console_event) delete_controller_and_raise_shutdown();
    stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 60s) << "the shutdown waited for a name";
    const std::string at_the_end = log();
    const std::size_t shutdown = at_the_end.find("==> Shutdown: ");
    ASSERT_NE(shutdown, std::string::npos) << at_the_end;
    for (const char* address : {"127.0.0.9", "127.0.0.10"}) {
        SCOPED_TRACE(address);
        const std::size_t given_up = at_the_end.find("\r\n==> The name of [" + std::string(address) + "] did not come within ");
        const std::size_t connected = at_the_end.find("==> A client from [" + std::string(address) + "-");
        ASSERT_NE(connected, std::string::npos) << at_the_end;
        EXPECT_LT(given_up, connected) << at_the_end;
        EXPECT_LT(connected, shutdown) << at_the_end;
    }
    EXPECT_NE(at_the_end.find("==> Shutdown: the connection of [127.0.0.9-0], waiting for a message, is ended\r\n"),
              std::string::npos)
        << at_the_end;
    EXPECT_TRUE(waiting->wait_for_end());

    std::thread([] { g_server_log << "a line that comes late" << std::endl; }).join();
    EXPECT_EQ(log(), at_the_end);
}

INSTANTIATE_TEST_SUITE_P(ByAConsoleEventOrTheFlag, ShutdownNaming, testing::Bool());

}  // namespace
