// The echo-line windows: the lines of an echo-line block hold means of the
// block's ring of past activation records over windows whose lengths double
// from one element to the next. Element n of a line is the mean of 2^n
// consecutive records; the elements lie back to back into the past from the
// line's start. The operant line starts one record behind the ring position
// and leaves its element 0 (the current record, written by the encoders)
// alone; output line k shows the same view as it was 2^(k+1) - 1 steps ago.
//
// The windows are kept by adding the record that enters each window and
// subtracting the one that leaves it (each divided by 2^n through the
// approximate reciprocal), so they stay right only when the update runs
// exactly once after each advance of the ring position. Lines and rings of
// any length (a loaded file's) are served by the same rule, wrapping around
// the ring; elements from index 31 on, whose window would not fit a 32-bit
// count, are left as they are. The activation, the ring and its position are
// never written. Runs on the step's thread; no lock, no allocation.
#pragma once

#include <cstdint>

#include "net/echoline_block.h"

namespace ai {

// Updates the elements of one line from element skip_first (0 or 1) on; the
// window of that element ends delay + skip_first records before the ring
// position. A ring without records, or a line without such an element, is
// left alone. Instances: the operant line and the output lines of both kinds
// of block, each with its block's ring.
template <class Line, class Ring>
void echoline_window_update(Line& line, Ring& ring, std::int32_t delay, bool skip_first) noexcept;

// The five window updates of one block: the operant line (delay 0, element 0
// skipped), then output lines 0 to 3 (delays 1, 3, 7, 15). The ring position
// must have been advanced for this step already.
void output_echolines_step(output_echoline_block& block) noexcept;
void input_echolines_step(input_echoline_block& block) noexcept;

// The echo-line step of an input element: the ring position advances (the
// record is written later, by the encoders), then the windows follow it.
void input_cell_echo_step(input_echoline_block& block, const weights_A<8>& activation) noexcept;

}  // namespace ai
