// The controller's side of the conversation with the simulator: the message
// types of its requests and of the simulator's replies, and the paths of the
// scene objects it uses. The commands the server handles (4, 5, 15), its
// acknowledgement (2) and its completion (25) are the server's
// (server/command_server.h, server/message.h).
//
// Type 4 means REQ_READ_OBJECT_BYTE from the controller and
// CMD_END_CONVERSATION from the simulator: the direction tells them apart.
#pragma once

#include <cstdint>

// The simulator's answer to a data request.
inline constexpr std::uint32_t REPLY_VALUE = 1;
// Payload: object path and NUL. Reply: u32 id in the first four bytes.
inline constexpr std::uint32_t REQ_QUERY_OBJECT_ID = 3;
// Payload: u32 id. Reply: the value in its first byte.
inline constexpr std::uint32_t REQ_READ_OBJECT_BYTE = 4;
// Payload: u32 id. Reply: the whole payload.
inline constexpr std::uint32_t REQ_READ_OBJECT_DATA = 8;
// No payload. Reply: i32 step number in the first four bytes.
inline constexpr std::uint32_t REQ_GET_STEP_NUMBER = 16;
// Payload: object path and NUL. Reply: u32 handle in the first four bytes.
inline constexpr std::uint32_t REQ_GET_OBJECT_HANDLE = 17;
// Payload: f64 value, then u32 handle. No reply.
inline constexpr std::uint32_t REQ_SET_OBJECT_VALUE = 18;
// Payload: one byte 0 or 1. No reply.
inline constexpr std::uint32_t REQ_FLAG_OFF = 20;
inline constexpr std::uint32_t REQ_FLAG_ON = 21;
// Payload: text and NUL. No reply.
inline constexpr std::uint32_t REQ_PRINT_TEXT = 22;

// Buttons, queried with REQ_QUERY_OBJECT_ID and read with REQ_READ_OBJECT_BYTE,
// in the order of g_button_states.
inline constexpr const char* k_button_paths[5] = {
    "kelvarom_scene.robot1.button_exit.click",    "kelvarom_scene.robot1.button_load.click",
    "kelvarom_scene.robot1.button_save.click",    "kelvarom_scene.robot1.button_predict.click",
    "kelvarom_scene.robot1.button_learn.click",
};
// Wheel motors, looked up with REQ_GET_OBJECT_HANDLE and set with
// REQ_SET_OBJECT_VALUE.
inline constexpr const char* k_motor_paths[4] = {
    "kelvarom_scene.robot1.wheel1.motorVelocity",
    "kelvarom_scene.robot1.wheel2.motorVelocity",
    "kelvarom_scene.robot1.wheel3.motorVelocity",
    "kelvarom_scene.robot1.wheel4.motorVelocity",
};
// The camera, read with REQ_READ_OBJECT_DATA; nothing running reads it.
inline constexpr const char* k_camera_path = "kelvarom_scene.robot1.cam1.image";
