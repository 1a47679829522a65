/*
 * Runs the Winsock-like socket layer against real loopback sockets and checks its results together
 * with the error code each call leaves behind. Most connection tests share a fixture that sets up
 * a listener, a client and the accepted server end; a test that closes one of them early resets
 * its field. Others cover start-up counting, socket options, address lookups and the spare
 * descriptor that turns a connection away when none is left.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <vector>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "tests/support/bare_dev.h"
#include "tests/support/child_process.h"
#include "tests/support/descriptor_shortage.h"

namespace {

namespace wsa = platform::wsa;

TEST(SocketErrors, ErrnoValuesMapToWinsockCodes) {
    struct Case {
        int errno_value;
        std::uint32_t code;
    };
    // The mapping is not one to one: EPIPE and ECONNRESET share a code, and so do EBADF and
    // ENOTSOCK. Zero stays zero, and EIO, with no Winsock code here, keeps its number beside
    // errno_bit.
    const Case cases[] = {
        {0, 0},
        {ECONNRESET, wsa::econnreset},
        {EPIPE, wsa::econnreset},
        {ECONNABORTED, wsa::econnaborted},
        {EADDRINUSE, wsa::eaddrinuse},
        {ECONNREFUSED, wsa::econnrefused},
        {EWOULDBLOCK, wsa::ewouldblock},
        {ENOTSOCK, wsa::enotsock},
        {EBADF, wsa::enotsock},
        {EMFILE, wsa::emfile},
        {EINVAL, wsa::einval},
        {ENOTCONN, wsa::enotconn},
        {ETIMEDOUT, wsa::etimedout},
        {EIO, platform::err::errno_bit | EIO},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::wsa_code_from_errno(c.errno_value), c.code) << c.errno_value;
}

TEST(SocketStartup, StartsAndStopsAreCounted) {
    EXPECT_EQ(platform::wsa_startup(0x0001), static_cast<int>(wsa::vernotsupported));  // 1.0
    EXPECT_EQ(platform::wsa_startup(0x0000), static_cast<int>(wsa::vernotsupported));
    EXPECT_EQ(platform::wsa_cleanup(), platform::socket_error);  // refused versions counted nothing
    EXPECT_EQ(platform::wsa_get_last_error(), static_cast<std::int32_t>(wsa::notinitialised));

    // The low byte is the major version: these are 1.1 and 2.2. Each accepted start adds one, so
    // two cleanups succeed and the third fails.
    EXPECT_EQ(platform::wsa_startup(0x0101), 0);
    EXPECT_EQ(platform::wsa_startup(0x0202), 0);
    EXPECT_EQ(platform::wsa_cleanup(), 0);
    EXPECT_EQ(platform::wsa_cleanup(), 0);
    EXPECT_EQ(platform::wsa_cleanup(), platform::socket_error);
}

// A connected TCP pair on loopback and its listener. A test that closes one of the three sets its
// field to invalid_socket, or TearDown would close that number a second time, perhaps when
// something else already has it.
class ConnectedPair : public testing::Test {
protected:
    void SetUp() override {
        listener = platform::open_socket();
        ASSERT_NE(listener, platform::invalid_socket);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 from the zeroed address, so the kernel picks a free one; getsockname
        // then tells which, and the tests connect to that.
        ASSERT_EQ(platform::bind_socket(listener, address), 0);
        socklen_t length = sizeof address;
        ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        bound = address;
        ASSERT_EQ(platform::listen_socket(listener, 5), 0);
        client = platform::open_socket();
        // The kernel completes the connection from the listener's queue before anyone accepts it,
        // so one thread can connect first and accept afterwards.
        ASSERT_EQ(platform::connect_socket(client, bound), 0);
        sockaddr_in peer{};
        server = platform::accept_socket(listener, &peer);
        ASSERT_NE(server, platform::invalid_socket);
        EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    }
    void TearDown() override {
        // TearDown runs even when an ASSERT ended SetUp early; sockets not opened by then still
        // hold invalid_socket and are passed over.
        for (int s : {client, server, listener}) {
            if (s != platform::invalid_socket) platform::close_socket(s);
        }
    }

    sockaddr_in bound{};
    platform::socket_handle listener = platform::invalid_socket;
    platform::socket_handle client = platform::invalid_socket;
    platform::socket_handle server = platform::invalid_socket;
};

TEST_F(ConnectedPair, BytesTravelAndAnOrderlyCloseReadsAsZeroWithCodeZero) {
    const platform::send_part parts[] = {{"head", 4}, {"tail", 4}};
    EXPECT_EQ(platform::send_parts(client, parts, 2), 8);
    char buffer[16] = {};
    int got = 0;
    // TCP keeps no message borders: the eight bytes may arrive in several reads, so they are
    // gathered until all are there.
    while (got < 8) {
        const int n = platform::recv_bytes(server, buffer + got, sizeof buffer - got);
        ASSERT_GT(n, 0);
        got += n;
    }
    EXPECT_EQ(std::string(buffer, 8), "headtail");

    platform::close_socket(client);
    client = platform::invalid_socket;
    // A stale code is planted first, so the zero read below shows that the receive itself cleared
    // it. A caller can thus tell an orderly close from a failure by the code too.
    platform::set_last_error(wsa::econnreset);
    EXPECT_EQ(platform::recv_bytes(server, buffer, 1), 0);
    EXPECT_EQ(platform::wsa_get_last_error(), 0);
}

// A wait for something to receive ends with bytes and with the peer's
// close, and otherwise with its time.
TEST_F(ConnectedPair, AWaitForSomethingToReceiveEndsWhenThereIsSomething) {
    EXPECT_FALSE(platform::wait_readable(server, 50));
    ASSERT_EQ(platform::send_bytes(client, "x", 1), 1);
    // The minute is only an upper bound: the wait returns once the byte arrives, so a slow machine
    // does not fail the test.
    EXPECT_TRUE(platform::wait_readable(server, 60000));
    char byte = 0;
    ASSERT_EQ(platform::recv_bytes(server, &byte, 1), 1);
    // The byte has been read, so the socket is quiet again and the full 50 ms pass.
    EXPECT_FALSE(platform::wait_readable(server, 50));
    platform::close_socket(client);
    client = platform::invalid_socket;
    EXPECT_TRUE(platform::wait_readable(server, 60000));
}

TEST_F(ConnectedPair, SendsAfterAResetFailWithTheResetCodeAndNoSignal) {
    // Linger switched on with zero seconds makes the close send a reset instead of an orderly end.
    ASSERT_EQ(platform::set_linger(client, {1, 0}), 0);
    platform::close_socket(client);
    client = platform::invalid_socket;
    pollfd waiting{server, POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 5000), 1);  // the reset has arrived
    // Whether the kernel reports ECONNRESET or EPIPE, the code is econnreset. A SIGPIPE left at
    // its default would end the test process here.
    const int result = platform::send_bytes(server, "x", 1);
    ASSERT_EQ(result, platform::socket_error);
    EXPECT_EQ(platform::wsa_get_last_error(), static_cast<std::int32_t>(wsa::econnreset));
}

// The client never reads: once both buffers are full the server's send can
// make no progress, and the time-out turns the wait into a failure. A send
// that still hangs is freed by a shutdown after the test's bound.
TEST_F(ConnectedPair, ASendThatMakesNoProgressForTheSendTimeOutFails) {
    ASSERT_EQ(platform::set_send_timeout(server, 200), 0);
    std::uint32_t kept = 0;
    ASSERT_EQ(platform::get_send_timeout(server, &kept), 0);
    EXPECT_EQ(kept, 200u);

    auto filling = std::async(std::launch::async, [&] {
        const std::vector<char> chunk(64 * 1024, 'x');
        for (;;) {
            // Sends succeed until the buffers are full, and only a failing one ends the loop. The
            // code is read on this thread because the last error is kept per thread.
            if (platform::send_bytes(server, chunk.data(), static_cast<int>(chunk.size())) == platform::socket_error) {
                return platform::wsa_get_last_error();
            }
        }
    });
    if (filling.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        platform::shutdown_socket(server);
        ADD_FAILURE() << "the send waited without limit";
    }
    // Linux reports an expired send time-out as EAGAIN, the same number as EWOULDBLOCK, hence this
    // code and not etimedout.
    EXPECT_EQ(filling.get(), static_cast<std::int32_t>(wsa::ewouldblock));

    ASSERT_EQ(platform::set_send_timeout(server, 0), 0);
    ASSERT_EQ(platform::get_send_timeout(server, &kept), 0);
    EXPECT_EQ(kept, 0u);
}

TEST_F(ConnectedPair, BusyAddressAndRefusedConnection) {
    const platform::socket_handle second = platform::open_socket();
    // The fixture's listener still holds this address and port, so a second bind must fail.
    EXPECT_EQ(platform::bind_socket(second, bound), platform::socket_error);
    EXPECT_EQ(platform::wsa_get_last_error(), static_cast<std::int32_t>(wsa::eaddrinuse));
    platform::close_socket(second);

    // With the listener gone nobody accepts on the port, though the connected pair lives on, and
    // loopback refuses the next connection.
    platform::close_socket(listener);
    listener = platform::invalid_socket;
    const platform::socket_handle late = platform::open_socket();
    EXPECT_EQ(platform::connect_socket(late, bound), platform::socket_error);
    EXPECT_EQ(platform::wsa_get_last_error(), static_cast<std::int32_t>(wsa::econnrefused));
    platform::close_socket(late);
}

// With no descriptor left, an accept waits for a connection before it fails
// for want of one; the spare descriptor then takes that connection and
// closes it, so that its peer sees the close, and is held again. With
// nothing queued the spare refuses nothing, at once.
TEST_F(ConnectedPair, TheSpareDescriptorRefusesAConnectionThatWaitsWhileNoneIsLeft) {
#if defined(KV_SANITIZE)
    // The undefined-behaviour checker probes memory through a pipe the first
    // time it meets a type: with no descriptor left it fails.
    GTEST_SKIP() << "the sanitizer's own checks need the descriptors this test takes away";
#endif
    // Opened before the shortage begins, since no socket could be made during it; connecting it
    // later needs no new descriptor.
    const platform::socket_handle waiting = platform::open_socket();
    platform::spare_descriptor spare;
    ASSERT_TRUE(spare.held());
    sockaddr_in peer{};
    // SetUp accepted the only connection, so the queue is empty here.
    EXPECT_FALSE(spare.refuse_connection(listener, &peer));
    EXPECT_TRUE(spare.held());

    test_support::descriptor_shortage shortage;
    ASSERT_TRUE(shortage.in_force());
    auto accepting = std::async(std::launch::async, [this] {
        const platform::socket_handle accepted = platform::accept_socket(listener, nullptr);
        if (accepted != platform::invalid_socket) platform::close_socket(accepted);
        return accepted == platform::invalid_socket ? platform::wsa_get_last_error() : 0;
    });
    EXPECT_EQ(accepting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the accept failed with no connection queued";
    ASSERT_EQ(platform::connect_socket(waiting, bound), 0);
    EXPECT_EQ(accepting.get(), static_cast<std::int32_t>(wsa::emfile));

    // The failed accept left the connection in the queue, where the spare finds it. The peer's
    // address is filled in although the connection is turned away.
    ASSERT_TRUE(spare.refuse_connection(listener, &peer));
    EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_TRUE(spare.held());
    // The poll bounds the wait, so a connection left open fails the test instead of blocking the
    // receive.
    pollfd closed{waiting, POLLIN, 0};
    ASSERT_EQ(::poll(&closed, 1, 5000), 1);
    char byte = 0;
    EXPECT_EQ(platform::recv_bytes(waiting, &byte, 1), 0);
    platform::close_socket(waiting);
}

// The spare is no file that a bare container may lack (an empty /dev).
TEST(SpareDescriptor, IsHeldOnASystemWithoutDevNull) {
    if (!test_support::bare_devs_available()) GTEST_SKIP() << "no mount namespace of a test's own here";
    const test_support::bare_dev bare(test_support::dev_null_stand_in::nothing);
    // A child enters the bare /dev, so the test process keeps its own. An empty answer means
    // success; other texts name the step that failed.
    EXPECT_EQ(test_support::answer_from_child([&]() -> std::string {
                  if (!bare.enter()) return "no bare /dev";
                  platform::spare_descriptor spare;
                  return spare.held() ? "" : "no spare descriptor held";
              }),
              "");
}

TEST(SocketOptions, LingerOnOffKeepsTheTime) {
    const platform::socket_handle s = platform::open_socket();
    ASSERT_EQ(platform::set_linger(s, {1, 9}), 0);
    // Switching linger off and on must carry the stored time along: the 9 seconds set above are
    // still there after both changes.
    ASSERT_EQ(platform::set_linger_on(s, false), 0);
    platform::linger_value value{};
    ASSERT_EQ(platform::get_linger(s, &value), 0);
    EXPECT_EQ(value.on, 0);
    EXPECT_EQ(value.seconds, 9);
    ASSERT_EQ(platform::set_linger_on(s, true), 0);
    ASSERT_EQ(platform::get_linger(s, &value), 0);
    EXPECT_EQ(value.on, 1);
    EXPECT_EQ(value.seconds, 9);
    platform::close_socket(s);
}

TEST(SocketOptions, CallsOnSomethingThatIsNoSocketFail) {
    // Pipe ends are open descriptors but no sockets. The write end would take a plain write, so
    // the failing send shows that nothing falls back to one.
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    std::int32_t value = 0;
    EXPECT_EQ(platform::get_socket_option(pipe_ends[0], platform::socket_option::reuse_addr, &value),
              platform::socket_error);
    EXPECT_EQ(platform::wsa_get_last_error(), static_cast<std::int32_t>(wsa::enotsock));
    EXPECT_EQ(platform::send_bytes(pipe_ends[1], "x", 1), platform::socket_error);
    EXPECT_EQ(platform::wsa_get_last_error(), static_cast<std::int32_t>(wsa::enotsock));
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
}

TEST(HostLookups, DottedAddressesAndLocalhost) {
    EXPECT_EQ(platform::address_from_dotted("127.0.0.1"), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(platform::address_from_dotted("not.an.address"), INADDR_NONE);
    EXPECT_EQ(platform::address_from_dotted(nullptr), INADDR_NONE);
    // Addresses are held in network byte order: 0x0A000102 has the bytes 10, 0, 1 and 2.
    EXPECT_EQ(platform::dotted_from_address(htonl(0x0A000102)), "10.0.1.2");

    platform::host_entry entry;
    ASSERT_TRUE(platform::get_host_by_name("localhost", &entry));
    ASSERT_FALSE(entry.addresses.empty());
    EXPECT_EQ(entry.addresses.front(), htonl(INADDR_LOOPBACK));
}

}  // namespace
