/*
 * Moves the sliding means of an echo-line block on by one step without re-reading whole windows:
 * each element costs two ring records, whatever its window's length. The step functions choose
 * delay and skip for a block's five lines and call one template, which walks a line while tracking
 * where the next window starts.
 */
#include "passes/echoline_windows.h"

#include <type_traits>
#include <utility>

#include "containers/float_vector.h"
#include "passes/list_bounds.h"
#include "passes/ring_records.h"

namespace ai {
namespace {

// Windows of 2^31 records and more do not fit the 32-bit count that the
// window length is formed in.
constexpr std::int32_t last_window_exponent = 30;

}  // namespace

template <class Line, class Ring>
void echoline_window_update(Line& line, Ring& ring, std::int32_t delay, bool skip_first) noexcept {
    const std::int32_t first = skip_first ? 1 : 0;
    const std::int32_t size = ring_length(ring);
    if (size == 0) return;

    // With size 8, position 5, delay 0 and the skip, start is 4 and step 2. Element 1 gains record
    // 4 and loses record 2; element 2 then starts at 2 with step 4, gains record 2 and loses 2 - 4
    // = -2, wrapped to 6.
    std::int32_t start = ring_wrap(std::int64_t{ring.position} - delay - first, size);
    std::int32_t step = ring_wrap(std::int64_t{1} << first, size);  // 2^n mod size
    for_each_first(line, last_window_exponent + 1, [&](auto& cell, std::int32_t n) {
        if (n < first) return;
        const std::int32_t leaving = ring_wrap(std::int64_t{start} - step, size);
        const auto divisor = static_cast<float>(std::int32_t{1} << n);
        cell.value.array = sse_vector::sse_vector_sub_quotient(
            sse_vector::sse_vector_add_quotient(cell.value.array, ring_record(ring, start).array, divisor),
            ring_record(ring, leaving).array, divisor);
        start = leaving;
        // Doubling in 64 bits before the wrap cannot overflow, and only the remainder matters for
        // a ring index.
        step = ring_wrap(std::int64_t{step} * 2, size);
    });
}

namespace {

template <class Block>
using operant_line_of = std::remove_reference_t<decltype(std::declval<Block&>().outputcells.operant_line)>;
template <class Block>
using output_line_of = std::remove_reference_t<decltype(std::declval<Block&>().outputcells.output_lines[0])>;
template <class Block>
using ring_of = decltype(Block::ring);

}  // namespace

// The template's body is visible only in this source file, so other files can link just these four
// instances; another line type needs its own.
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

void input_cell_echo_step(input_echoline_block& block, const weights_A<8>& activation) noexcept {
    ring_push_record32(block.ring, activation, true, false);
    input_echolines_step(block);
}

}  // namespace ai
