// The network file target's body: arbitrary bytes loaded as a network file.
// A load that fails leaves four fresh roots (present, empty, no classifier);
// a load that succeeds gives a network whose save loads back and saves to
// the same bytes. Anything else is a broken_promise.
//
// Caller: one thread; the body keeps one network for the process (the lists
// are class-wide), so no other network may exist beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace fuzz {

// The save of what the bytes loaded as; nothing when they did not load
// (either way the promises held).
std::optional<std::string> check_network_file(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
