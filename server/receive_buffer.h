// The bytes a connection has delivered ahead of the frame being read, kept
// per connection so that a frame takes as few receive calls as possible.
// Used by the message framing only; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct receive_buffer {
    static constexpr std::size_t capacity = 4096;

    std::size_t available() const { return end - begin; }

    std::unique_ptr<std::uint8_t[]> data;  // allocated at the first receive
    std::size_t begin = 0;                 // first byte not yet handed over
    std::size_t end = 0;                   // one past the last byte received
    bool ended = false;                    // closed, reset or broken: nothing more is read
};
