// One slot of the controller's step history: a controller state and its
// weight. The controller builds its records of four slots with the default
// constructor and records a state s as step_history_slot(s).
#pragma once

#include <cstdint>

struct step_history_slot {
    std::int32_t state = 1;
    float weight = 0.0f;

    step_history_slot() = default;
    explicit step_history_slot(std::int32_t s) noexcept : state(s), weight(1.0f) {}
};

static_assert(sizeof(step_history_slot) == 8);
