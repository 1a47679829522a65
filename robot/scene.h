// The robot's scene as the controller sees it over the wire: the objects it
// asks for by path (five buttons, four wheel motors, a camera), the ids and
// handles it gets for them, the buttons' bytes, the camera's image and the
// simulator's step number; and the reply that each data request of a step
// gets from them.
//
// Holds no lock: a caller that shares a scene between threads locks around
// every use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "robot/wire.h"

namespace robot {

// The objects' paths are scene_prefix + name.
inline constexpr const char* scene_prefix = "kelvarom_scene.robot1.";
// Queried with query_object_id, read with read_object_byte (not 0:
// pressed), in the order the controller reads them.
inline constexpr const char* button_names[5] = {"button_exit.click", "button_load.click", "button_save.click",
                                                "button_predict.click", "button_learn.click"};
// Looked up with get_object_handle, set with set_object_value.
inline constexpr const char* motor_names[4] = {"wheel1.motorVelocity", "wheel2.motorVelocity", "wheel3.motorVelocity",
                                               "wheel4.motorVelocity"};
// Read with read_object_data: 5 rows of 15 pixels of three bytes.
inline constexpr const char* camera_name = "cam1.image";
inline constexpr std::size_t camera_image_bytes = 5 * 15 * 3;
// The id and the handle of a path that names no object.
inline constexpr std::uint32_t unknown_object = 0xFFFFFFFFu;

// What a set_object_value request asked: the value for the object whose
// handle it named ("" when none has it).
struct object_setting {
    std::string name;
    double value = 0.0;
};

class scene {
public:
    // Buttons up (one byte 0), a dark camera image, step number 0.
    scene();

    std::int32_t step_number() const { return current_step; }
    void set_step_number(std::int32_t number) { current_step = number; }

    // Names are relative to scene_prefix; an unknown name throws
    // std::out_of_range.
    void set_object_data(const std::string& name, const bytes& data);
    void set_button(const std::string& name, std::uint8_t value) { set_object_data(name, {value}); }
    std::uint32_t id_of(const std::string& name) const;
    std::uint32_t handle_of(const std::string& name) const;

    // The payload of the reply_value frame that answers a data request (step
    // number, id, handle, button byte, object data); nothing for a frame
    // that gets no reply.
    std::optional<bytes> reply_to(const frame& request) const;
    // A set_object_value request's value and object; nothing when its
    // payload is shorter than 12 bytes.
    std::optional<object_setting> setting_of(const frame& request) const;

private:
    struct object {
        std::uint32_t id = 0;
        std::uint32_t handle = 0;
        bytes data;
    };

    const object* by_path(const bytes& payload) const;
    const object* by_id(const bytes& payload) const;

    std::map<std::string, object> objects;
    std::int32_t current_step = 0;
};

}  // namespace robot
