// Reading an energy landscape (ai::operant_input_energy_levels_struct, the
// scored candidates that the energy search left in a cell): the record
// nearest a value, the landscape's energy at a value, and the read-out of its
// (value, energy) pairs for the controller.
//
// The reads change nothing; a landscape without records reads as energy 0.0
// everywhere and has no nearest record. The caller serialises access to the
// landscape (it lives in the network's cells).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "containers/energy_records.h"
#include "containers/settings.h"

namespace ai {

// The record whose value is nearest v (the first of equal distances; a
// record at a NaN or infinite distance is never taken); null without records.
const operant_input_energy_level_struct* nearest_energy_level(const operant_input_energy_levels_struct& landscape,
                                                              float v) noexcept;

// The energy at value t of a cell whose value is c: over the records (a, e),
// the lowest of z when a == c, else z + max(0, 1 - |(a - t) / (a - c)|) x d,
// with z the gap and d = min(0, e - z) in the linear form (curvature 0.0);
// 0.0 without records. A NaN share or term gives way to the others.
float operant_energy_at(const operant_input_energy_levels_struct& landscape, float t, float c,
                        float curvature = energy_level_curvature) noexcept;

// A landscape's records laid out for many reads of operant_energy_at, which
// at() answers with the same bits, four records at a time. It copies what it
// reads when it takes the landscape: a change to the landscape afterwards
// needs a new take.
class flat_landscape {
public:
    void take(const operant_input_energy_levels_struct& landscape, float curvature = energy_level_curvature);
    float at(float t, float c) const noexcept;

private:
    bool empty_ = true;
    float gap_ = 0.0f;
    // Padded to a multiple of four; the padding is never read into a result.
    std::vector<float> values_;
    std::vector<float> depths_;
};

// (value, energy) of every record in list order into pairs[0 .. n-1], the
// vector grown to n when shorter (never shrunk), then the whole vector sorted
// by value, largest first; pairs past n from earlier calls are sorted along.
// NaN values sort after every number.
void energy_levels_sorted_pairs(const operant_input_energy_levels_struct& landscape,
                                std::vector<std::pair<float, float>>& pairs);

}  // namespace ai
