// The robot simulator's side of a conversation, for tests of the controller:
// over a simulator_peer it answers every request the controller sends during
// a step (step numbers, object ids and handles by path, button bytes, object
// data), records the texts, flags and motor values it is sent, and sends the
// simulator's own commands (run a step, an operator command, end).
//
// The scene and its answers are the robot's (robot/scene.h); faults can be
// scripted for the data requests' replies. Like the peer, it knows the
// protocol from the wire alone and uses nothing of the code under test. The
// answers run on the peer's reader thread; every accessor locks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "robot/message_types.h"
#include "robot/scene.h"
#include "tests/support/simulator_peer.h"

namespace test_support {

// Message types as the simulator sees them.
namespace sim_wire = robot::msg;

// What the answer to a data request does instead of a plain reply.
enum class reply_fault {
    none,
    ack_first,        // an acknowledgement frame, then the reply
    wrong_type,       // the reply's payload under type 25
    short_payload,    // the reply without its last byte
    close_instead,    // no reply: the simulator closes its sending side
    silent,           // no reply: the simulator stays connected and says nothing
};

class robot_simulator {
public:
    static constexpr const char* scene = robot::scene_prefix;
    // The scene's objects, as `scene` + name.
    static constexpr const auto& buttons = robot::button_names;
    static constexpr const auto& motors = robot::motor_names;
    static constexpr const char* camera = robot::camera_name;
    // An unknown path gets this id and this handle.
    static constexpr std::uint32_t unknown_object = robot::unknown_object;

    // Takes over the peer and answers on it from now on; the buttons are up,
    // the camera dark, the step number 0.
    explicit robot_simulator(std::unique_ptr<simulator_peer> peer);
    // Ends the peer (its reader thread first), then the scene.
    ~robot_simulator();
    robot_simulator(const robot_simulator&) = delete;
    robot_simulator& operator=(const robot_simulator&) = delete;

    simulator_peer& peer() { return *link; }

    // Scene. Names are relative to `scene`.
    void set_step_number(std::int32_t number);
    std::int32_t step_number() const;
    void set_button(const std::string& name, std::uint8_t value);
    void set_object_data(const std::string& name, const bytes& data);
    std::uint32_t id_of(const std::string& name) const;
    std::uint32_t handle_of(const std::string& name) const;
    // Applies to the data requests' replies from now on, or after `after`
    // more plain replies (a fault in the middle of a step); the wrong type is
    // used by reply_fault::wrong_type.
    void set_reply_fault(reply_fault fault, std::uint32_t wrong_type = sim_wire::step_done, std::size_t after = 0);

    // What the controller sent.
    std::vector<std::string> texts() const;                 // print requests, without the NUL
    std::vector<std::uint8_t> flags() const;                // flag requests' bytes, in order
    std::vector<std::pair<std::string, double>> motor_values() const;  // by object name
    std::vector<std::uint32_t> received_types() const;      // every frame, in order
    std::size_t steps_done() const;                         // completions (type 25) received

    // The simulator's commands. Each sends one command and waits until the
    // controller has completed it (a step also advances the step number);
    // false when no completion came in time.
    bool run_step(std::chrono::milliseconds timeout = simulator_peer::default_wait);
    bool send_operator_command(std::uint32_t command,
                               std::chrono::milliseconds timeout = simulator_peer::default_wait);
    // Sends CMD_END_CONVERSATION; the controller answers with its
    // acknowledgement only.
    bool end_conversation();
    // Waits until `count` frames have been received and recorded.
    bool wait_for_frames(std::size_t count, std::chrono::milliseconds timeout = simulator_peer::default_wait);
    // Waits until `count` completions have arrived.
    bool wait_for_steps_done(std::size_t count, std::chrono::milliseconds timeout = simulator_peer::default_wait);

private:
    void answer(const frame& received, simulator_peer& peer);
    void reply(simulator_peer& peer, const bytes& payload);
    bool wait_for_completion(std::size_t before, std::chrono::milliseconds timeout);

    mutable std::mutex mutex;
    std::condition_variable changed;
    robot::scene world;
    reply_fault fault = reply_fault::none;
    std::uint32_t fault_type = sim_wire::step_done;
    std::size_t plain_replies_before_fault = 0;
    std::vector<std::string> printed;
    std::vector<std::uint8_t> flag_bytes;
    std::vector<std::pair<std::string, double>> settings;
    std::vector<std::uint32_t> types;
    std::size_t completions = 0;
    // Last: its reader thread calls answer() until the peer is gone.
    std::unique_ptr<simulator_peer> link;
};

}  // namespace test_support
