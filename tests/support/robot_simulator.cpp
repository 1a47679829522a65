#include "tests/support/robot_simulator.h"

#include <algorithm>
#include <cstring>

namespace test_support {
namespace {

constexpr std::uint32_t k_first_id = 101;
constexpr std::uint32_t k_first_handle = 201;

std::uint32_t le32_at(const bytes& data, std::size_t at) {
    return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
           static_cast<std::uint32_t>(data[at + 2]) << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
}

double le_double_at(const bytes& data, std::size_t at) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | data[at + static_cast<std::size_t>(i)];
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The text of a payload up to its NUL.
std::string text_of(const bytes& payload) {
    const auto end = std::find(payload.begin(), payload.end(), std::uint8_t{0});
    return std::string(payload.begin(), end);
}

}  // namespace

robot_simulator::robot_simulator(std::unique_ptr<simulator_peer> peer) : link(std::move(peer)) {
    std::vector<std::string> names(std::begin(buttons), std::end(buttons));
    names.insert(names.end(), std::begin(motors), std::end(motors));
    names.push_back(camera);
    std::uint32_t n = 0;
    for (const std::string& name : names) {
        objects[name] = scene_object{k_first_id + n, k_first_handle + n, {}};
        ++n;
    }
    for (const char* button : buttons) objects[button].data = {0};
    link->set_responder([this](const frame& received, simulator_peer& p) { answer(received, p); });
}

robot_simulator::~robot_simulator() { link.reset(); }

void robot_simulator::set_step_number(std::int32_t number) {
    std::lock_guard lock(mutex);
    current_step = number;
}

std::int32_t robot_simulator::step_number() const {
    std::lock_guard lock(mutex);
    return current_step;
}

void robot_simulator::set_button(const std::string& name, std::uint8_t value) { set_object_data(name, {value}); }

void robot_simulator::set_object_data(const std::string& name, const bytes& data) {
    std::lock_guard lock(mutex);
    objects.at(name).data = data;
}

std::uint32_t robot_simulator::id_of(const std::string& name) const {
    std::lock_guard lock(mutex);
    return objects.at(name).id;
}

std::uint32_t robot_simulator::handle_of(const std::string& name) const {
    std::lock_guard lock(mutex);
    return objects.at(name).handle;
}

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
    const std::size_t before = steps_done();
    if (!link->send_frame(sim_wire::run_step)) return false;
    if (!wait_for_completion(before, timeout)) return false;
    std::lock_guard lock(mutex);
    ++current_step;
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

const robot_simulator::scene_object* robot_simulator::object_by_path(const bytes& payload) const {
    const std::string path = text_of(payload);
    if (!path.starts_with(scene)) return nullptr;
    const auto found = objects.find(path.substr(std::strlen(scene)));
    return found == objects.end() ? nullptr : &found->second;
}

const robot_simulator::scene_object* robot_simulator::object_by_id(const bytes& payload) const {
    if (payload.size() < 4) return nullptr;
    const std::uint32_t id = le32_at(payload, 0);
    for (const auto& [name, object] : objects) {
        if (object.id == id) return &object;
    }
    return nullptr;
}

void robot_simulator::answer(const frame& received, simulator_peer& p) {
    bytes reply_payload;
    bool replies = false;
    {
        std::lock_guard lock(mutex);
        types.push_back(received.cmd_id);
        const bytes& in = received.payload;
        switch (received.cmd_id) {
        case sim_wire::step_done:
            ++completions;
            break;
        case sim_wire::print_text:
            printed.push_back(text_of(in));
            break;
        case sim_wire::flag_on:
        case sim_wire::flag_off:
            flag_bytes.push_back(in.empty() ? 0xFF : in[0]);
            break;
        case sim_wire::set_object_value:
            if (in.size() >= 12) {
                const std::uint32_t handle = le32_at(in, 8);
                std::string name = "?";
                for (const auto& [object_name, object] : objects) {
                    if (object.handle == handle) name = object_name;
                }
                settings.emplace_back(name, le_double_at(in, 0));
            }
            break;
        case sim_wire::get_step_number:
            reply_payload = le32(static_cast<std::uint32_t>(current_step));
            replies = true;
            break;
        case sim_wire::query_object_id:
        case sim_wire::get_object_handle: {
            const scene_object* object = object_by_path(in);
            const bool by_id = received.cmd_id == sim_wire::query_object_id;
            reply_payload = le32(object == nullptr ? unknown_object : by_id ? object->id : object->handle);
            replies = true;
            break;
        }
        case sim_wire::read_object_byte: {
            const scene_object* object = object_by_id(in);
            reply_payload = {object != nullptr && !object->data.empty() ? object->data[0] : std::uint8_t{0}};
            replies = true;
            break;
        }
        case sim_wire::read_object_data: {
            const scene_object* object = object_by_id(in);
            if (object != nullptr) reply_payload = object->data;
            replies = true;
            break;
        }
        default:
            break;
        }
    }
    changed.notify_all();
    if (replies) reply(p, reply_payload);
}

void robot_simulator::reply(simulator_peer& p, const bytes& payload) {
    reply_fault f;
    std::uint32_t wrong_type;
    {
        std::lock_guard lock(mutex);
        f = fault;
        wrong_type = fault_type;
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
