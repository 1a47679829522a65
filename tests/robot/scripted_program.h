// The program's side of a conversation, scripted, for tests of
// kelvarom_robot: it listens on a free loopback port (of 127.0.0.1 unless
// the script names another loopback address), takes one connection
// and serves the robot's commands as the program's server does, with steps
// of its own making (the step number asked and shown relative to its first,
// the flag, the buttons, an unknown path, the camera, the four wheels, two
// texts). Its buttons behave as the program's: it remembers their last
// readings, reads them in order and stops at one that acts (load and save on
// a click, predict and learn on a click that changes the mode); that step
// and the `display_steps` after it are display steps, which raise the flag
// once where a working step raises it twice (relative steps below 10 wait,
// negative ones too; the later ones send predictions too). Like the program
// it keeps one operator command, a later one replacing it, and runs it in
// its next working step. It records what the robot sent and answered and
// what acted in which order, can play another simulator's steps between two
// of the robot's, can fail on purpose in one place, and can hold a step
// until the test lets it go on.
//
// Serves on a thread of its own; the accessors lock.
#pragma once

#include <sys/socket.h>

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

// `text`, a numeric IPv4 or IPv6 address, with `port` as a socket address;
// its length, 0 when `text` is neither.
socklen_t numeric_address(const std::string& text, std::uint16_t port, sockaddr_storage& out);
std::uint16_t port_of(const sockaddr_storage& address);

// The one place where the scripted program fails on purpose.
enum class scripted_fault {
    none,
    close_in_step,     // closes after step `fault_at`'s step number
    out_of_bounds,     // sends a header_len of 70000 in step `fault_at`
    close_in_command,  // closes when an operator command comes
    silent_in_step,    // answers nothing from step `fault_at`'s command on
    // In step `fault_at`, after the acknowledgement:
    stops_reading,  // sends data requests and never reads again
    talks_on,       // sends a text every 0.2 s and never ends the step
    drips,          // sends a text one byte every 0.1 s and never ends the step
    open_after_end,  // acknowledges the end of the conversation and keeps the connection
};

// Another simulator's doings between two of the robot's steps, after the
// robot's step `after` (from 1), or after its first operator command when
// `after_command`: `steps` steps of its own, each 25 ms long as the
// program's, with `button` (1 load to 4 learn) down in the first, then the
// end of its conversation when `ends`, which makes a new controller: no
// display state, no command, and the next step number counted as step 0.
// That may be the first of `then_steps` steps of its own, numbered from 0
// as kelvarom_robot numbers a connection's steps.
struct other_simulator {
    int after = 0;
    bool after_command = false;
    int steps = 0;
    int button = -1;
    bool ends = false;
    int then_steps = 0;
};

// How the scripted program behaves.
struct program_script {
    scripted_fault planned = scripted_fault::none;
    int fault_at = 0;  // the step, from 1
    int display_steps = 3;
    // A save or a load acts but shows no display state, as when the
    // network file cannot be written or read.
    bool network_file_fails = false;
    // How long the step in which a save or a load acts takes to write or
    // read the network file.
    std::chrono::milliseconds network_file_time{0};
    bool predicting = false;  // the mode at the start
    // The buttons' last readings, as an earlier connection left them.
    std::array<std::uint8_t, 5> earlier_readings{};
    // The text each step sends last, after its step's number (from 1) and a
    // space when `numbered`.
    std::string step_text = "TURN_RIGHT";
    bool numbered = false;
    // The step (from 1) that waits, once its command has come, until
    // let_go(); 0 for none.
    int hold_at = 0;
    // The pause that ends each step, as the program's 25 ms do; none
    // where the time between steps does not matter.
    std::chrono::milliseconds step_pause{0};
    // Steps of a display state that an earlier connection's click left.
    int display_at_start = 0;
    // The controller's step 0 as an earlier connection left it; none: the
    // first number the robot answers.
    std::optional<std::int32_t> first_step_number{};
    std::optional<other_simulator> beside{};
    // The loopback address it listens on, numeric: "127.0.0.1", "::1".
    std::string address = "127.0.0.1";
    // Its listen queue is full until then, so that the system drops a
    // connect's first packet and takes it at its next try.
    std::chrono::milliseconds answers_after{0};
};

class scripted_program {
public:
    using fault = scripted_fault;
    using script = program_script;

    // What one step got from the robot.
    struct served_step {
        std::int32_t number = -1;
        // exit, load, save, predict, learn; 0 for one not read
        std::array<std::uint8_t, 5> buttons{};
        std::array<std::uint32_t, 5> button_ids{};
        std::uint32_t unknown_id = 0;           // of a path that names nothing
        std::size_t camera_bytes = 0;
        std::array<std::uint32_t, 4> wheel_handles{};
    };

    // The wheel values each step sends, as a right turn's.
    static constexpr double wheel_values[4] = {114.99999761581421, 115.0, 1.9999999552965164, 1.9999999552965164};

    explicit scripted_program(script how = {});
    ~scripted_program();
    scripted_program(const scripted_program&) = delete;
    scripted_program& operator=(const scripted_program&) = delete;

    std::uint16_t port() const { return listening_port; }

    // Waits until the robot has connected.
    bool wait_for_robot(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Waits until the connection has ended (either side closed it).
    bool wait_for_end(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Waits until the planned fault is under way (for stops_reading: the
    // robot no longer takes its requests), or the held step has come.
    bool wait_for_trouble(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    void let_go();
    // "step", "command K" and "end", in the order the robot sent them.
    std::vector<std::string> received() const;
    // The operator commands in the order working steps ran them.
    std::vector<std::uint32_t> commands_run() const;
    // What acted, in order: "save" (a button that acted), "shown" (the end
    // of a display state that a button of this conversation began), "got 4"
    // (a command come), "ran 4" (a command run), "exit" (the exit button
    // down) and "end".
    std::vector<std::string> events() const;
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

    // Reads the buttons as the program does: the one that acted (1 load to
    // 4 learn), -1 for none, nothing when the robot's replies failed.
    std::optional<int> read_buttons(int fd, robot::frame_reader& reader, served_step& s);
    // Whether button `b` read `value` acts, as the program judges it.
    bool acts(int b, std::uint8_t value);
    // After the buttons (`acted` as read_buttons gives it): whether the
    // step runs its working part, which runs the command kept.
    bool at_work_after(int acted);
    // The other simulator's steps and end, once.
    void play_beside();
    void note(std::string event);
    // The planned fault of stops_reading, talks_on and drips, until the
    // robot has gone; the conversation ends with it.
    void misbehave(int fd);
    void set_trouble();

    const script how;
    std::array<std::uint8_t, 5> readings;
    bool learning;
    int display_steps_left = 0;
    // A display state that a button of this conversation began still holds.
    bool showing = false;
    bool beside_played = false;
    bool command_came = false;
    std::optional<std::int32_t> first_number;
    bool silent = false;
    int listener = -1;
    // The connection that fills the listen queue until answers_after.
    int filler = -1;
    std::uint16_t listening_port = 0;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> commands;
    std::vector<served_step> served;
    std::optional<std::uint32_t> pending_command;
    std::vector<std::uint32_t> run_commands;
    std::vector<std::string> happened;
    std::string trouble;
    bool in_trouble = false;
    bool held = true;
    bool stopping = false;  // the test is done with it
    bool connected = false;
    bool ended = false;
    std::thread server;  // last: the members above are set before it runs
};

}  // namespace test_support
