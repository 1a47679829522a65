/*
 * Turns the signal handler's count into a time and one notice, both made when pressed() is polled,
 * not when the signal comes.
 */
#include "robot/interruption.h"

#include <utility>

#include "robot/output.h"

namespace robot {

int interruption::pressed() {
    const int n = count.load();
    if (n > 0 && !seen) {
        // Marked first: the notice's own write asks again.
        seen = std::chrono::steady_clock::now();
        const std::string text = notice ? notice() : std::string();
        if (err != nullptr && !text.empty()) err->line(text);
    }
    // Read before the notice went out: a Ctrl-C during that write shows only at the next call.
    return n;
}

bool interruption::past_bound() const {
    // False until pressed() has set `seen`, however high the count.
    return seen && bound && std::chrono::steady_clock::now() - *seen >= *bound;
}

void interruption::tell_on(output& where, std::string text) {
    tell_on(where, [text = std::move(text)] { return text; });
}

void interruption::tell_on(output& where, std::function<std::string()> text) {
    err = &where;
    notice = std::move(text);
}

}  // namespace robot
