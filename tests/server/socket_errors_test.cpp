/*
 * Checks the functions that turn the last socket error into text, row by row from one table. A row
 * names a function, a code and the text expected; the test makes the code the platform's last
 * error, calls the function and compares the code and the message it hands back. Each row sets the
 * last error anew, so none depends on the one before. A code can stand in several tables because
 * its text depends on the call that failed: 10022 is a bad level for getsockopt but an already
 * bound socket for bind.
 */
#include "server/socket_errors.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/errors.h"

namespace {

using describe_function = void (*)(std::int32_t&, std::string&);

// Rows fill this by position. The first and last fields have the same type, so swapping them here
// would still compile and mix up labels and texts.
struct Case {
    // A label for failure messages only: it does not choose the function, so it must be kept in
    // step with the next field by hand.
    const char* table;
    describe_function describe;
    std::int32_t code;
    // Compared whole, without the prefix the test adds, so a trailing blank (bind, 10022) or line
    // break (send, 10035) counts.
    const char* text;
};

// A few rows of every table, the multi-line ones among them, and the fallback
// for codes a table does not list (the code itself is still handed over).
const Case k_cases[] = {
    {"socket", describe_socket_error, 10024, "No more socket descriptors are available."},
    {"socket", describe_socket_error, 10050, "The network subsystem or the associated service provider has failed."},
    {"socket", describe_socket_error, 10048, "unknown problems!"},
    {"setsockopt", describe_setsockopt_error, 10042,
     "The option is unknown or unsupported for the specified provider or socket (see SO_GROUP_PRIORITY "
     "limitations)."},
    {"setsockopt", describe_setsockopt_error, 10057, "Connection has been reset when SO_KEEPALIVE is set."},
    {"setsockopt", describe_setsockopt_error, 10013, "unknown problem!"},
    {"getsockopt", describe_getsockopt_error, 10022, "The level parameter is unknown or invalid."},
    {"getsockopt", describe_getsockopt_error, 10038, "The descriptor is not a socket."},
    {"getsockopt", describe_getsockopt_error, 10057, "unknown problems!"},
    {"bind", describe_bind_error, 10048,
     "A process on the machine is already bound to the same\nfully-qualified address and the socket has not been "
     "marked\nto allow address re-use with SO_REUSEADDR. For example,\nIP address and port are bound in the af_inet "
     "case"},
    {"bind", describe_bind_error, 10022, "The socket is already bound to an address. "},
    {"bind", describe_bind_error, 0, "unknown problems!"},
    {"listen", describe_listen_error, 10048,
     "The socket's local address is already in use and the socket was\nnot marked to allow address reuse with "
     "SO_REUSEADDR. This error\nusually occurs during execution of the bind function, but could\nbe delayed until "
     "this function if the bind was to a partially\nwild-card address (involving ADDR_ANY) and if a specific "
     "address\nneeds to be \"committed\" at the time of this function."},
    {"listen", describe_listen_error, 10045,
     "The referenced socket is not of a type that supports the listen operation."},
    {"listen", describe_listen_error, 10054, "unknown problems!"},
    {"accept", describe_accept_error, 10022, "The listen function was not invoked prior to accept."},
    {"accept", describe_accept_error, 10035,
     "The socket is marked as nonblocking and no connections are present to be accepted."},
    {"accept", describe_accept_error, 10061, "unknown problems!"},
    {"send", describe_send_error, 10054,
     "The virtual circuit was reset by the remote side executing a \"hard\" \nor \"abortive\" close. For UPD "
     "sockets, the remote host was unable to\ndeliver a previously sent UDP datagram and responded with a\n\"Port "
     "Unreachable\" ICMP packet. The application should close\nthe socket as it is no longer usable."},
    {"send", describe_send_error, 10035,
     "The socket is marked as nonblocking and the requested operation would block.\n"},
    {"send", describe_send_error, 10053,
     "The virtual circuit was terminated due to a time-out or \nother failure. The application should close the "
     "socket as it is no longer usable."},
    {"send", describe_send_error, 99999, "unknown problems!"},
    {"recv", describe_recv_error, 10054,
     "The virtual circuit was reset by the remote side executing a\n\"hard\" or \"abortive\" close. The application "
     "should close\nthe socket as it is no longer usable. On a UDP datagram socket\nthis error would indicate that a "
     "previous send operation\nresulted in an ICMP \"Port Unreachable\" message."},
    {"recv", describe_recv_error, 10060,
     "The connection has been dropped because of a network\nfailure or because the peer system failed to respond."},
    {"recv", describe_recv_error, 0, "unknown problems!"},
    {"recv", describe_recv_error, 10061, "unknown problems!"},
};

// Socket with 10048, for example, is not in its table: the code must still come back as 10048 and
// the message as "prefix: unknown problems!". The setsockopt fallback has its own wording,
// "unknown problem!".
TEST(SocketErrorTexts, TablesGiveTheTextOfTheLastErrorAndAppendIt) {
    for (const Case& c : k_cases) {
        platform::set_last_error(static_cast<std::uint32_t>(c.code));
        // No row uses -1, so a function that left the code unset would fail.
        std::int32_t code = -1;
        // A start that is not empty tells appending from overwriting.
        std::string message = "prefix: ";
        c.describe(code, message);
        EXPECT_EQ(code, c.code) << c.table;
        // The code is printed too, since a table has several rows.
        EXPECT_EQ(message, std::string("prefix: ") + c.text) << c.table << " " << c.code;
    }
}

}  // namespace
