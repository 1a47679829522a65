// The annealing scheme shared by the loops of the operant energy search: the
// starting energy, the candidate draw, the Metropolis acceptance and the
// temperature schedule.
//
// Draws come from the network's 15-bit generator (containers/random15.h), so
// a seeded generator gives a repeatable search. Nothing here allocates or
// locks.
#pragma once

#include <bit>
#include <cstdint>

namespace ai {

// Where every best and accepted energy starts: the largest float below 2^64,
// so that the first candidate is always taken as best and always accepted.
inline constexpr float largest_search_energy = std::bit_cast<float>(0x5F7FFFFFu);

// A candidate around the chain's value c: r = uniform draw in [-1, 1); r < 0
// gives a point between lower and c, r >= 0 one between c and upper (one
// draw).
float annealing_candidate(float c, float lower, float upper) noexcept;

// 1.0 when accepted >= candidate; otherwise exp((accepted - candidate) /
// temperature), which a NaN energy also takes.
float metropolis_acceptance(float accepted, float candidate, float temperature) noexcept;

// exp(-x); the loops pass x = k / K.
float annealing_temperature(float x) noexcept;

// The temperature of candidate k of K: annealing_temperature(k / K), k / K
// a float division. The loops ask for the same few values thousands of times
// a search, so those of the latest K are kept per thread.
float candidate_temperature(std::int32_t k, std::int32_t count) noexcept;

}  // namespace ai
