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
                holding = true;
                if (stop->pressed() >= 2 || stop->past_bound()) return std::nullopt;
                return k_write_slice;
            });
            holding = false;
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

namespace {

// One byte as the robot's lines show it.
void append_printable(std::string& shown, unsigned char byte) {
    switch (byte) {
    case '\\': shown += "\\\\"; return;
    case '\a': shown += "\\a"; return;
    case '\b': shown += "\\b"; return;
    case '\t': shown += "\\t"; return;
    case '\n': shown += "\\n"; return;
    case '\v': shown += "\\v"; return;
    case '\f': shown += "\\f"; return;
    case '\r': shown += "\\r"; return;
    case 0x1B: shown += "\\e"; return;
    default: break;
    }
    if (byte >= 0x20 && byte < 0x7F) {
        shown += static_cast<char>(byte);
    } else {
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        shown += escaped;
    }
}

bool utf8_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::string printable(std::string_view text) {
    std::string shown;
    for (const char c : text) append_printable(shown, static_cast<unsigned char>(c));
    return shown;
}

std::string printable_head(std::string_view text) {
    std::string shown;
    // Where the shown text stood before each byte of a UTF-8 character
    // began, so that a cut takes the character back whole.
    std::size_t character_began = 0;
    bool in_character = false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!utf8_continuation(byte)) {
            character_began = shown.size();
            in_character = byte >= 0xC0;
        }
        const std::size_t before = shown.size();
        append_printable(shown, byte);
        if (shown.size() <= text_shown_most) continue;
        shown.resize(utf8_continuation(byte) && in_character ? character_began : before);
        return shown + "...";
    }
    return shown;
}

std::string seconds_text(std::chrono::milliseconds span) {
    char text[64];
    std::snprintf(text, sizeof text, "%g s", std::chrono::duration<double>(span).count());
    return text;
}

}  // namespace robot
