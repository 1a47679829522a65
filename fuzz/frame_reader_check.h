// The frame reader target's body: arbitrary bytes arriving on a connection
// that the peer then closes, read frame by frame with receive_message until
// the connection ends. Every frame handed over must be the one a plain walk
// over the same bytes finds, in the same order, and the connection must end
// exactly where that walk stops: at the first frame out of bounds or the
// first frame cut short. Anything else is a broken_promise.
//
// Caller: one thread; the program linked with -Wl,--wrap=recv (the body cuts
// the receives short as its input says). Like the program, the socket layer
// writes "server.log" and "kelvarom_controller.data" in the current
// directory, and reports bad frames on standard output.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// False, without reading anything, for an input of fewer than 2 or more than
// 64 KiB bytes (the whole input must fit the connection's buffer).
bool check_frame_reader(const std::uint8_t* input, std::size_t input_size);

}  // namespace fuzz
