/*
 * Turns the calling thread's last WinSock error into a number and an English sentence. Each public
 * function pairs the table of one socket call with that call's fallback text and hands both to one
 * shared search, which fetches the error itself. The caller therefore passes no error in, and has
 * to ask on the thread whose call failed, before another socket call there replaces the error. The
 * tables are constant and nothing else is shared, so threads can use these functions at the same
 * time without a lock, each with its own output variables.
 */
#include "server/socket_errors.h"

#include <span>

#include "platform/sockets.h"

namespace {

namespace wsa = platform::wsa;

// One row of a table. The text points at a string literal, which lives as long as the process, so
// nothing is copied or freed. It must not be null, because it is appended to a std::string as it
// stands.
struct code_text {
    std::uint32_t code;
    const char* text;
};

// Rows can stand in any order as long as a code appears once per table: the search stops at the
// first match, so a second row for the same code would never be reached.
constexpr code_text k_socket_texts[] = {
    {wsa::notinitialised, "A successful WSAStartup must occur before using this function."},
    {wsa::enetdown, "The network subsystem or the associated service provider has failed."},
    {wsa::eafnosupport, "The specified address family is not supported."},
    {wsa::einprogress,
     "A blocking Windows Sockets 1.1 call is in progress, or the service provider is still processing a "
     "callback function."},
    {wsa::emfile, "No more socket descriptors are available."},
    {wsa::enobufs, "No buffer space is available. The socket cannot be created."},
    {wsa::eprotonosupport, "The specified protocol is not supported."},
    {wsa::eprototype, "The specified protocol is the wrong type for this socket."},
    {wsa::esocktnosupport, "The specified socket type is not supported in this address family."},
};
// Used for a code the table above has no row for. Each table has its own fallback beside it, so
// one call's wording can change without touching the others.
constexpr const char* k_socket_unknown = "unknown problems!";

// The same code can mean different things for different calls, which is why the tables are not
// merged. Here enetreset speaks of a timeout with SO_KEEPALIVE set, while the send and receive
// tables describe a connection broken during the operation.
constexpr code_text k_setsockopt_texts[] = {
    {wsa::notinitialised, "A successful WSAStartup must occur before using this function."},
    {wsa::enetdown, "The network subsystem has failed."},
    {wsa::efault, "optval is not in a valid part of the process address space or optlen parameter is too small."},
    {wsa::einprogress,
     "A blocking Windows Sockets 1.1 call is in progress, or the service provider is still processing a "
     "callback function."},
    {wsa::einval, "level is not valid, or the information in optval is not valid."},
    {wsa::enetreset, "Connection has timed out when SO_KEEPALIVE is set."},
    {wsa::enoprotoopt,
     "The option is unknown or unsupported for the specified provider or socket (see SO_GROUP_PRIORITY "
     "limitations)."},
    {wsa::enotconn, "Connection has been reset when SO_KEEPALIVE is set."},
    {wsa::enotsock, "The descriptor is not a socket."},
};
// Singular "problem", unlike the other seven fallbacks: replacing them all by one shared constant
// would change this message.
constexpr const char* k_setsockopt_unknown = "unknown problem!";

// Shorter than the setsockopt table: enetreset and enotconn have no row here, so either of them
// gives the fallback text.
constexpr code_text k_getsockopt_texts[] = {
    {wsa::notinitialised, "A successful WSAStartup must occur before using this function."},
    {wsa::enetdown, "The network subsystem has failed."},
    {wsa::efault,
     "One of the optval or the optlen parameters is not a valid part of the user address space, or the "
     "optlen parameter is too small."},
    {wsa::einprogress,
     "A blocking Windows Sockets 1.1 call is in progress, or the service provider is still processing a "
     "callback function."},
    {wsa::einval, "The level parameter is unknown or invalid."},
    {wsa::enoprotoopt, "The option is unknown or unsupported by the indicated protocol family."},
    {wsa::enotsock, "The descriptor is not a socket."},
};
constexpr const char* k_getsockopt_unknown = "unknown problems!";

// Several texts from here on contain line breaks, so a message built from them can span more than
// one line. The einval text also ends in a blank, which stays in the message.
constexpr code_text k_bind_texts[] = {
    {wsa::notinitialised, "A successful WSAStartup must occur before using this function."},
    {wsa::enetdown, "The network subsystem has failed."},
    {wsa::eaddrinuse,
     "A process on the machine is already bound to the same\n"
     "fully-qualified address and the socket has not been marked\n"
     "to allow address re-use with SO_REUSEADDR. For example,\n"
     "IP address and port are bound in the af_inet case"},
    {wsa::eaddrnotavail, "The specified address is not a valid address for this machine."},
    {wsa::efault,
     "The name or the namelen parameter is not a valid part of\n"
     "the user address space, the namelen parameter is too small,\n"
     "the name parameter contains incorrect address format for the\n"
     "associated address family, or the first two bytes of the memory\n"
     "block specified by name does not match the address family\n"
     "associated with the socket descriptor s."},
    {wsa::einprogress,
     "A blocking Windows Sockets 1.1 call is in progress, or the\n"
     "service provider is still processing a callback function."},
    {wsa::einval, "The socket is already bound to an address. "},
    {wsa::enobufs, "Not enough buffers available, too many connections."},
    {wsa::enotsock, "The descriptor is not a socket."},
};
constexpr const char* k_bind_unknown = "unknown problems!";

// For listen, einval says that the socket has not been bound, whereas in the bind table it says
// that the socket is already bound. Passing the wrong table would thus report the opposite cause.
constexpr code_text k_listen_texts[] = {
    {wsa::notinitialised, "A successful WSAStartup must occur before using this function."},
    {wsa::enetdown, "The network subsystem has failed."},
    {wsa::eaddrinuse,
     "The socket's local address is already in use and the socket was\n"
     "not marked to allow address reuse with SO_REUSEADDR. This error\n"
     "usually occurs during execution of the bind function, but could\n"
     "be delayed until this function if the bind was to a partially\n"
     "wild-card address (involving ADDR_ANY) and if a specific address\n"
     "needs to be \"committed\" at the time of this function."},
    {wsa::einprogress,
     "A blocking Windows Sockets 1.1 call is in progress, or the service\n"
     "provider is still processing a callback function."},
    {wsa::einval, "The socket has not been bound with bind."},
    {wsa::eisconn, "The socket is already connected."},
    {wsa::emfile, "No more socket descriptors are available."},
    {wsa::enobufs, "No buffer space is available."},
    {wsa::enotsock, "The descriptor is not a socket."},
    {wsa::eopnotsupp, "The referenced socket is not of a type that supports the listen operation."},
};
constexpr const char* k_listen_unknown = "unknown problems!";

// The ewouldblock row describes a nonblocking socket with no connection waiting, which is a state
// rather than a broken socket. Codes for a lost connection, such as econnreset, have no row here
// and give the fallback.
constexpr code_text k_accept_texts[] = {
    {wsa::notinitialised, "A successful WSAStartup must occur before using this function."},
    {wsa::enetdown, "The network subsystem has failed."},
    {wsa::efault, "The addrlen parameter is too small or addr is not a valid part of the user address space."},
    {wsa::eintr, "A blocking Windows Sockets 1.1 call was canceled through WSACancelBlockingCall."},
    {wsa::einprogress,
     "A blocking Windows Sockets 1.1 call is in progress, or the\n"
     "service provider is still processing a callback function."},
    {wsa::einval, "The listen function was not invoked prior to accept."},
    {wsa::emfile, "The queue is nonempty upon entry to accept and there are no descriptors available."},
    {wsa::enobufs, "No buffer space is available."},
    {wsa::enotsock, "The descriptor is not a socket."},
    {wsa::eopnotsupp, "The referenced socket is not a type that supports connection-oriented service."},
    {wsa::ewouldblock, "The socket is marked as nonblocking and no connections are present to be accepted."},
};
constexpr const char* k_accept_unknown = "unknown problems!";

// The ewouldblock text is the only one in these tables that ends with a line break, so whatever a
// caller appends after it starts on a new line.
constexpr code_text k_send_texts[] = {
    {wsa::notinitialised, "A successful WSAStartup must occur before using this function."},
    {wsa::enetdown, "The network subsystem has failed."},
    {wsa::eacces,
     "The requested address is a broadcast address,\n"
     "but the appropriate flag was not set. Call setsockopt\n"
     "with the SO_BROADCAST parameter to allow the use of the broadcast address."},
    {wsa::eintr, "A blocking Windows Sockets 1.1 call was canceled\nthrough WSACancelBlockingCall."},
    {wsa::einprogress,
     "A blocking Windows Sockets 1.1 call is in progress,\n"
     "or the service provider is still processing a callback function."},
    {wsa::efault, "The buf parameter is not completely contained in a\nvalid part of the user address space."},
    {wsa::enetreset,
     "The connection has been broken due to the keep-alive\n"
     "activity detecting a failure while the operation was in progress."},
    {wsa::enobufs, "No buffer space is available."},
    {wsa::enotconn, "The socket is not connected."},
    {wsa::enotsock, "The descriptor is not a socket."},
    {wsa::eopnotsupp,
     "MSG_OOB was specified, but the socket is not stream-style\n"
     "such as type SOCK_STREAM, out-of-band data is not supported\n"
     "in the communication domain associated with this socket,\n"
     "or the socket is unidirectional and supports only receive operations."},
    {wsa::eshutdown,
     "The socket has been shut down; it is not possible to send\n"
     "on a socket after shutdown has been invoked with how set\n"
     "to SD_SEND or SD_BOTH."},
    {wsa::ewouldblock, "The socket is marked as nonblocking and the requested operation would block.\n"},
    {wsa::emsgsize,
     "The socket is message oriented, and the message is larger\n"
     "than the maximum supported by the underlying transport."},
    {wsa::ehostunreach, "The remote host cannot be reached from this host at this time."},
    {wsa::einval,
     "The socket has not been bound with bind, or an unknown flag\n"
     "was specified, or MSG_OOB was specified for a socket with SO_OOBINLINE enabled."},
    {wsa::econnaborted,
     "The virtual circuit was terminated due to a time-out or \n"
     "other failure. The application should close the socket as it is no longer usable."},
    {wsa::econnreset,
     "The virtual circuit was reset by the remote side executing a \"hard\" \n"
     "or \"abortive\" close. For UPD sockets, the remote host was unable to\n"
     "deliver a previously sent UDP datagram and responded with a\n"
     "\"Port Unreachable\" ICMP packet. The application should close\n"
     "the socket as it is no longer usable."},
    {wsa::etimedout,
     "The connection has been dropped, because of a network failure\n"
     "or because the system on the other end went down without notice."},
};
constexpr const char* k_send_unknown = "unknown problems!";

// An orderly close by the peer has no row, since recv reports it by returning zero and not as an
// error. The emsgsize row differs from the one for send: there the message exceeds what the
// transport supports, here it was cut to fit the caller's buffer.
constexpr code_text k_recv_texts[] = {
    {wsa::notinitialised, "A successful WSAStartup must occur before using this function."},
    {wsa::enetdown, "The network subsystem has failed."},
    {wsa::efault, "The buf parameter is not completely contained in a valid part of the user address space."},
    {wsa::enotconn, "The socket is not connected."},
    {wsa::eintr, "The (blocking) call was canceled through WSACancelBlockingCall."},
    {wsa::einprogress,
     "A blocking Windows Sockets 1.1 call is in progress, or the\n"
     "service provider is still processing a callback function."},
    {wsa::enetreset,
     "The connection has been broken due to the keep-alive activity\n"
     "detecting a failure while the operation was in progress."},
    {wsa::enotsock, "The descriptor is not a socket."},
    {wsa::eopnotsupp,
     "MSG_OOB was specified, but the socket is not stream-style\n"
     "such as type SOCK_STREAM, out-of-band data is not supported\n"
     "in the communication domain associated with this socket, or\n"
     "the socket is unidirectional and supports only send operations."},
    {wsa::eshutdown,
     "The socket has been shut down; it is not possible to recv on a\n"
     "socket after shutdown has been invoked with how set to SD_RECEIVE or SD_BOTH."},
    {wsa::ewouldblock, "The socket is marked as nonblocking and the receive operation would block."},
    {wsa::emsgsize, "The message was too large to fit into the specified buffer and was truncated."},
    {wsa::einval,
     "The socket has not been bound with bind, or an unknown flag\n"
     "was specified, or MSG_OOB was specified for a socket with\n"
     "SO_OOBINLINE enabled or (for byte stream sockets only) len was zero or negative."},
    {wsa::econnaborted,
     "The virtual circuit was terminated due to a time-out or\n"
     "other failure. The application should close the socket as it is no longer usable."},
    {wsa::etimedout,
     "The connection has been dropped because of a network\n"
     "failure or because the peer system failed to respond."},
    {wsa::econnreset,
     "The virtual circuit was reset by the remote side executing a\n"
     "\"hard\" or \"abortive\" close. The application should close\n"
     "the socket as it is no longer usable. On a UDP datagram socket\n"
     "this error would indicate that a previous send operation\n"
     "resulted in an ICMP \"Port Unreachable\" message."},
};
// The same words as for send, so the text alone does not tell which call failed; the caller has to
// name it.
constexpr const char* k_recv_unknown = "unknown problems!";
// The span lets tables of different lengths share one loop. What `code` held before is
// overwritten, while `message` keeps its contents and grows by exactly one text, either a row's or
// the fallback.
void describe(std::span<const code_text> table, const char* unknown, std::int32_t& code, std::string& message) {
    // Fetched once, before the search, so that the number handed back and the text chosen belong
    // to the same error.
    code = platform::wsa_get_last_error();
    for (const code_text& entry : table) {
        // The rows hold unsigned codes and the caller receives a signed one; the cast makes both
        // sides signed and avoids a comparison of mixed signedness.
        if (static_cast<std::int32_t>(entry.code) == code) {
            // Appending lets the caller put its own words in front: with "bind: " in the message
            // and enotsock as the error, the result is "bind: The descriptor is not a socket."
            message += entry.text;
            return;
        }
    }
    // Reached only when no row matched, because a match returns from inside the loop. The number
    // is still in `code`, so the caller can report which error it was.
    message += unknown;
}

}  // namespace

// For a failed creation of a socket. The emfile error, for example, matches the fifth row and
// appends "No more socket descriptors are available."
void describe_socket_error(std::int32_t& code, std::string& message) {
    describe(k_socket_texts, k_socket_unknown, code, message);
}

// An enotconn error is explained here by a reset under SO_KEEPALIVE, not by a socket that was
// never connected.
void describe_setsockopt_error(std::int32_t& code, std::string& message) {
    describe(k_setsockopt_texts, k_setsockopt_unknown, code, message);
}

void describe_getsockopt_error(std::int32_t& code, std::string& message) {
    describe(k_getsockopt_texts, k_getsockopt_unknown, code, message);
}

// With eaddrinuse the appended text runs over four lines, so a caller that writes it to a log gets
// four lines for one error.
void describe_bind_error(std::int32_t& code, std::string& message) {
    describe(k_bind_texts, k_bind_unknown, code, message);
}

void describe_listen_error(std::int32_t& code, std::string& message) {
    describe(k_listen_texts, k_listen_unknown, code, message);
}

void describe_accept_error(std::int32_t& code, std::string& message) {
    describe(k_accept_texts, k_accept_unknown, code, message);
}

// After an ewouldblock error the message already ends its line; a caller that adds a line end of
// its own gets an empty line.
void describe_send_error(std::int32_t& code, std::string& message) {
    describe(k_send_texts, k_send_unknown, code, message);
}

// Meant for a receive that failed. After one that returned zero, the last error may stem from an
// earlier call.
void describe_recv_error(std::int32_t& code, std::string& message) {
    describe(k_recv_texts, k_recv_unknown, code, message);
}
