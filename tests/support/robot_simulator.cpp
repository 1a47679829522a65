/*
 * Plays the simulator's end of the connection on top of a peer. Each frame received goes to
 * answer(), which records it under the mutex and, for a type it does not handle itself, asks the
 * scene for a payload that reply() sends, plain or with the scripted fault. The test's commands
 * note the completion count, send a frame and wait on the condition variable until answer() has
 * raised the count. The mutex is not held while a frame is sent.
 */
#include "tests/support/robot_simulator.h"

#include <optional>

namespace test_support {

robot_simulator::robot_simulator(std::unique_ptr<simulator_peer> peer) : link(std::move(peer)) {
    // From here on answer() may run on the reader thread, so the state it touches must be built
    // already; `link` is declared last for that.
    link->set_responder([this](const frame& received, simulator_peer& p) { answer(received, p); });
}

robot_simulator::~robot_simulator() { link.reset(); }

void robot_simulator::set_step_number(std::int32_t number) {
    std::lock_guard lock(mutex);
    world.set_step_number(number);
}

std::int32_t robot_simulator::step_number() const {
    std::lock_guard lock(mutex);
    return world.step_number();
}

void robot_simulator::set_button(const std::string& name, std::uint8_t value) {
    std::lock_guard lock(mutex);
    world.set_button(name, value);
}

void robot_simulator::set_object_data(const std::string& name, const bytes& data) {
    std::lock_guard lock(mutex);
    world.set_object_data(name, data);
}

std::uint32_t robot_simulator::id_of(const std::string& name) const {
    std::lock_guard lock(mutex);
    return world.id_of(name);
}

std::uint32_t robot_simulator::handle_of(const std::string& name) const {
    std::lock_guard lock(mutex);
    return world.handle_of(name);
}

// The three values change together under the lock, so a reply never mixes old and new ones. The
// fault then stays until the next call replaces it.
void robot_simulator::set_reply_fault(reply_fault f, std::uint32_t wrong_type, std::size_t after) {
    std::lock_guard lock(mutex);
    fault = f;
    fault_type = wrong_type;
    plain_replies_before_fault = after;
}

std::vector<std::string> robot_simulator::texts() const {
    std::lock_guard lock(mutex);
    return printed;
}

std::vector<std::uint8_t> robot_simulator::flags() const {
    std::lock_guard lock(mutex);
    return flag_bytes;
}

std::vector<std::pair<std::string, double>> robot_simulator::motor_values() const {
    std::lock_guard lock(mutex);
    return settings;
}

std::vector<std::uint32_t> robot_simulator::received_types() const {
    std::lock_guard lock(mutex);
    return types;
}

std::size_t robot_simulator::steps_done() const {
    std::lock_guard lock(mutex);
    return completions;
}

bool robot_simulator::run_step(std::chrono::milliseconds timeout) {
    // Counted before sending: a completion that arrives before the wait begins still counts.
    const std::size_t before = steps_done();
    if (!link->send_frame(sim_wire::run_step)) return false;
    if (!wait_for_completion(before, timeout)) return false;
    std::lock_guard lock(mutex);
    // Advanced only after the completion, so requests made during the step still see its own
    // number; a step that times out leaves the number as it was.
    world.set_step_number(world.step_number() + 1);
    return true;
}

bool robot_simulator::send_operator_command(std::uint32_t command, std::chrono::milliseconds timeout) {
    const std::size_t before = steps_done();
    return link->send_frame(sim_wire::set_operator_command, le32(command)) && wait_for_completion(before, timeout);
}

bool robot_simulator::end_conversation() { return link->send_frame(sim_wire::end_conversation); }

bool robot_simulator::wait_for_frames(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return types.size() >= count; });
}

bool robot_simulator::wait_for_steps_done(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return completions >= count; });
}

bool robot_simulator::wait_for_completion(std::size_t before, std::chrono::milliseconds timeout) {
    return wait_for_steps_done(before + 1, timeout);
}

void robot_simulator::answer(const frame& received, simulator_peer& p) {
    std::optional<bytes> reply_payload;
    {
        std::lock_guard lock(mutex);
        // Recorded before the switch, so wait_for_frames counts every frame, whatever its type or
        // content.
        types.push_back(received.cmd_id);
        const bytes& in = received.payload;
        switch (received.cmd_id) {
        case sim_wire::step_done:
            ++completions;
            break;
        case sim_wire::print_text:
            printed.push_back(robot::text_of(in));
            break;
        case sim_wire::flag_on:
        case sim_wire::flag_off:
            // A flag frame without payload is recorded as 0xFF, which keeps one entry for each
            // flag request.
            flag_bytes.push_back(in.empty() ? 0xFF : in[0]);
            break;
        case sim_wire::set_object_value:
            if (const std::optional<robot::object_setting> setting = world.setting_of(received)) {
                // A setting whose object has no name is kept as "?"; a frame from which the scene
                // gets no setting shows only in `types`.
                settings.emplace_back(setting->name.empty() ? "?" : setting->name, setting->value);
            }
            break;
        default:
            reply_payload = world.reply_to(received);
            break;
        }
    }
    changed.notify_all();
    // Sent after the lock is released, because reply() takes the same mutex, which is not
    // recursive. Waiters are notified first, so one may return before the reply has gone out.
    if (reply_payload) reply(p, *reply_payload);
}

void robot_simulator::reply(simulator_peer& p, const bytes& payload) {
    reply_fault f;
    std::uint32_t wrong_type;
    {
        std::lock_guard lock(mutex);
        f = fault;
        wrong_type = fault_type;
        // With 2 set, two replies go out plain (2 to 1, 1 to 0) and the third is the first with
        // the fault.
        if (plain_replies_before_fault > 0) {
            --plain_replies_before_fault;
            f = reply_fault::none;
        }
    }
    switch (f) {
    case reply_fault::none:
        p.send_frame(sim_wire::reply_value, payload);
        break;
    case reply_fault::ack_first:
        p.send_ack();
        p.send_frame(sim_wire::reply_value, payload);
        break;
    case reply_fault::wrong_type:
        p.send_frame(wrong_type, payload);
        break;
    case reply_fault::short_payload:
        // Four bytes become three; an empty payload stays empty, as there is no last byte to drop.
        p.send_frame(sim_wire::reply_value, bytes(payload.begin(), payload.end() - (payload.empty() ? 0 : 1)));
        break;
    case reply_fault::silent:
        break;
    case reply_fault::close_instead:
        p.close();
        break;
    }
}

}  // namespace test_support
