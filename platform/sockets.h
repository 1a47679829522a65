// TCP/IPv4 sockets and host lookups.
//
// Stands in for the WinSock calls of the server: start and stop, socket,
// options, bind, listen, accept, connect, send, recv, close, host names and
// dotted addresses. Every call that fails returns its failure value
// (socket_error, invalid_socket, false or null as stated) and leaves a WinSock
// error code (wsa:: below) as the calling thread's last error (errors.h),
// which wsa_get_last_error reads. A call that succeeds leaves the last error
// as it was unless stated. errno values become WinSock codes through one
// explicit table (wsa_code_from_errno); errno values it does not list become
// `err::errno_bit | errno`.
//
// The calls do not require wsa_startup: POSIX sockets need no start. Blocking
// calls are restarted after a signal interrupts them. Nothing here raises
// SIGPIPE. Callers pass handles they opened and have not closed.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using socket_handle = int;
inline constexpr socket_handle invalid_socket = -1;
inline constexpr int socket_error = -1;

namespace wsa {
inline constexpr std::uint32_t eintr = 10004;
inline constexpr std::uint32_t eacces = 10013;
inline constexpr std::uint32_t efault = 10014;
inline constexpr std::uint32_t einval = 10022;
inline constexpr std::uint32_t emfile = 10024;
inline constexpr std::uint32_t ewouldblock = 10035;
inline constexpr std::uint32_t einprogress = 10036;
inline constexpr std::uint32_t ealready = 10037;
inline constexpr std::uint32_t enotsock = 10038;
inline constexpr std::uint32_t edestaddrreq = 10039;
inline constexpr std::uint32_t emsgsize = 10040;
inline constexpr std::uint32_t eprototype = 10041;
inline constexpr std::uint32_t enoprotoopt = 10042;
inline constexpr std::uint32_t eprotonosupport = 10043;
inline constexpr std::uint32_t esocktnosupport = 10044;
inline constexpr std::uint32_t eopnotsupp = 10045;
inline constexpr std::uint32_t epfnosupport = 10046;
inline constexpr std::uint32_t eafnosupport = 10047;
inline constexpr std::uint32_t eaddrinuse = 10048;
inline constexpr std::uint32_t eaddrnotavail = 10049;
inline constexpr std::uint32_t enetdown = 10050;
inline constexpr std::uint32_t enetunreach = 10051;
inline constexpr std::uint32_t enetreset = 10052;
inline constexpr std::uint32_t econnaborted = 10053;
inline constexpr std::uint32_t econnreset = 10054;
inline constexpr std::uint32_t enobufs = 10055;
inline constexpr std::uint32_t eisconn = 10056;
inline constexpr std::uint32_t enotconn = 10057;
inline constexpr std::uint32_t eshutdown = 10058;
inline constexpr std::uint32_t etimedout = 10060;
inline constexpr std::uint32_t econnrefused = 10061;
inline constexpr std::uint32_t eloop = 10062;
inline constexpr std::uint32_t enametoolong = 10063;
inline constexpr std::uint32_t ehostdown = 10064;
inline constexpr std::uint32_t ehostunreach = 10065;
inline constexpr std::uint32_t vernotsupported = 10092;
inline constexpr std::uint32_t notinitialised = 10093;
inline constexpr std::uint32_t host_not_found = 11001;
inline constexpr std::uint32_t try_again = 11002;
inline constexpr std::uint32_t no_recovery = 11003;
inline constexpr std::uint32_t no_data = 11004;
}  // namespace wsa

// The WinSock code for an errno value (0 stays 0); `err::errno_bit | e` for
// values without one. ECONNRESET and EPIPE are both 10054.
std::uint32_t wsa_code_from_errno(int e) noexcept;

// The calling thread's last error (errors.h), as WSAGetLastError gives it.
std::int32_t wsa_get_last_error() noexcept;

// Counts a start of the socket layer for the process. `version` is WinSock's
// version word (low byte major, high byte minor). Returns 0, or
// wsa::vernotsupported for versions below 1.1 (then nothing is counted).
// Like WSAStartup it returns its code rather than setting the last error.
int wsa_startup(std::uint16_t version);

// Counts a stop. Returns 0, or socket_error with wsa::notinitialised when
// stops would outnumber starts. Closes nothing.
int wsa_cleanup();

// A new IPv4 stream socket, or invalid_socket.
socket_handle open_socket();

// Closes the socket; 0 or socket_error (wsa::enotsock for a bad handle).
int close_socket(socket_handle s);

// Ends both directions of a connection without closing the handle: a thread
// blocked in recv on it returns 0, and sends fail. 0 or socket_error.
int shutdown_socket(socket_handle s);

// SOL_SOCKET options that take and give one 4-byte integer.
enum class socket_option { debug, reuse_addr, keep_alive, send_buffer, receive_buffer };

// 0 or socket_error. Buffer sizes read back as the system keeps them (Linux
// doubles what was set).
int set_socket_option(socket_handle s, socket_option option, std::int32_t value);
int get_socket_option(socket_handle s, socket_option option, std::int32_t* value);

// WinSock's linger record: the on/off word, then the time in seconds.
struct linger_value {
    std::uint16_t on;
    std::uint16_t seconds;
};

// SO_LINGER: set_linger sets both words; set_linger_on sets only the on/off
// word and keeps the time the socket has. get_linger gives on = 1 when
// lingering is on, 0 when off. 0 or socket_error.
int set_linger(socket_handle s, linger_value value);
int set_linger_on(socket_handle s, bool on);
int get_linger(socket_handle s, linger_value* value);

// TCP_NODELAY on a TCP socket. 0 or socket_error.
int set_tcp_no_delay(socket_handle s, bool on);

// SO_SNDTIMEO: a blocking send that can send nothing for `milliseconds`
// fails with wsa::ewouldblock; one that sent part of its bytes meanwhile
// returns that count. 0: sends wait without limit. 0 or socket_error.
int set_send_timeout(socket_handle s, std::uint32_t milliseconds);
int get_send_timeout(socket_handle s, std::uint32_t* milliseconds);

// ioctlsocket(FIONBIO): nonzero switches the socket to non-blocking mode,
// 0 back to blocking. 0 or socket_error.
int set_non_blocking(socket_handle s, std::uint32_t non_blocking);

// bind and listen; 0 or socket_error (wsa::eaddrinuse for an address that
// another socket is bound to). As on the original platform, connections of an
// earlier, closed socket that linger in TIME_WAIT do not keep a restarted
// server from binding its port: bind turns the socket's reuse option on.
int bind_socket(socket_handle s, const sockaddr_in& address);
int listen_socket(socket_handle s, int backlog);

// Waits for a connection; fills *peer (when not null) with its address.
// Returns the new socket or invalid_socket. A blocking socket fails for
// want of descriptors (wsa::emfile) only once a connection is queued.
socket_handle accept_socket(socket_handle s, sockaddr_in* peer);

// A descriptor held back for the moment when the process has none left, so
// that a connection waiting to be accepted can still be taken and closed at
// once: its peer sees the close instead of waiting in the queue until
// descriptors come free. Used by one thread at a time.
class spare_descriptor {
public:
    spare_descriptor() { reserve(); }
    ~spare_descriptor();
    spare_descriptor(const spare_descriptor&) = delete;
    spare_descriptor& operator=(const spare_descriptor&) = delete;

    // Holds a descriptor unless one is held; true when one is held.
    bool reserve();
    bool held() const { return fd >= 0; }
    // Lets go of the descriptor held, for whoever needs it next.
    void release();

    // With a descriptor held and a connection waiting on the listening
    // socket: lets go of the descriptor, accepts the connection and closes
    // it, then holds a descriptor again where one can be had. True when a
    // connection was closed so, with *peer its address. Never waits for a
    // connection to arrive.
    bool refuse_connection(socket_handle listening, sockaddr_in* peer);

private:
    int fd = -1;
};

// 0 or socket_error (wsa::econnrefused where nobody listens).
int connect_socket(socket_handle s, const sockaddr_in& address);

// Sends up to `length` bytes; returns the count sent (at least 1 when length
// is positive) or socket_error. A connection the peer closed or reset gives
// wsa::econnreset.
int send_bytes(socket_handle s, const void* data, int length);

// Sends the parts in order as one gather write; returns the count of bytes
// sent from their start, which may be short, or socket_error.
struct send_part {
    const void* data;
    std::size_t length;
};
int send_parts(socket_handle s, const send_part* parts, int count);

// Receives up to `length` bytes; returns the count, 0 when the peer has
// closed its side (the last error is then 0, whatever else happened), or
// socket_error (wsa::econnreset for a reset connection).
int recv_bytes(socket_handle s, void* buffer, int length);

// How the calling thread's last failed send or receive (send_bytes,
// send_parts, recv_bytes) found its connection gone, which WinSock's codes do
// not tell apart (a reset and a broken pipe are both wsa::econnreset); none
// when it failed otherwise, or none has failed.
enum class connection_loss { none, reset, aborted, broken_pipe };
connection_loss last_connection_loss() noexcept;
// The system's own words for that failure; empty when none has failed.
std::string last_transfer_failure_text();

// Waits at most `milliseconds` for the socket to have something for a
// receive: bytes, its peer's close, a failure, or its own shutdown. True
// when it has; false when the time passed (or the wait itself failed).
bool wait_readable(socket_handle s, std::uint32_t milliseconds);

// A host entry: the official name and the IPv4 addresses in network byte
// order, first address first.
struct host_entry {
    std::string name;
    std::vector<std::uint32_t> addresses;
};

// gethostname: the name into `buffer` (zero-terminated when it fits in
// `length` - 1 characters). 0 or socket_error.
int get_host_name(char* buffer, int length);

// Forward and reverse IPv4 lookups (files, then DNS, as the system is set
// up). True with *entry filled, or false with a wsa::host_not_found ..
// no_data code. Safe on several threads at once. They wait as long as the
// system's resolver does, minutes on a name server that does not answer:
// a caller that must not wait so long runs them aside (server/host_lookup.h).
bool get_host_by_name(const char* name, host_entry* entry);
bool get_host_by_addr(std::uint32_t address, host_entry* entry);

// inet_addr: the address in network byte order of a dotted text, or
// INADDR_NONE when the text is none (as for "255.255.255.255").
std::uint32_t address_from_dotted(const char* text);
// inet_ntoa: "a.b.c.d" of an address in network byte order.
std::string dotted_from_address(std::uint32_t address);

// Tests only: replaces the two host lookups; null restores the system's.
// Lookups already under way keep the function they called.
using host_lookup_by_name = bool (*)(const char* name, host_entry* entry);
using host_lookup_by_addr = bool (*)(std::uint32_t address, host_entry* entry);
void set_host_lookups(host_lookup_by_name by_name, host_lookup_by_addr by_addr);

}  // namespace platform
