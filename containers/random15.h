// The 15-bit random generator of the network: the runtime library's classic
// linear congruential generator (state = state * 214013 + 2531011, draw =
// bits 16 to 30 of the new state), with one state for the whole process.
//
// The network seeds it with the time when it is built; tests seed it to get
// a known sequence (seed 1 gives 41, 18467, 6334, 26500, 19169). Before any
// seed the state is 1. Any thread may draw; concurrent draws each get a
// different step of the one sequence.
#pragma once

#include <cstdint>

namespace ai {

inline constexpr std::int32_t random15_max = 32767;

void random15_seed(std::uint32_t seed) noexcept;

// The next draw, 0 to 32767.
std::int32_t random15_next() noexcept;

}  // namespace ai
