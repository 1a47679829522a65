// The whole program's side of its fixed port, for the tests and the soak
// that run the real program: a connection once it listens, and whether the
// port is still taken. The program binds the port without address reuse, so
// a connection that an earlier program closed first keeps it from binding
// until the connection's TIME_WAIT is over (a minute on Linux).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "tests/support/simulator_peer.h"

namespace test_support {

inline constexpr std::uint16_t program_port = 1230;

// A connection to 127.0.0.1:port, tried every 20 ms; null when the port did
// not listen within the time.
std::unique_ptr<simulator_peer> connect_when_listening(std::chrono::milliseconds within = std::chrono::seconds(10),
                                                       std::uint16_t port = program_port);

// Whether a TCP socket of this machine (of this network namespace) has
// `port` as its local port, in any state.
bool local_port_in_use(std::uint16_t port = program_port);

}  // namespace test_support
