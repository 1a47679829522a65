/*
 * Draws annealing candidates, gives the chance of accepting a worse one and supplies the falling
 * temperature for that test. candidate_temperature answers from a per-thread table and works out a
 * missing entry, or an index outside the table, through temperature_of.
 */
#include "passes/annealing.h"

#include <cstddef>

#include "containers/scalar_helpers.h"

namespace ai {

// With c = 2, lower = 0 and upper = 10, a draw of -0.5 gives 1 and 0.5 gives 6, so both sides are
// equally likely however uneven their widths.
float annealing_candidate(float c, float lower, float upper) noexcept {
    const float r = uniform_random(-1.0f, 1.0f);
    if (r < 0.0f) return map_range(r, lower, c, -1.0f, 0.0f);
    return map_range(r, c, upper, 0.0f, 1.0f);
}

float metropolis_acceptance(float accepted, float candidate, float temperature) noexcept {
    if (accepted >= candidate) return 1.0f;
    // Accepted 1, candidate 3 and temperature 0.5 give exp(-4), about 0.018.
    return fast_exp((accepted - candidate) / temperature);
}

float annealing_temperature(float x) noexcept { return fast_exp(-x); }

namespace {

float temperature_of(std::int32_t k, std::int32_t count) noexcept {
    return annealing_temperature(static_cast<float>(k) / static_cast<float>(count));
}

// The temperatures of candidates 0 .. 63 of one count, each once worked out.
struct temperature_table {
    static constexpr std::int32_t size = 64;
    std::int32_t count;
    bool known[size];
    float temperature[size];
};

thread_local temperature_table t_temperatures{};

}  // namespace

float candidate_temperature(std::int32_t k, std::int32_t count) noexcept {
    if (k < 0 || k >= temperature_table::size) return temperature_of(k, count);
    temperature_table& table = t_temperatures;
    // Entries depend on k / count, so a new count makes all of them stale.
    if (table.count != count) {
        table.count = count;
        for (bool& known : table.known) known = false;
    }
    const auto i = static_cast<std::size_t>(k);
    if (!table.known[i]) {
        table.temperature[i] = temperature_of(k, count);
        table.known[i] = true;
    }
    return table.temperature[i];
}

}  // namespace ai
