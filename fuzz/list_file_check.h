// The list file target's body: arbitrary bytes loaded as a list file
// (list_file.h). A load that fails ends in a std::exception and leaves every
// list whole (its chain as long as its segment count, linked both ways, full
// but for the last segment; the owner words of its owner list null or the
// list itself); a load that succeeds gives a file whose save loads back and
// saves to the same bytes. Anything else is a broken_promise.
//
// Caller: none; each call has its own file object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace fuzz {

// The save of what the bytes loaded as; nothing when they did not load
// (either way the promises held).
std::optional<std::string> check_list_file(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
