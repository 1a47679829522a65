// The program's side of a conversation, scripted, for tests of
// kelvarom_robot: it listens on a free loopback port, takes one connection
// and serves the robot's commands as the program's server does, with steps
// of its own making (the step number, the flag, the five buttons, an unknown
// path, the camera, the four wheels, two texts). A step in which a button is
// down, and the `hold` steps after it, are display steps: they raise the
// flag once where a working step raises it twice. It records what the robot
// sent and answered, and can fail on purpose in one place.
//
// Serves on a thread of its own; the accessors lock.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "robot/connection.h"
#include "robot/wire.h"

namespace test_support {

class scripted_program {
public:
    enum class fault {
        none,
        close_in_step,        // closes after step `at`'s step number
        out_of_bounds,        // sends a header_len of 70000 in step `at`
        close_in_command,     // closes when an operator command comes
    };

    // What one step got from the robot.
    struct served_step {
        std::int32_t number = -1;
        std::array<std::uint8_t, 5> buttons{};  // exit, load, save, predict, learn
        std::array<std::uint32_t, 5> button_ids{};
        std::uint32_t unknown_id = 0;           // of a path that names nothing
        std::size_t camera_bytes = 0;
        std::array<std::uint32_t, 4> wheel_handles{};
    };

    // The texts and wheel values each step sends, as a right turn's.
    static constexpr const char* step_text = "TURN_RIGHT";
    static constexpr double wheel_values[4] = {114.99999761581421, 115.0, 1.9999999552965164, 1.9999999552965164};

    explicit scripted_program(fault f = fault::none, int at = 0, int hold = 0);
    ~scripted_program();
    scripted_program(const scripted_program&) = delete;
    scripted_program& operator=(const scripted_program&) = delete;

    std::uint16_t port() const { return listening_port; }

    // Waits until the connection has ended (either side closed it).
    bool wait_for_end(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // "step", "command K" and "end", in the order the robot sent them.
    std::vector<std::string> received() const;
    std::vector<served_step> steps() const;
    // What went against the protocol on the robot's side ("" when nothing).
    std::string complaint() const;

private:
    void serve();
    // False when the conversation cannot go on.
    bool serve_step(int fd, robot::frame_reader& reader);
    // Sends a data request; its reply's payload, or nothing (with a
    // complaint) when the reply is not a reply_value.
    std::optional<robot::bytes> ask(int fd, robot::frame_reader& reader, std::uint32_t type,
                                    const robot::bytes& payload);

    fault planned;
    int fault_at;
    int hold_steps;
    int display_steps_left = 0;
    int listener = -1;
    std::uint16_t listening_port = 0;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> commands;
    std::vector<served_step> served;
    std::string trouble;
    bool ended = false;
    std::thread server;
};

}  // namespace test_support
