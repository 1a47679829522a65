// The calling thread's last-error value and the texts of error codes.
//
// Stands in for GetLastError, SetLastError and FormatMessageA. Every call of
// the platform layer that fails leaves a code here; a call that succeeds may
// leave it unchanged. Codes are Win32-compatible numbers: the layer's own
// codes below, the WinSock codes of the socket layer (10000 and up), and
// operating-system errors that have no such code, stored as
// `errno_bit | errno` (bit 29 marks application-defined codes).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

namespace err {
inline constexpr std::uint32_t success = 0;
inline constexpr std::uint32_t file_not_found = 2;
inline constexpr std::uint32_t access_denied = 5;
inline constexpr std::uint32_t invalid_handle = 6;
inline constexpr std::uint32_t not_enough_memory = 8;
inline constexpr std::uint32_t not_supported = 50;
inline constexpr std::uint32_t invalid_parameter = 87;
inline constexpr std::uint32_t too_many_semaphores = 100;
inline constexpr std::uint32_t already_exists = 183;
inline constexpr std::uint32_t not_owner = 288;
inline constexpr std::uint32_t too_many_posts = 298;
inline constexpr std::uint32_t errno_bit = 0x20000000;
}  // namespace err

// The thread's last-error value; 0 on a thread where nothing has failed.
std::uint32_t last_error() noexcept;
void set_last_error(std::uint32_t code) noexcept;

// Stores the code that stands for an errno value: the layer's own code where
// one has the same meaning, `errno_bit | e` otherwise.
void set_last_error_from_errno(int e) noexcept;

// The description of a code, without a trailing line break: the layer's own
// text for its codes, strerror for errno-based codes, and "unknown error N"
// for anything else. Never fails.
std::string error_text(std::uint32_t code);

}  // namespace platform
