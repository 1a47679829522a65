/*
 * Builds and reads the protocol's frames as byte vectors, with the little-endian helpers serving
 * both directions. frame_bytes joins a header and a payload; parse_frame takes the same layout
 * apart at the front of a buffer and reports in `used` how far the frame reached. Nothing is
 * remembered between calls, so an incomplete frame is parsed again from its first byte.
 */
#include "robot/wire.h"

#include <algorithm>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "doubles are copied as they are");

namespace robot {

bytes le32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

bytes le_f64(double value) {
    bytes out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

std::uint32_t le32_at(const bytes& data, std::size_t at) {
    // Each byte is widened to unsigned before its shift: left alone it would promote to int, and a
    // top byte of 0x80 or more would land in the sign bit.
    return static_cast<std::uint32_t>(data[at]) | static_cast<std::uint32_t>(data[at + 1]) << 8 |
           static_cast<std::uint32_t>(data[at + 2]) << 16 | static_cast<std::uint32_t>(data[at + 3]) << 24;
}

double le_f64_at(const bytes& data, std::size_t at) {
    double value = 0.0;
    std::memcpy(&value, data.data() + at, sizeof value);
    return value;
}

bytes concat(std::initializer_list<bytes> parts) {
    bytes all;
    for (const bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

bytes header_bytes(std::uint32_t header_len, std::uint32_t cmd_id, std::uint32_t payload_len) {
    return concat({le32(header_len), le32(cmd_id), le32(payload_len)});
}

bytes frame_bytes(std::uint32_t cmd_id, const bytes& payload) {
    return concat({header_bytes(header_size, cmd_id, static_cast<std::uint32_t>(payload.size())), payload});
}

bytes text_payload(const std::string& text) {
    bytes out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

std::string text_of(const bytes& payload) {
    const auto end = std::find(payload.begin(), payload.end(), std::uint8_t{0});
    return std::string(payload.begin(), end);
}

parse_status parse_frame(const std::uint8_t* data, std::size_t size, frame& out, std::size_t& used) {
    if (size < header_size) return parse_status::incomplete;
    const bytes header(data, data + header_size);
    const std::uint32_t header_len = le32_at(header, 0);
    const std::uint32_t payload_len = le32_at(header, 8);
    // Checked before the wait for the whole frame, so an oversized length is refused from the
    // header alone.
    if (header_len < header_size || header_len > max_header_len || payload_len > max_payload_len) {
        return parse_status::malformed;
    }
    const std::size_t total = std::size_t{header_len} + payload_len;
    // Up to here `out` and `used` are untouched.
    if (size < total) return parse_status::incomplete;
    out.header_len = header_len;
    out.cmd_id = le32_at(header, 4);
    out.payload_len = payload_len;
    // With header_len 16 and payload_len 4, bytes 12 to 15 are skipped, 16 to 19 become the
    // payload and `used` is 20.
    out.payload.assign(data + header_len, data + total);
    used = total;
    return parse_status::complete;
}

}  // namespace robot
