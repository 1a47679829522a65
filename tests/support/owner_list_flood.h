// A network file that claims a long pointer-item list: the file of a network
// of one input, one output and the pipeline-13 element whose first
// pointer-item list has `segments` full segments (each one costs the file
// 10 bytes: its pointer and its count, the items writing nothing), cut off
// after the last of them. Made from saves of `net`, so it follows the format
// up to there; `net` is left with that shape and its lists empty of items.
#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "network/network.h"

namespace test_support {

inline std::string owner_list_flood(ai::operant_kelvar1_with_echolines_ct& net, std::int32_t segments) {
    using pc = ai::pipelines_collection;
    net.resize_pipeline1_level2(1);
    net.resize_pipeline3_level2(1);
    net.resize_pipeline13_level2_locked();
    const auto save = [&net] {
        std::ostringstream out(std::ios::binary);
        net.save_to_stream(out);
        return std::move(out).str();
    };
    const std::string without = save();
    auto& items = pc::input_element_at(0)->delay_block.delay_lines.at(0)->cell_14.assoc_cells;
    items.set_container(pc::input_element_at(0));
    items.emplace_back();
    const std::string with = save();
    items.clear();

    // Everything before the list's segment count is the same in both.
    std::size_t at = 0;
    while (at < without.size() && at < with.size() && without[at] == with[at]) ++at;
    const auto put = [](std::string& out, const auto& v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
    std::int16_t class_id = 0;
    std::uint32_t object_id = 0;
    std::memcpy(&class_id, with.data() + at + 4, 2);
    std::memcpy(&object_id, with.data() + at + 8, 4);
    // The first segment: its pointer (class id, tracking flag 1, version 0,
    // object id), the class information of its element block and of the
    // owner segment's base, its count, the item's class information.
    const auto first_segment = [&](std::int32_t count, std::int32_t items_in_it) {
        std::string s = with.substr(0, at);
        put(s, count);
        put(s, class_id);
        s += std::string("\x01\x00", 2);
        put(s, object_id);
        s += std::string(4, '\0');
        put(s, items_in_it);
        s += std::string(2, '\0');
        return s;
    };
    // As saved: one segment of one item, then its null forward link.
    std::string check = first_segment(1, 1);
    put(check, std::int16_t{-1});
    if (with.compare(0, check.size(), check) != 0) throw std::logic_error("owner_list_flood: not the saved form");

    constexpr std::int32_t full = std::remove_reference_t<decltype(items)>::capacity;
    std::string file = first_segment(segments, full);
    file.reserve(file.size() + 10 * static_cast<std::size_t>(segments));
    for (std::int32_t k = 1; k < segments; ++k) {
        put(file, class_id);
        put(file, static_cast<std::uint32_t>(object_id + static_cast<std::uint32_t>(k)));
        put(file, full);
    }
    return file;
}

}  // namespace test_support
