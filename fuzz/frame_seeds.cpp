// The frame reader's starting corpus: empty and payload frames, dropped
// acknowledgements, headers longer than 12 bytes, a payload larger than the
// receive buffer, and a stream that stops inside a frame; each delivered
// whole and in small pieces (the first two bytes of a seed).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/seeds.h"

namespace {

using bytes = std::vector<std::uint8_t>;

void put_u32(bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void add_frame(bytes& out, std::uint32_t cmd_id, std::uint32_t payload_len, std::uint32_t header_len = 12) {
    put_u32(out, header_len);
    put_u32(out, cmd_id);
    put_u32(out, payload_len);
    out.insert(out.end(), header_len - 12, 0xEE);
    for (std::uint32_t i = 0; i < payload_len; ++i) out.push_back(static_cast<std::uint8_t>(i * 7 + cmd_id));
}

}  // namespace

namespace fuzz {

std::vector<seed> frame_seeds() {
    std::vector<bytes> streams(6);
    add_frame(streams[0], 5, 0);
    add_frame(streams[1], 15, 4);
    add_frame(streams[1], 2, 4);
    add_frame(streams[1], 7, 2);
    add_frame(streams[2], 9, 8, 20);
    add_frame(streams[2], 2, 0, 16);
    add_frame(streams[2], 1, 1);
    add_frame(streams[3], 3, 5000);
    add_frame(streams[3], 4, 4);
    for (std::uint32_t i = 0; i < 40; ++i) add_frame(streams[4], i % 4, i * 3);
    add_frame(streams[5], 6, 4);
    add_frame(streams[5], 6, 100);
    streams[5].erase(streams[5].end() - 50, streams[5].end());

    // Each stream whole, and in pieces of 5 and 7 bytes.
    const std::uint8_t deliveries[][2] = {{0, 0}, {5, 7}};
    std::vector<seed> seeds;
    for (const auto& delivery : deliveries) {
        for (const bytes& stream : streams) {
            std::string input(delivery, delivery + 2);
            input.append(stream.begin(), stream.end());
            seeds.push_back({"frames" + std::to_string(seeds.size()), std::move(input)});
        }
    }
    return seeds;
}

}  // namespace fuzz
