/*
 * Keeps a table of simulated objects by name and turns request frames into reply payloads or
 * decoded settings. The constructor fills the table once; from then on names, ids and handles stay
 * fixed, while data and the step number may change. A request finds its object by the path text in
 * its payload or by a number, so the ids that reply_to gives out for paths are those its read
 * cases look up later.
 */
#include "robot/scene.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "robot/message_types.h"

namespace robot {
namespace {

constexpr std::uint32_t k_first_id = 101;
constexpr std::uint32_t k_first_handle = 201;

}  // namespace

scene::scene() {
    std::vector<std::string> names(std::begin(button_names), std::end(button_names));
    names.insert(names.end(), std::begin(motor_names), std::end(motor_names));
    names.push_back(camera_name);
    std::uint32_t n = 0;
    for (const std::string& name : names) {
        // One counter runs through buttons, motors and camera: button_exit.click gets id 101 and
        // handle 201, wheel1.motorVelocity 106 and 206, cam1.image 110 and 210.
        objects[name] = object{k_first_id + n, k_first_handle + n, {}};
        ++n;
    }
    for (const char* button : button_names) objects[button].data = {0};
    objects[camera_name].data = bytes(camera_image_bytes, 0);
}

void scene::set_object_data(const std::string& name, const bytes& data) { objects.at(name).data = data; }

std::uint32_t scene::id_of(const std::string& name) const { return objects.at(name).id; }

std::uint32_t scene::handle_of(const std::string& name) const { return objects.at(name).handle; }

const scene::object* scene::by_path(const bytes& payload) const {
    const std::string path = text_of(payload);
    if (!path.starts_with(scene_prefix)) return nullptr;
    const auto found = objects.find(path.substr(std::strlen(scene_prefix)));
    return found == objects.end() ? nullptr : &found->second;
}

const scene::object* scene::by_id(const bytes& payload) const {
    // le32_at needs four bytes, so a shorter payload counts as an unknown id.
    if (payload.size() < 4) return nullptr;
    const std::uint32_t id = le32_at(payload, 0);
    for (const auto& [name, candidate] : objects) {
        if (candidate.id == id) return &candidate;
    }
    return nullptr;
}

std::optional<bytes> scene::reply_to(const frame& request) const {
    switch (request.cmd_id) {
    case msg::get_step_number:
        return le32(static_cast<std::uint32_t>(current_step));
    case msg::query_object_id: {
        const object* found = by_path(request.payload);
        return le32(found == nullptr ? unknown_object : found->id);
    }
    case msg::get_object_handle: {
        const object* found = by_path(request.payload);
        return le32(found == nullptr ? unknown_object : found->handle);
    }
    case msg::read_object_byte: {
        // An unknown id reads as a button that is up.
        const object* found = by_id(request.payload);
        return bytes{found != nullptr && !found->data.empty() ? found->data[0] : std::uint8_t{0}};
    }
    case msg::read_object_data: {
        const object* found = by_id(request.payload);
        // An unknown id still gets a reply, with an empty payload; nullopt would mean no reply at
        // all.
        return found == nullptr ? bytes{} : found->data;
    }
    default:
        return std::nullopt;
    }
}

std::optional<object_setting> scene::setting_of(const frame& request) const {
    if (request.payload.size() < 12) return std::nullopt;
    const std::uint32_t handle = le32_at(request.payload, 8);
    // The value fills bytes 0 to 7 and the handle bytes 8 to 11, hence the minimum of 12. The name
    // stays empty unless a handle matches.
    object_setting setting{"", le_f64_at(request.payload, 0)};
    for (const auto& [name, candidate] : objects) {
        if (candidate.handle == handle) setting.name = name;
    }
    return setting;
}

}  // namespace robot
