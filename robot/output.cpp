#include "robot/output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "robot/interruption.h"
#include "robot/ready_wait.h"
#include "robot/standard_descriptors.h"

namespace robot {
namespace {

// How often a write held by its reader looks for a second Ctrl-C.
constexpr std::chrono::milliseconds k_write_slice{100};

}  // namespace

output::output(int fd) : fd(fd), discarded(closed_at_start(fd)) {}

void output::heed(interruption& interrupts) {
    stop = &interrupts;
    const int flags = ::fcntl(fd, F_GETFL);
    read_only = flags >= 0 && (flags & O_ACCMODE) == O_RDONLY;
}

bool output::line(std::string_view text) {
    if (failed()) return false;
    if (discarded) return true;
    std::string whole(text);
    whole += '\n';
    std::size_t written = 0;
    while (written < whole.size()) {
        if (stop != nullptr && !read_only) {
            // Given up only while the reader holds it: once the Ctrl-Cs'
            // bound has passed, the summary still goes to an output that
            // takes it.
            bool first = true;
            const bool go_on = wait_ready(fd, POLLOUT, [&]() -> std::optional<std::chrono::milliseconds> {
                if (std::exchange(first, false)) return std::chrono::milliseconds{0};
                if (stop->pressed() >= 2 || stop->past_bound()) return std::nullopt;
                return k_write_slice;
            });
            if (!go_on) {
                why = stop->pressed() >= 2 ? std::string("given up after a second Ctrl-C")
                                           : "given up " + seconds_text(*stop->bound_after_first()) + " after Ctrl-C";
                return false;
            }
        }
        // A pipe with room for one chunk takes it whole without blocking; a
        // write that blocks all the same ends at a signal.
        const ssize_t n = ::write(fd, whole.data() + written, std::min<std::size_t>(whole.size() - written, PIPE_BUF));
        if (n < 0 && (errno == EINTR || (stop != nullptr && (errno == EAGAIN || errno == EWOULDBLOCK)))) continue;
        if (n <= 0) {
            why = n < 0 ? std::strerror(errno) : "nothing was written";
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

std::string printable(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '\\': shown += "\\\\"; continue;
        case '\a': shown += "\\a"; continue;
        case '\b': shown += "\\b"; continue;
        case '\t': shown += "\\t"; continue;
        case '\n': shown += "\\n"; continue;
        case '\v': shown += "\\v"; continue;
        case '\f': shown += "\\f"; continue;
        case '\r': shown += "\\r"; continue;
        case 0x1B: shown += "\\e"; continue;
        default: break;
        }
        if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        }
    }
    return shown;
}

std::string printable_head(std::string_view text) {
    if (text.size() <= text_shown_most) return printable(text);
    return printable(text.substr(0, text_shown_most)) + "...";
}

std::string seconds_text(std::chrono::milliseconds span) {
    char text[64];
    std::snprintf(text, sizeof text, "%g s", std::chrono::duration<double>(span).count());
    return text;
}

}  // namespace robot
