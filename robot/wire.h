// The protocol's bytes from the simulator's side: little-endian numbers,
// frames (a 12-byte header {header_len, cmd_id, payload_len}, extra header
// bytes when header_len is above 12, then payload_len payload bytes), and
// texts sent with their NUL. Pure functions on the caller's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace robot {

using bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t header_size = 12;
// A frame beyond either bound is a protocol error that ends the connection,
// on both sides.
inline constexpr std::uint32_t max_header_len = 64 * 1024;
inline constexpr std::uint32_t max_payload_len = 16 * 1024 * 1024;

bytes le32(std::uint32_t value);
bytes le_f64(double value);
// The caller guarantees four (eight) bytes from `at`.
std::uint32_t le32_at(const bytes& data, std::size_t at);
double le_f64_at(const bytes& data, std::size_t at);

bytes concat(std::initializer_list<bytes> parts);
bytes header_bytes(std::uint32_t header_len, std::uint32_t cmd_id, std::uint32_t payload_len);
// A frame with header_len 12 and payload_len = payload.size().
bytes frame_bytes(std::uint32_t cmd_id, const bytes& payload = {});

// A text or path as it goes out: its characters and one NUL.
bytes text_payload(const std::string& text);
// The text of a payload, up to its first NUL or its end.
std::string text_of(const bytes& payload);

// One frame; the extra header bytes of a header_len above 12 are not kept.
struct frame {
    std::uint32_t header_len = 0;
    std::uint32_t cmd_id = 0;
    std::uint32_t payload_len = 0;
    bytes payload;

    bool operator==(const frame&) const = default;
};

enum class parse_status {
    incomplete,  // more bytes are needed
    complete,    // `out` holds the frame, which took `used` bytes
    malformed,   // header_len below 12 or beyond the bounds: the stream is lost
};

// The frame at the start of the `size` bytes at `data`.
parse_status parse_frame(const std::uint8_t* data, std::size_t size, frame& out, std::size_t& used);

}  // namespace robot
