// The message types of the conversation between the robot simulator and the
// controller, as the simulator sees them. A frame's type is its cmd_id.
//
// Type 4 means CMD_END_CONVERSATION from the simulator and
// REQ_READ_OBJECT_BYTE from the controller: the direction tells them apart.
#pragma once

#include <cstdint>

namespace robot::msg {

// The simulator's answer to a data request of the controller.
inline constexpr std::uint32_t reply_value = 1;
// The controller's acknowledgement of every command, sent before it acts.
inline constexpr std::uint32_t ack = 2;
// Payload: path and NUL. Reply: u32 id.
inline constexpr std::uint32_t query_object_id = 3;
// Payload: u32 id. Reply: the object's value in one byte.
inline constexpr std::uint32_t read_object_byte = 4;  // from the controller
// No payload. Answered by the acknowledgement alone.
inline constexpr std::uint32_t end_conversation = 4;  // from the simulator
// No payload. Answered by the acknowledgement, the step's requests, then
// step_done.
inline constexpr std::uint32_t run_step = 5;
// Payload: u32 id. Reply: the object's data, whole.
inline constexpr std::uint32_t read_object_data = 8;
// Payload: u32 command. Answered by the acknowledgement, then step_done.
inline constexpr std::uint32_t set_operator_command = 15;
// No payload. Reply: i32 step number.
inline constexpr std::uint32_t get_step_number = 16;
// Payload: path and NUL. Reply: u32 handle.
inline constexpr std::uint32_t get_object_handle = 17;
// Payload: f64 value, then u32 handle. No reply.
inline constexpr std::uint32_t set_object_value = 18;
// Payload: one byte, 0 or 1. No reply.
inline constexpr std::uint32_t flag_off = 20;
inline constexpr std::uint32_t flag_on = 21;
// Payload: text and NUL. No reply.
inline constexpr std::uint32_t print_text = 22;
// Payload: one byte 0. A step or an operator command is done.
inline constexpr std::uint32_t step_done = 25;

}  // namespace robot::msg
