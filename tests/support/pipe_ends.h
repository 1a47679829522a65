// Both ends of a pipe for tests that play, or refuse to play, the reader of
// someone's standard output: a pipe filled to the brim, one whose reader has
// gone, and what arrives. Each end is closed once; one thread uses it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace test_support {

struct pipe_ends {
    // Both ends close on exec; -1 each when no pipe could be made.
    pipe_ends();
    ~pipe_ends();
    pipe_ends(const pipe_ends&) = delete;
    pipe_ends& operator=(const pipe_ends&) = delete;

    void close_read_end();
    // A child started with the write end keeps a copy of its own.
    void close_write_end();
    // Fills the pipe to the brim, through a non-blocking moment that ends
    // before anyone else writes to it. The bytes written.
    std::size_t fill() const;
    // Everything the pipe holds now.
    std::string drain() const;
    // What arrives within `within`, until `until` (if not empty) has arrived.
    std::string read_for(std::chrono::milliseconds within, const std::string& until = "") const;

    int read_end = -1;
    int write_end = -1;
};

}  // namespace test_support
