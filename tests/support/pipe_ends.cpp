/*
 * Owns the two descriptors of a pipe, with -1 marking an end that is not open, and moves bytes
 * through them for a test. Filling and draining switch their end to non-blocking mode for one call
 * and then put the old flags back; the timed read leaves the flags alone and waits in poll
 * instead.
 */
#include "tests/support/pipe_ends.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace test_support {

pipe_ends::pipe_ends() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
        read_end = fds[0];
        write_end = fds[1];
    }
}

pipe_ends::~pipe_ends() {
    close_read_end();
    close_write_end();
}

void pipe_ends::close_read_end() {
    if (read_end >= 0) ::close(read_end);
    // With -1 stored, a second call or the destructor does not close a number that the process may
    // have reused for another file.
    read_end = -1;
}

void pipe_ends::close_write_end() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
}

std::size_t pipe_ends::fill() const {
    const int flags = ::fcntl(write_end, F_GETFL);
    ::fcntl(write_end, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, '.');
    std::size_t filled = 0;
    for (;;) {
        const ssize_t n = ::write(write_end, block.data(), block.size());
        // On a Linux pipe of 65536 bytes, 16 blocks fit and the 17th write fails with EAGAIN.
        if (n <= 0) break;
        filled += static_cast<std::size_t>(n);
    }
    ::fcntl(write_end, F_SETFL, flags);
    return filled;
}

std::string pipe_ends::drain() const {
    const int flags = ::fcntl(read_end, F_GETFL);
    ::fcntl(read_end, F_SETFL, flags | O_NONBLOCK);
    std::string all;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(read_end, buffer, sizeof buffer);
        if (n <= 0) break;
        all.append(buffer, static_cast<std::size_t>(n));
    }
    ::fcntl(read_end, F_SETFL, flags);
    return all;
}

std::string pipe_ends::read_for(std::chrono::milliseconds within, const std::string& until) const {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + within;
    char buffer[4096];
    while (until.empty() || text.find(until) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Counted anew each round, so bytes that trickle in never extend the deadline.
        if (left.count() <= 0) break;
        pollfd in{read_end, POLLIN, 0};
        if (::poll(&in, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::read(read_end, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace test_support
