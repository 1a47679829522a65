// The controller's step histories: rings of the last 256 input records,
// levels and recorded actions. A push overwrites the record at the write
// index and advances the index (255 wraps to 0); only the newest record, the
// one before the write index, is read. Not locked: the step's thread alone
// uses them.
#pragma once

#include <array>
#include <cstdint>

#include "containers/step_history_slot.h"

// The eight network inputs of a working step: the three switches, then zeros.
using InputRecord = std::array<float, 8>;
// {level, 0.0, 0.0, 0.0}.
using LevelRecord = std::array<float, 4>;
// Four {state, weight} slots: pair 0 holds the recorded state with weight 1.
using ActionRecord = std::array<step_history_slot, 4>;

template <class Record>
class step_ring {
public:
    static constexpr std::int32_t length = 256;

    // Every record value-initialised: zeros, or {1, 0.0} slots.
    step_ring() : records{} {}

    void push(const Record& record) noexcept {
        records[static_cast<std::size_t>(write_index)] = record;
        write_index = write_index + 1 == length ? 0 : write_index + 1;
    }
    const Record& newest() const noexcept {
        return records[static_cast<std::size_t>(write_index == 0 ? length - 1 : write_index - 1)];
    }
    const Record& at(std::int32_t i) const noexcept { return records[static_cast<std::size_t>(i)]; }
    std::int32_t next_write_index() const noexcept { return write_index; }

private:
    std::array<Record, length> records;
    std::int32_t write_index = 0;
};
