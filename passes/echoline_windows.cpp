#include "passes/echoline_windows.h"

#include <type_traits>
#include <utility>

#include "containers/float_vector.h"
#include "containers/list_iterator.h"

namespace ai {
namespace {

// Windows of 2^31 records and more do not fit the 32-bit count that the
// window length is formed in.
constexpr std::int32_t last_window_exponent = 30;

// a mod m in 0 .. m - 1, for m > 0.
std::int64_t floor_mod(std::int64_t a, std::int64_t m) noexcept {
    const std::int64_t r = a % m;
    return r < 0 ? r + m : r;
}

// Records of a ring by index, reached from the segment of the previous read.
template <class Ring>
class ring_reader {
public:
    using list_type = typename Ring::list_type;
    using element_type = typename list_type::value_type;

    explicit ring_reader(Ring& ring) noexcept : cursor_(&ring) {}

    const auto& record(std::int64_t i) noexcept {
        const auto index = static_cast<std::int32_t>(i);
        const std::int32_t segment = index / list_type::capacity;
        cursor_.seek(segment);
        return cursor_.get_segment()->slot(index - segment * list_type::capacity)->value.array;
    }

private:
    linked_list::segment_cursor<element_type, typename list_type::traits_type> cursor_;
};

}  // namespace

template <class Line, class Ring>
void echoline_window_update(Line& line, Ring& ring, std::int32_t delay, bool skip_first) noexcept {
    const std::int32_t first = skip_first ? 1 : 0;
    const std::int64_t size = ring.size();
    if (size <= 0 || line.size() <= first) return;

    ring_reader<Ring> records(ring);
    std::int64_t start = floor_mod(std::int64_t{ring.position} - delay - first, size);
    // 2^n as a count, and 2^n mod size as a step back around the ring.
    std::int64_t window = 1;
    std::int64_t step = 1 % size;
    std::int32_t n = 0;
    for (auto* segment = line.first; segment != nullptr; segment = segment->next) {
        for (std::int32_t slot = 0; slot < segment->count; ++slot, ++n) {
            if (n > last_window_exponent) return;
            if (n >= first) {
                const std::int64_t leaving = floor_mod(start - step, size);
                const auto divisor = static_cast<float>(window);
                auto& element = segment->slot(slot)->value.array;
                element = sse_vector::sse_vector_sub_quotient(
                    sse_vector::sse_vector_add_quotient(element, records.record(start), divisor),
                    records.record(leaving), divisor);
                start = leaving;
            }
            window *= 2;
            step = step * 2 % size;
        }
    }
}

template <class Block>
using operant_line_of = std::remove_reference_t<decltype(std::declval<Block&>().outputcells.operant_line)>;
template <class Block>
using output_line_of = std::remove_reference_t<decltype(std::declval<Block&>().outputcells.output_lines[0])>;
template <class Block>
using ring_of = decltype(Block::ring);

template void echoline_window_update(operant_line_of<output_echoline_block>&, ring_of<output_echoline_block>&,
                                     std::int32_t, bool) noexcept;
template void echoline_window_update(output_line_of<output_echoline_block>&, ring_of<output_echoline_block>&,
                                     std::int32_t, bool) noexcept;
template void echoline_window_update(operant_line_of<input_echoline_block>&, ring_of<input_echoline_block>&,
                                     std::int32_t, bool) noexcept;
template void echoline_window_update(output_line_of<input_echoline_block>&, ring_of<input_echoline_block>&,
                                     std::int32_t, bool) noexcept;

namespace {

template <class Block>
void echolines_step(Block& block) noexcept {
    auto& lines = block.outputcells;
    echoline_window_update(lines.operant_line, block.ring, 0, true);
    for (std::size_t k = 0; k < 4; ++k) {
        const auto delay = static_cast<std::int32_t>((2u << k) - 1u);
        echoline_window_update(lines.output_lines[k], block.ring, delay, false);
    }
}

}  // namespace

void output_echolines_step(output_echoline_block& block) noexcept { echolines_step(block); }
void input_echolines_step(input_echoline_block& block) noexcept { echolines_step(block); }

}  // namespace ai
