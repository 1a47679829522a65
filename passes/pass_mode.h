// The pass modes that the walks hand down to the per-classifier steps. The
// mode decides which prediction pair of a target delay element a classifier
// adds to; any other value (1 among them) selects nothing and writes nothing.
#pragma once

#include <cstdint>

namespace ai {

// From history before the energy search: the level-12 prediction.
inline constexpr std::int32_t pass_mode_history = 0;
// The echo-line update of a learning step: the level-11 prediction and the
// learning statistics.
inline constexpr std::int32_t pass_mode_echo_lines = 2;
// One energy evaluation of trial values: the level-13 prediction.
inline constexpr std::int32_t pass_mode_current = 3;

}  // namespace ai
