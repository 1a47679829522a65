// The whole program's side of its fixed port, for the tests and the soak
// that run the real program: a connection once it listens, whether some
// program listens on the port already, and who. Old connections in
// TIME_WAIT do not matter: the program binds with address reuse. And the
// port of a server under test that bound one of the system's choosing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <sys/types.h>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/simulator_peer.h"

namespace test_support {

inline constexpr std::uint16_t program_port = 1230;

// A connection to 127.0.0.1:port, tried every 20 ms; null when the port did
// not listen within the time. The default is a bound for a program that
// never listens, not a measure of its start, which a busy machine can hold
// up for many seconds.
std::unique_ptr<simulator_peer> connect_when_listening(std::chrono::milliseconds within = std::chrono::seconds(60),
                                                       std::uint16_t port = program_port);

// A connection to `program` once it listens on the program's port (within
// 60 s); null when it never does, with the program killed and `why` saying
// what it wrote.
std::unique_ptr<simulator_peer> connect_to_program(child_process& program, std::string& why);

// Whether a TCP socket of this machine (of this network namespace) listens
// on `port`.
bool port_listened_on(std::uint16_t port = program_port);

// The port on which a TCP socket of `process` (this one, say) listens, once
// one does, waited for up to `within`; 0 when none does by then. The process
// listens on one port (of several, any one is given). A server
// under test binds port 0 and is found here: a port that the test picked
// and freed for it could be taken by another test's socket before it binds.
std::uint16_t port_listened_on_by(pid_t process, std::chrono::milliseconds within = std::chrono::seconds(5));

// The established connections to `port` that a server has accepted (a
// connection waiting in the listening socket's queue is no process's yet).
std::size_t connections_accepted_on(std::uint16_t port);

// The processes whose sockets listen on `port`, e.g. "pid 4242
// (/usr/bin/nc -l 1230)", joined by ", "; "another process" when a socket
// listens but its owner cannot be seen (another user's, say); empty when
// nothing listens.
std::string port_holders(std::uint16_t port = program_port);

// Success once nothing listens on `port` (an earlier program may still be on
// its way out: it is given `within`); otherwise a failure that names the
// port and what holds it. Every test that starts the program asserts it
// first, so that a stranger on the port is never taken for the program.
testing::AssertionResult program_port_free(std::chrono::milliseconds within = std::chrono::seconds(20),
                                           std::uint16_t port = program_port);

}  // namespace test_support
