// What kelvarom_robot prints: lines written whole to a descriptor, each
// checked, so that a failed write (a full disk, a reader gone) is seen at
// the line that failed; and the program's bytes in a form that cannot act
// on a terminal. A write held by a reader that stopped reading (a paused
// pager) waits as long as the reader does, until the bound after a first
// Ctrl-C, or the second (interruption.h).
//
// A standard descriptor that was closed when the robot started
// (robot/standard_descriptors.h) is /dev/null to its output: every line
// goes nowhere, and none fails.
//
// An output is used by one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace robot {

class interruption;

class output {
public:
    explicit output(int fd);

    // From now on a write that cannot go on is given up at the second
    // Ctrl-C `stop` counts, or at the bound after the first; before, it
    // waits as the descriptor makes it.
    void heed(interruption& stop);

    // Writes `text` and a newline; false, keeping the system's reason, when
    // the write failed now or before: nothing more is written after a
    // failure.
    bool line(std::string_view text);
    bool failed() const { return !why.empty(); }
    // Whether a line waits now for a reader that stopped reading.
    bool held() const { return holding; }
    const std::string& failure() const { return why; }

private:
    int fd;
    bool discarded;
    interruption* stop = nullptr;
    // Open for reading only: the write fails, and poll would never say it
    // could go on.
    bool read_only = false;
    bool holding = false;
    std::string why;
};

// `text` with every byte outside printable ASCII, and the backslash, as a C
// escape: "\e]0;x\a" for ESC ] 0 ; x BEL, "\x9b" for a byte without a
// letter of its own.
std::string printable(std::string_view text);

// An argument as a line echoes it: escaped, and cut to at most 100 bytes as
// shown, then "...", where it is longer; the cut splits no escape and no
// UTF-8 character.
inline constexpr std::size_t text_shown_most = 100;
std::string printable_head(std::string_view text);

// A span as the robot's lines give it: "60 s", "0.5 s".
std::string seconds_text(std::chrono::milliseconds span);

}  // namespace robot
