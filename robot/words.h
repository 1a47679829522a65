// The command line of kelvarom_robot: where the program listens and the
// words that say what the robot does, in order.
//
//   kelvarom_robot [--host HOST] [--port PORT] [WORD ...]
//
// Pure functions; no lock. The errors quote the words escaped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace robot {

// The buttons in the order of button_names.
enum class button : int { exit, load, save, predict, learn };

// The operator's commands that steer: force a turn on the next working
// step.
inline constexpr std::uint32_t force_left_command = 7;
inline constexpr std::uint32_t force_straight_command = 8;
inline constexpr std::uint32_t force_right_command = 9;
// The program stores commands 0 to 10 and ignores any other.
inline constexpr std::uint32_t last_operator_command = 10;
inline constexpr std::uint32_t most_steps = 1000000000;

struct action {
    enum class kind { steps, press, command, end };

    kind what = kind::steps;
    std::uint32_t number = 0;          // steps: how many; command: its code
    robot::button which = button::exit;  // press
    std::string word;                  // as written: "left", "command", "save", "300"

    bool operator==(const action&) const = default;
};

struct plan {
    std::string host = "127.0.0.1";
    std::uint16_t port = 1230;
    std::vector<action> actions;
    bool help = false;  // --help: the usage, nothing else

    bool operator==(const plan&) const = default;
};

struct parsed_words {
    plan result;
    std::string error;  // empty when the words are good
};

// The arguments after the program's name.
parsed_words parse_words(const std::vector<std::string>& arguments);

// The usage, several lines, each ending in a newline.
const char* usage_text();

// A button's word ("save").
const char* button_word(button which);

}  // namespace robot
