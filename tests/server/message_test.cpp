/*
 * Checks how messages are framed on a connection, from both directions. The receive tests write
 * byte scripts from a peer and compare the result, the Message fields and the console output with
 * what is expected. The send tests read back what the peer got, or break the connection and check
 * how the failure shows. Both fixtures use the connection and the peer of ServerTest, so a test
 * that runs several cases tears these down between them. Many cases make one more call after the
 * first, because a connection that has ended must stay ended.
 */
#include "server/message.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "runtime/my_exception.h"
#include "server/winsock.h"
#include "tests/server/server_test_env.h"
#include "tests/support/eventually.h"

namespace {

using server_test::error_report;
using test_support::bytes;
using test_support::concat;
using test_support::frame_bytes;
using test_support::header_bytes;

constexpr std::uint32_t k_big_payload = 100000;
// The frame bounds and the acknowledgement's id as the simulator knows them.
constexpr std::uint32_t k_largest_header = 65536;
constexpr std::uint32_t k_largest_payload = 16777216;
constexpr std::uint32_t k_ack_id = 2;

// Neighbouring bytes differ by 7 modulo 256, so seed 3 gives 3, 10, 17 and so on. The values
// repeat only after 256 bytes, which makes lost, doubled or shifted bytes show in a comparison.
bytes pattern(std::size_t size, std::uint8_t seed) {
    bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(seed + i * 7);
    return data;
}

// What one receive_message hands over.
struct handed_over {
    std::int32_t result;
    std::uint32_t header_len;
    std::uint32_t cmd_id;
    std::uint32_t payload_len;
    bytes payload;
};

using receive_entry = std::int32_t (*)(myTcpSocket&, Message&);

handed_over receive(myTcpSocket& socket, receive_entry entry = receive_message) {
    Message msg;
    // The values 1, 2 and 3 are the ones k_untouched expects back, so a receive that fails after
    // writing part of a header into the Message is caught.
    msg.header_len = 1;  // marks a Message that was left untouched
    msg.cmd_id = 2;
    msg.payload_len = 3;
    // Braced initializers are evaluated from left to right, so the receive has run before the
    // fields of msg are read. With parentheses and a constructor call that order would not be
    // guaranteed.
    handed_over got{entry(socket, msg), msg.header_len, msg.cmd_id, msg.payload_len, {}};
    got.payload = msg.payload;
    return got;
}

const handed_over k_untouched{RECEIVE_PEER_CLOSED, 1, 2, 3, {}};
// This frame follows many scripts. It arrives intact only if the receive before it took exactly
// its own bytes, neither leaving some behind nor reading into the next frame.
const bytes k_trailer_frame = frame_bytes(7, {'o', 'k'});
const handed_over k_trailer{2, 12, 7, 2, {'o', 'k'}};

// With stays the connection remains open, so a receive that gives up there does so because of the
// bytes it read and not because of a close.
enum class peer_end { stays, closes, resets };

struct stream_case {
    const char* name;
    bytes script;
    peer_end end;
    handed_over first;
    std::string report;               // console output of the first receive
    std::optional<handed_over> then;  // the next receive: what is left on the connection
};

const std::string k_unknown = "unknown problems!";

// The bounds are tested on both sides: a header of 65536 bytes and a payload of 16777216 bytes are
// accepted, one byte more is refused. After a refused header the next receive also yields
// k_untouched, although a good trailer frame follows in most of those scripts. A header_len of
// 2^31 is reported as too small, not too large, unlike 65537.
std::vector<stream_case> stream_cases() {
    const bytes payload4 = {7, 0, 0, 0};
    // The announced header is 20 bytes long and 12 of them are the known fields, so these 8 have
    // to be skipped. If they were not, they would show up as 0xEE at the start of the payload.
    const bytes extra8(8, 0xEE);
    const bytes big = pattern(k_big_payload, 3);
    const bytes largest = pattern(k_largest_payload, 11);
    return {
        {"empty frame", concat({frame_bytes(5), k_trailer_frame}), peer_end::stays, {0, 12, 5, 0, {}}, "", k_trailer},
        {"frame with payload",
         concat({frame_bytes(15, payload4), k_trailer_frame}),
         peer_end::stays,
         {4, 12, 15, 4, payload4},
         "",
         k_trailer},
        {"header_len 20 drops 8 extra header bytes",
         concat({header_bytes(20, 15, 4), extra8, {'a', 'b', 'c', 'd'}, k_trailer_frame}),
         peer_end::stays,
         {4, 20, 15, 4, {'a', 'b', 'c', 'd'}},
         "",
         k_trailer},
        {"two acknowledgements before a frame",
         concat(
             {frame_bytes(k_ack_id), frame_bytes(k_ack_id, {1, 2, 3}), frame_bytes(15, payload4), k_trailer_frame}),
         peer_end::stays,
         {4, 12, 15, 4, payload4},
         "",
         k_trailer},
        {"payload larger than the read-ahead",
         concat({frame_bytes(9, big), k_trailer_frame}),
         peer_end::stays,
         {static_cast<std::int32_t>(k_big_payload), 12, 9, k_big_payload, big},
         "",
         k_trailer},
        {"largest header_len",
         concat({header_bytes(k_largest_header, 9, 0), bytes(k_largest_header - 12, 0x55), k_trailer_frame}),
         peer_end::stays,
         {0, k_largest_header, 9, 0, {}},
         "",
         k_trailer},
        {"largest payload_len",
         concat({frame_bytes(9, largest), k_trailer_frame}),
         peer_end::stays,
         {static_cast<std::int32_t>(k_largest_payload), 12, 9, k_largest_payload, largest},
         "",
         k_trailer},
        {"close before the first byte", {}, peer_end::closes, k_untouched, "", k_untouched},
        {"close inside the header", bytes{12, 0, 0, 0, 5, 0}, peer_end::closes, k_untouched, "", k_untouched},
        {"close inside the extra header bytes", concat({header_bytes(30, 5, 0), bytes(4, 0)}), peer_end::closes,
         k_untouched, "", k_untouched},
        {"close inside a payload", concat({header_bytes(12, 15, 10), bytes(5, 9)}), peer_end::closes, k_untouched, "",
         k_untouched},
        {"close after an acknowledgement", frame_bytes(k_ack_id), peer_end::closes, k_untouched, "", k_untouched},
        {"reset inside a payload", concat({header_bytes(12, 15, 10), bytes(5, 9)}), peer_end::resets, k_untouched, "",
         k_untouched},
        {"header_len 11", concat({header_bytes(11, 5, 0), k_trailer_frame}), peer_end::stays, k_untouched,
         error_report(0, "received header smaller than expected (less than 12 bytes):\n" + k_unknown), k_untouched},
        {"header_len 0 and nothing more", test_support::le32(0), peer_end::stays, k_untouched,
         error_report(0, "received header smaller than expected (less than 12 bytes):\n" + k_unknown), k_untouched},
        {"header_len over 64 KiB", concat({header_bytes(k_largest_header + 1, 5, 0), k_trailer_frame}), peer_end::stays,
         k_untouched, error_report(0, "received header larger than expected (more than 65536 bytes):\n" + k_unknown),
         k_untouched},
        {"header_len 2^31", concat({header_bytes(0x80000000u, 5, 0), k_trailer_frame}), peer_end::stays, k_untouched,
         error_report(0, "received header smaller than expected (less than 4 bytes):\n" + k_unknown), k_untouched},
        {"payload_len over 16 MiB", concat({header_bytes(12, 5, k_largest_payload + 1), k_trailer_frame}),
         peer_end::stays, k_untouched,
         error_report(0, "received payload larger than expected (more than 16777216 bytes):\n" + k_unknown),
         k_untouched},
        {"payload_len negative as a signed count", concat({header_bytes(12, 5, 0xFFFFFFFFu), k_trailer_frame}),
         peer_end::stays, k_untouched,
         error_report(0, "received payload larger than expected (more than 16777216 bytes):\n" + k_unknown),
         k_untouched},
    };
}

void expect_handed_over(const handed_over& got, const handed_over& expected, const std::string& where) {
    EXPECT_EQ(got.result, expected.result) << where;
    EXPECT_EQ(got.header_len, expected.header_len) << where;
    EXPECT_EQ(got.cmd_id, expected.cmd_id) << where;
    EXPECT_EQ(got.payload_len, expected.payload_len) << where;
    // Compared as a plain truth value, so a mismatch prints the payload's size and not up to 16
    // MiB of bytes.
    EXPECT_TRUE(got.payload == expected.payload) << where << ": payload of " << got.payload.size() << " bytes";
}

// Adds the playing of one scripted case to the server fixture. The entry point is a parameter, so
// the same table can be run through either receive function.
class ReceiveTest : public server_test::ServerTest {
protected:
    // Plays the case's script to a fresh connection read through entry.
    void play(const stream_case& c, receive_entry entry) {
        SCOPED_TRACE(c.name);
        // A failed connect is fatal only inside the helper; the macro makes play return too,
        // before it would use a missing connection.
        ASSERT_NO_FATAL_FAILURE(connect_over_loopback());
        // The script goes out on its own thread: it may be larger than what
        // the connection buffers.
        std::thread script([&] {
            EXPECT_TRUE(peer->send_raw(c.script));
            if (c.end == peer_end::closes) peer->close();
            if (c.end == peer_end::resets) peer->reset();
        });
        // The reports for faulty headers are expected with code 0 and the text for an unknown
        // problem. An error code left over from an earlier call must not find its way into them.
        platform::set_last_error(0);
        testing::internal::CaptureStdout();
        const handed_over first = receive(*connection, entry);
        const std::string console = testing::internal::GetCapturedStdout();
        // The thread uses the peer and the case by reference, so it has to end before TearDown and
        // before the case goes away.
        script.join();
        expect_handed_over(first, c.first, "first receive");
        EXPECT_EQ(console, c.report);
        // This runs after the capture has ended, so what the next receive prints is not checked
        // here.
        if (c.then) expect_handed_over(receive(*connection, entry), *c.then, "next receive");
        // Called by hand so that the next case of the same test starts from a new connection. The
        // framework calls it once more after the test, so it has to bear being run again.
        TearDown();
    }
};

TEST_F(ReceiveTest, ScriptedByteStreams) {
    for (const stream_case& c : stream_cases()) play(c, receive_message);
}

// The second entry point hands over what receive_message does: frames,
// acknowledgements, closes and faulty headers (the large scripts aside).
TEST_F(ReceiveTest, TheSecondEntryPointActsAsReceiveMessage) {
    for (const stream_case& c : stream_cases()) {
        // The limit goes by the bytes sent, not by those announced. The case with a header_len of
        // 65537 sends only 26 bytes, 12 of header and 14 of trailer frame, and so is played here
        // as well.
        if (c.script.size() < 4096) play(c, receive_next_message);
    }
}

// A payload's buffer grows with the bytes that arrive, not with the length a
// header announces: under a heap that refuses 1 MiB, a frame that announces
// 16 MiB costs what it sends, a whole frame below the ceiling arrives, and
// only bytes past the ceiling make the buffer fail, which ends that
// connection with a report and a line in "server.log".
TEST_F(ReceiveTest, APayloadBufferGrowsWithTheBytesThatArrive) {
    constexpr std::size_t ceiling = 1 << 20;
    // This is 921600 bytes, under the ceiling of 1048576, and must arrive whole. The last case
    // sends only 614400 bytes of its announced 16 MiB and is still refused, so a change to the way
    // the buffer grows can alter these outcomes.
    const bytes below = pattern(900 * 1024, 5);
    const std::string refused = "not enough memory to receive a payload of 16777216 bytes";
    struct Case {
        const char* name;
        bytes script;
        peer_end end;
        handed_over first;
        std::string report;
        std::string logged;
        std::optional<handed_over> then;
    };
    const Case cases[] = {
        {"16 MiB announced, 300 KiB sent, then closed",
         concat({header_bytes(12, 9, k_largest_payload), pattern(300 * 1024, 1)}), peer_end::closes, k_untouched, "",
         "", std::nullopt},
        {"900 KiB frame", concat({frame_bytes(9, below), k_trailer_frame}), peer_end::stays,
         {static_cast<std::int32_t>(below.size()), 12, 9, static_cast<std::uint32_t>(below.size()), below}, "", "",
         k_trailer},
        {"16 MiB announced, 600 KiB sent", concat({header_bytes(12, 9, k_largest_payload), pattern(600 * 1024, 2)}),
         peer_end::stays, k_untouched, error_report(8, refused + ":\n" + server_test::out_of_memory_text()),
         "==> a connection ends: " + refused, k_untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(connect_over_loopback());
        std::thread script([&] {
            EXPECT_TRUE(peer->send_raw(c.script));
            if (c.end == peer_end::closes) peer->close();
        });
        testing::internal::CaptureStdout();
        // Declared outside the block so that the result outlives the heap ceiling. The comparisons
        // and the test framework's own output then allocate without the limit.
        std::optional<handed_over> first;
        {
            const server_test::heap_ceiling heap(ceiling);
            first = receive(*connection);
            EXPECT_LE(server_test::heap_ceiling::largest_request(), ceiling);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.report);
        script.join();
        expect_handed_over(*first, c.first, "first receive");
        if (c.then) expect_handed_over(receive(*connection), *c.then, "next receive");
        if (!c.logged.empty()) {
            // The line end is part of the search, so the logged line must stop right after the
            // expected words.
            EXPECT_NE(server_log().find(c.logged + "\r\n"), std::string::npos) << server_log();
        }
        TearDown();
    }
}

TEST_F(ReceiveTest, AFailingReceiveIsReportedAndEndsTheConnection) {
    // A pipe is no socket: every receive on it fails with another code than a
    // lost connection.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[1]);
    initialize_winsock();
    // The socket object is built straight on the pipe's read end, and the test itself closes just
    // the write end.
    connection = std::make_unique<myTcpSocket>(ends[0]);
    testing::internal::CaptureStdout();
    expect_handed_over(receive(*connection), k_untouched, "failed receive");
    expect_handed_over(receive(*connection), k_untouched, "after the failure");
    // One report for two receives: the second finds the connection already ended and prints
    // nothing, or the captured text would hold more.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              error_report(10038, "error calling recv():\nThe descriptor is not a socket."));
}

TEST_F(ReceiveTest, FramesArrivingInPiecesAndBurstsAreHandedOverInOrder) {
    ASSERT_NO_FATAL_FAILURE(connect_over_loopback());
    bytes stream;
    std::vector<handed_over> expected;
    // Sizes and headers vary independently: frame 7 has 259 bytes of payload and a header of 16,
    // so 4 filler bytes to drop. Every fifth frame is preceded by an acknowledgement with the same
    // payload. The frames' ids start at 100, so an acknowledgement handed over by mistake shows by
    // its id 2.
    for (std::uint32_t i = 0; i < 60; ++i) {
        const bytes payload = pattern((i * 37) % 301, static_cast<std::uint8_t>(i));
        if (i % 5 == 0) stream = concat({stream, frame_bytes(k_ack_id, payload)});
        const std::uint32_t header_len = 12 + (i % 3) * 4;
        stream = concat({stream, header_bytes(header_len, 100 + i, static_cast<std::uint32_t>(payload.size())),
                         bytes(header_len - 12, 0xAB), payload});
        expected.push_back({static_cast<std::int32_t>(payload.size()), header_len, 100 + i,
                            static_cast<std::uint32_t>(payload.size()), payload});
    }
    // Pieces of 1 to 13 bytes, then the rest at once.
    std::thread script([&] {
        std::size_t at = 0;
        // The piece size runs from 1 to 13 and starts over, so cuts fall inside headers, filler
        // and payloads alike. The last piece may pass the middle of the stream, which is why the
        // rest is sent from at and not from the half.
        for (std::size_t piece = 1; at < stream.size() / 2; piece = piece % 13 + 1) {
            const std::size_t size = std::min(piece, stream.size() - at);
            peer->send_raw(bytes(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                 stream.begin() + static_cast<std::ptrdiff_t>(at + size)));
            at += size;
        }
        peer->send_raw(bytes(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.end()));
        // Without the close, the receive after the last frame would wait for more bytes instead of
        // reporting that the peer is gone.
        peer->close();
    });
    for (std::size_t i = 0; i < expected.size(); ++i) {
        expect_handed_over(receive(*connection), expected[i], "frame " + std::to_string(i));
    }
    expect_handed_over(receive(*connection), k_untouched, "after the last frame");
    script.join();
}

class SendTest : public server_test::ServerTest {};

// The same frame goes out from a Message, which owns its payload, and from
// the caller's bytes; the Message's header fields become those sent, whatever
// they held.
TEST_F(SendTest, FramesGoOutWholeWithHeaderLen12) {
    struct Case {
        std::uint32_t header_len_before;
        std::uint32_t payload_len_before;
        std::uint32_t cmd_id;
        bytes payload;
    };
    // The lengths set beforehand are deliberately wrong, such as 1000 for a payload of 3 bytes.
    // What goes out has to follow the payload's real size, and the return value is that size
    // without the 12 header bytes.
    const Case cases[] = {
        {0, 0, 5, {}},
        {99, 0, 25, {0}},
        {12, 1000, 22, {'h', 'i', 0}},
        {7, 3, 8, pattern(k_big_payload, 1)},
    };
    ASSERT_NO_FATAL_FAILURE(connect_over_socketpair());
    std::vector<test_support::frame> expected;
    for (const Case& c : cases) {
        const auto size = static_cast<std::uint32_t>(c.payload.size());
        Message msg;
        msg.header_len = c.header_len_before;
        msg.cmd_id = c.cmd_id;
        msg.payload_len = c.payload_len_before;
        msg.payload = c.payload;
        EXPECT_EQ(send_message(msg, *connection), static_cast<std::int32_t>(size));
        EXPECT_EQ(msg.header_len, 12u);
        EXPECT_EQ(msg.payload_len, size);
        EXPECT_EQ(send_message(c.cmd_id, c.payload, *connection), static_cast<std::int32_t>(size));
        expected.push_back({12, c.cmd_id, size, c.payload});
        // Both ways of sending produce the same frame, so each case adds it twice and the peer
        // must see eight frames.
        expected.push_back(expected.back());
    }
    ASSERT_TRUE(peer->wait_for_frames(expected.size()));
    EXPECT_EQ(peer->frames(), expected);
    // Counts the raw bytes, so nothing may go out besides the frames: four headers make 48 bytes,
    // the payloads 100004, and the two rounds together 200104.
    EXPECT_EQ(peer->raw().size(), 2 * (4 * 12 + 0 + 1 + 3 + k_big_payload));
}

// A send that finds the peer gone ends the connection as a failed receive
// does: what the peer had sent ahead is never handed over, nothing more is
// sent, and "server.log" says once why, in the program's words and the
// system's, while the console says nothing.
TEST_F(SendTest, ASendThatFindsThePeerGoneEndsTheConnectionSilentlyAndSaysWhyInTheLog) {
    struct Case {
        const char* name;
        peer_end end;  // resets: the peer's; stays: the connection's own sending side shut
        std::string logged;
    };
    const Case cases[] = {
        {"reset by the peer", peer_end::resets,
         "==> a connection ends: a send found it reset by the peer (" + std::string(std::strerror(ECONNRESET)) + ")"},
        {"broken pipe", peer_end::stays,
         "==> a connection ends: a send found it broken (" + std::string(std::strerror(EPIPE)) + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(connect_over_loopback());
        const bytes sent_ahead = concat({frame_bytes(5), frame_bytes(1, test_support::le32(7)), frame_bytes(5)});
        ASSERT_TRUE(peer->send_raw(sent_ahead));
        pollfd waiting{connection->getSocketId(), POLLIN, 0};
        // Without this wait the break could come before the frames, and the final receive would
        // prove nothing about bytes that were already there to be read.
        ASSERT_EQ(::poll(&waiting, 1, 5000), 1);  // the frames have arrived
        if (c.end == peer_end::resets) {
            peer->reset();
            // The reset has arrived once the socket shows the error.
            ASSERT_TRUE(test_support::eventually([&] {
                // A timeout of 0 makes this a mere look at the socket; eventually does the
                // repeating.
                pollfd reset{connection->getSocketId(), POLLIN, 0};
                return ::poll(&reset, 1, 0) == 1 && (reset.revents & POLLERR) != 0;
            }));
        } else {
            // Shutting down only the sending side leaves the frames readable and the peer open. If
            // the receive below yields nothing, it is because the failed send ended the
            // connection.
            ASSERT_EQ(::shutdown(connection->getSocketId(), SHUT_WR), 0);
        }
        testing::internal::CaptureStdout();
        // Two sends, because the second must give the same result without adding another line to
        // the log.
        std::int32_t sent[2];
        for (std::int32_t& result : sent) {
            Message msg;
            msg.cmd_id = 2;
            result = send_message(msg, *connection);
        }
        const handed_over after = receive(*connection);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        for (const std::int32_t result : sent) EXPECT_EQ(result, RECEIVE_PEER_CLOSED);
        EXPECT_TRUE(connection_has_ended(*connection));
        expect_handed_over(after, k_untouched, "a frame sent ahead");
        const std::string log = server_log();
        EXPECT_NE(log.find("\r\n" + c.logged + "\r\n"), std::string::npos) << log;
        // The first and the last match are at the same place, so the line is there exactly once.
        EXPECT_EQ(log.find("==> a connection ends"), log.rfind("==> a connection ends")) << log;
        TearDown();
        // The next case needs its fixture set up anew, and a log that does not still hold this
        // case's line, or the check for a single line would fail.
        SetUp();
    }
}

TEST_F(SendTest, AnyOtherSendFailureIsReportedAndThrown) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    initialize_winsock();
    // The write end of a pipe accepts bytes but is no socket, so send() fails with a code that
    // does not mean a lost peer. Such a failure must reach the caller as an exception, after the
    // same text has gone to the console.
    connection = std::make_unique<myTcpSocket>(ends[1]);
    Message msg;
    msg.cmd_id = 25;
    testing::internal::CaptureStdout();
    try {
        send_message(msg, *connection);
        // Reached only if the send returns, which would let the failure pass unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const myException& e) {
        EXPECT_EQ(e.code, 10038);
        EXPECT_EQ(e.message, report_text("error calling send():\nThe descriptor is not a socket."));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              error_report(10038, "error calling send():\nThe descriptor is not a socket."));
}

TEST_F(SendTest, ARequestGetsItsReplyPastAnAcknowledgement) {
    ASSERT_NO_FATAL_FAILURE(connect_over_socketpair());
    // The responder puts an acknowledgement ahead of the answer, both in one write. The single
    // receive below has to skip the first and return the frame that carries 42.
    peer->set_responder([](const test_support::frame& request, test_support::simulator_peer& simulator) {
        if (request.cmd_id == 16) {
            simulator.send_raw(concat({frame_bytes(k_ack_id), frame_bytes(1, test_support::le32(42))}));
        }
    });
    Message request;
    request.cmd_id = 16;
    // The request has no payload, so a successful send returns 0.
    ASSERT_EQ(send_message(request, *connection), 0);
    const handed_over reply = receive(*connection);
    expect_handed_over(reply, {4, 12, 1, 4, test_support::le32(42)}, "reply");
}

}  // namespace
