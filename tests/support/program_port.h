// The whole program's side of its fixed port, for the tests and the soak
// that run the real program: a connection once it listens, and whether some
// program listens on the port already. Old connections in TIME_WAIT do not
// matter: the program binds with address reuse.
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

// Whether a TCP socket of this machine (of this network namespace) listens
// on `port`.
bool port_listened_on(std::uint16_t port = program_port);

}  // namespace test_support
