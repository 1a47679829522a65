#include "passes/annealing.h"

#include "containers/scalar_helpers.h"

namespace ai {

float annealing_candidate(float c, float lower, float upper) noexcept {
    const float r = uniform_random(-1.0f, 1.0f);
    if (r < 0.0f) return map_range(r, lower, c, -1.0f, 0.0f);
    return map_range(r, c, upper, 0.0f, 1.0f);
}

float metropolis_acceptance(float accepted, float candidate, float temperature) noexcept {
    if (accepted >= candidate) return 1.0f;
    return fast_exp((accepted - candidate) / temperature);
}

float annealing_temperature(float x) noexcept { return fast_exp(-x); }

}  // namespace ai
