/*
 * Exercises the server's TCP socket and host lookup classes against real loopback sockets, with
 * name lookups answered by two fakes. The fixture installs the fakes and clears their call counter
 * before each case, so a test can tell whether a reverse lookup was made as well as what came
 * back. Most tests set something through the socket class and check it by reading it back, by
 * asking the system directly or by comparing output text. Tests that create a socket call
 * initialize_winsock first, or leave the setup to a fixture helper.
 */
#include "server/my_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <sstream>

#include <gtest/gtest.h>

#include "server/message.h"
#include "server/winsock.h"
#include "tests/server/server_test_env.h"

namespace {

using server_test::report_text;

// Host lookups that the test controls: one host "simhost" at 127.0.0.1.
int g_reverse_lookups = 0;

bool fake_by_name(const char* name, platform::host_entry* entry) {
    if (std::string(name) != "simhost") return false;
    *entry = {"simhost", {htonl(INADDR_LOOPBACK)}};
    return true;
}

bool fake_by_addr(std::uint32_t address, platform::host_entry* entry) {
    ++g_reverse_lookups;
    if (address != htonl(INADDR_LOOPBACK)) return false;
    *entry = {"simhost", {address}};
    return true;
}

class SocketTest : public server_test::ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // The counter is global to the process, so without this reset a count from an earlier case
        // run in the same process would carry over.
        g_reverse_lookups = 0;
        platform::set_host_lookups(fake_by_name, fake_by_addr);
    }
};

std::string log_body(const std::string& log) {
    // Drop the date line and the empty line after it.
    const std::size_t body = log.find("\r\n\r\n");
    // The 4 skips the separator itself. With no separator the whole log comes back, so a failing
    // comparison shows what was really written.
    return body == std::string::npos ? log : log.substr(body + 4);
}

TEST_F(SocketTest, WinsockStartAndStopLeaveTheirLinesInTheLogOnly) {
    testing::internal::CaptureStdout();
    initialize_winsock();
    { myTcpSocket socket; }
    // The socket lived in a block of its own, so it is already destroyed here and the shut down
    // line expected below has had its chance to be written.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(log_body(server_log()),
              "system started ...\r\n"
              "\r\n"
              "initialize the winsock library ... successful\r\n"
              "\r\n"
              "system shut down ...successful\r\n");
}

TEST_F(SocketTest, SummaryOfANewSocketAndAfterChanges) {
    initialize_winsock();
    myTcpSocket socket(4321, INADDR_LOOPBACK);
    // Builds the expected text at each call. The id and buffer sizes are read from the socket
    // because the system chooses them; the values under test are passed in as literals, so a wrong
    // getter cannot hide a wrong summary.
    const auto expected = [&](const char* reuse, const char* alive, const char* blocking, const char* linger_on,
                              int linger_seconds) {
        return "\nSummary of socket settings:\n"
               "   Socket Id:     " +
               std::to_string(socket.getSocketId()) +
               "\n"
               "   port #:        4321\n"
               "   debug:         false\n"
               "   reuse addr:    " +
               reuse +
               "\n"
               "   keep alive:    " +
               alive +
               "\n"
               "   send buf size: " +
               std::to_string(socket.getSendBufferSize()) +
               "\n"
               "   recv bug size: " +
               std::to_string(socket.getReceiveBufferSize()) +
               "\n"
               "   blocking:      " +
               blocking +
               "\n"
               "   linger on:     " +
               linger_on +
               "\n"
               "   linger seconds: " +
               std::to_string(linger_seconds) +
               "\n"
               "\n";
    };
    std::ostringstream fresh;
    fresh << socket;
    EXPECT_EQ(fresh.str(), expected("false", "false", "true", "false", 0));

    socket.setReuseAddrOption(1);
    socket.setKeepAliveOption(1);
    // Only the time is set, yet the summary below must show lingering on with 7 seconds: a nonzero
    // time switches it on.
    socket.setLingerTime(7);
    socket.setBlocking(0);
    std::ostringstream changed;
    changed << socket;
    EXPECT_EQ(changed.str(), expected("true", "true", "false", "true", 7));
}

TEST_F(SocketTest, OptionsReadBackWhatWasSet) {
    initialize_winsock();
    myTcpSocket socket;
    // A socket built without arguments reports port 1230.
    EXPECT_EQ(socket.getPort(), 1230);
    socket.setDebugOption(0);
    EXPECT_EQ(socket.getDebugOption(), 0);
    socket.setReuseAddrOption(1);
    // Checked against zero rather than for equality with 1, since a system may report a boolean
    // option that is on as any nonzero value.
    EXPECT_NE(socket.getReuseAddrOption(), 0);
    socket.setReuseAddrOption(0);
    EXPECT_EQ(socket.getReuseAddrOption(), 0);
    socket.setKeepAliveOption(1);
    EXPECT_NE(socket.getKeepAliveOption(), 0);

    struct LingerStep {
        const char* what;
        void (*apply)(myTcpSocket&);
        bool enabled;
        std::uint16_t seconds;
    };
    // The steps run in order on one socket, and each expectation builds on the step before. After
    // time 9, time 0 clears the enabled flag but the time still reads 9; after time 3, switching
    // off and on again leaves 3 in place.
    const LingerStep steps[] = {
        {"time 9", [](myTcpSocket& s) { s.setLingerTime(9); }, true, 9},
        {"time 0 turns lingering off", [](myTcpSocket& s) { s.setLingerTime(0); }, false, 9},
        {"time 3", [](myTcpSocket& s) { s.setLingerTime(3); }, true, 3},
        {"off keeps the time", [](myTcpSocket& s) { s.setLingerEnabled(false); }, false, 3},
        {"on keeps the time", [](myTcpSocket& s) { s.setLingerEnabled(true); }, true, 3},
    };
    for (const LingerStep& step : steps) {
        step.apply(socket);
        EXPECT_EQ(socket.getLingerEnabled(), step.enabled) << step.what;
        EXPECT_EQ(socket.getLingerTime(), step.seconds) << step.what;
    }

    // The system may round buffer sizes up (Linux doubles them).
    socket.setSendBufferSize(32768);
    EXPECT_GE(socket.getSendBufferSize(), 32768);
    socket.setReceiveBufferSize(16384);
    EXPECT_GE(socket.getReceiveBufferSize(), 16384);
}

TEST_F(SocketTest, SetBlockingSwitchesOnlyWhenTheModeChanges) {
    initialize_winsock();
    myTcpSocket socket;
    // Kept so that the real descriptor can be put back after the handle is swapped for an invalid
    // one.
    const platform::socket_handle real = socket.getSocketId();
    EXPECT_EQ(socket.isBlocking(), 1);
    // A system call on this handle would fail and end the process.
    socket.setSocketId(-1);
    // The socket is already blocking, so this must return without touching the handle.
    socket.setBlocking(1);
    socket.setSocketId(real);

    socket.setBlocking(0);
    EXPECT_EQ(socket.isBlocking(), 0);
    EXPECT_NE(::fcntl(real, F_GETFL) & O_NONBLOCK, 0);
    // Any nonzero argument means blocking: 5 reads back as 1, and the system's own flag is checked
    // as well as the class's answer.
    socket.setBlocking(5);
    EXPECT_EQ(socket.isBlocking(), 1);
    EXPECT_EQ(::fcntl(real, F_GETFL) & O_NONBLOCK, 0);
}

// The accept waits for no lookup: it gives the peer's address, whose name
// is looked up beside the connection (client_naming.h).
TEST_F(SocketTest, AcceptedConnectionsGiveTheirPeersAddressAndSendWithoutDelay) {
    // Stops the test if the helper fails, since the lines below dereference the connection and the
    // peer.
    ASSERT_NO_FATAL_FAILURE(connect_over_loopback());
    EXPECT_EQ(client_host, "127.0.0.1");
    EXPECT_EQ(connection->getPeerAddress(), htonl(INADDR_LOOPBACK));
    // The fake would have answered simhost for this address, so the zero count and the dotted host
    // text together show that accept did not ask.
    EXPECT_EQ(g_reverse_lookups, 0);
    int no_delay = 0;
    socklen_t length = sizeof no_delay;
    ASSERT_EQ(::getsockopt(connection->getSocketId(), IPPROTO_TCP, TCP_NODELAY, &no_delay, &length), 0);
    EXPECT_NE(no_delay, 0);

    Message msg;
    msg.cmd_id = 2;
    send_message(msg, *connection);
    ASSERT_TRUE(peer->wait_for_frames(1));
    EXPECT_EQ(peer->frames().front().cmd_id, 2u);
}

TEST_F(SocketTest, AFailedAcceptIsReportedAndGivesNoSocket) {
    initialize_winsock();
    // Never told to listen, which is what makes the accept below fail.
    myTcpSocket not_listening(0, INADDR_LOOPBACK);
    std::string host = "before";
    testing::internal::CaptureStdout();
    EXPECT_EQ(not_listening.acceptConnection(host), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              report_text(10022, "error calling accept(): \nThe listen function was not invoked prior to accept."));
    // A failed accept leaves the caller's string as it was.
    EXPECT_EQ(host, "before");
}

TEST_F(SocketTest, ConnectToAListenerOrToNobody) {
    listener = listen_on_loopback();
    const test_support::unlistened_port nobody;
    ASSERT_NE(nobody.number(), 0);
    struct Case {
        std::uint16_t port;
        const char* host;
        hostType type;
        bool connected;
    };
    // The two failures differ: nohost has a listening port but no address, while the last case
    // resolves simhost and then finds no listener at the port.
    const Case cases[] = {
        {port, "simhost", HOST_NAME, true},
        {port, "127.0.0.1", HOST_ADDRESS, true},
        {port, "nohost", HOST_NAME, false},
        {nobody.number(), "simhost", HOST_NAME, false},
    };
    for (const Case& c : cases) {
        initialize_winsock();
        myTcpSocket client(c.port, INADDR_ANY);
        testing::internal::CaptureStdout();
        EXPECT_EQ(client.connectTo(c.host, c.type), c.connected) << c.host << " " << c.port;
        // A failed connect prints nothing, unlike the failed accept in the test above.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        if (c.connected) {
            std::string host;
            initialize_winsock();
            // Takes the finished connection off the listener's queue, so the next case does not
            // meet it there. The caller owns the returned socket, and deleting a null one does
            // nothing.
            delete listener->acceptConnection(host);
        }
    }
}

TEST_F(SocketTest, HostInfoLookups) {
    struct Case {
        const char* host;
        hostType type;
        bool found;
        const char* name;
        const char* address;
        int reverse_lookups;
    };
    const Case cases[] = {
        {"simhost", HOST_NAME, true, "simhost", "127.0.0.1", 0},
        {"127.0.0.1", HOST_ADDRESS, true, "simhost", "127.0.0.1", 1},
        {"nohost", HOST_NAME, false, "", "", 0},
        {"10.1.2.3", HOST_ADDRESS, false, "", "", 1},
        {"not.an.address", HOST_ADDRESS, false, "", "", 0},  // no reverse lookup made
        {"simhost", static_cast<hostType>(7), false, "", "", 0},
    };
    for (const Case& c : cases) {
        // Reset for each case, so the expected number covers one lookup only. An address that
        // cannot be parsed expects 0, a well-formed but unknown one expects 1.
        g_reverse_lookups = 0;
        const myHostInfo info(c.host, c.type);
        EXPECT_EQ(info.found(), c.found) << c.host;
        EXPECT_EQ(info.getName(), c.name) << c.host;
        EXPECT_EQ(info.getAddress(), c.address) << c.host;
        EXPECT_EQ(g_reverse_lookups, c.reverse_lookups) << c.host;
    }
}

TEST_F(SocketTest, LocalHostInfoUsesTheHostName) {
    // Takes the fakes out, because they know only simhost and this test needs the machine's own
    // name.
    platform::set_host_lookups(nullptr, nullptr);
    // One byte longer than the length passed below, so the zeroed last byte ends the string even
    // if the name fills all 64.
    char name[65] = {};
    ASSERT_EQ(platform::get_host_name(name, 64), 0);
    const myHostInfo local;
    platform::host_entry entry;
    // Whether a machine can resolve its own name varies, so the test demands agreement with a
    // direct lookup, not success.
    ASSERT_EQ(local.found(), platform::get_host_by_name(name, &entry));
    if (local.found()) { EXPECT_EQ(local.getName(), entry.name); }
}

}  // namespace
