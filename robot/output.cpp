#include "robot/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace robot {

bool output::line(std::string_view text) {
    if (failed()) return false;
    std::string whole(text);
    whole += '\n';
    std::size_t written = 0;
    while (written < whole.size()) {
        const ssize_t n = ::write(fd, whole.data() + written, whole.size() - written);
        if (n < 0 && errno == EINTR) continue;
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

std::string seconds_text(std::chrono::milliseconds span) {
    char text[64];
    std::snprintf(text, sizeof text, "%g s", std::chrono::duration<double>(span).count());
    return text;
}

}  // namespace robot
