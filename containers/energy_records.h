// The records of the energy search: ai::operant_input_energy_level_struct
// (one tried value: the value, its energy and one float per energy term) and
// ai::operant_input_energy_levels_struct (the tried values of one cell with
// the term count, the best energy, its value and the gap), and the bindings
// of both to the segmented lists.
//
// A record owns the segments of its lists alone. It cannot be copied: it is
// handed to a new owner by moving it, which leaves the source empty, and a
// move onto a record first releases what that record held. Destroying a
// record releases nothing (records live in list slots, whose destruction
// must not release): an owner empties a record with clear_levels or
// clear_records, or removes it from its list with the destroy flag, before
// dropping it. reset releases what it drops. Nothing here locks.
#pragma once

#include <cstdint>

#include "containers/fixed_arrays.h"
#include "containers/list_layouts.h"
#include "containers/segmented_list.h"

namespace ai {

struct operant_input_energy_level_struct {
    using term_list = linked_list::segmented_linked_list_customsize<type_array::NT_W<float>>;

    float value = 0.0f;
    float energy = 0.0f;
    term_list levels;

    operant_input_energy_level_struct() = default;
    operant_input_energy_level_struct(const operant_input_energy_level_struct&) = delete;
    operant_input_energy_level_struct& operator=(const operant_input_energy_level_struct&) = delete;
    // Takes other's fields and terms; other is left without terms.
    operant_input_energy_level_struct(operant_input_energy_level_struct&& other) noexcept;
    // Releases this record's terms, then takes other's.
    operant_input_energy_level_struct& operator=(operant_input_energy_level_struct&& other) noexcept;
    ~operant_input_energy_level_struct() = default;

    // value = energy = 0.0 and no terms; the terms held before are released.
    void reset();
    // Empties the terms and releases their segments.
    void clear_levels();
    // Grows with 0.0 terms; shrinks from the end keeping the segments.
    void resize_levels(std::int32_t n);
    void zero_levels();
    // levels[i] += other.levels[i] * f over other's terms (the product formed
    // first); stops early where this record has fewer terms.
    void add_scaled(const operant_input_energy_level_struct& other, float f);
    // Sum of |levels[i] + other.levels[i]| over other's terms (as far as this
    // record has terms); 0.0 when other has none.
    float abs_sum_with(const operant_input_energy_level_struct& other) const;
    // Appends one term (a new segment comes from the general heap).
    void append_level(float term);
    // The terms summed in list order from 0.0.
    float levels_sum() const;
    // levels[i] -= other.levels[i] over other's terms, as far as this record
    // has terms.
    void subtract_levels(const operant_input_energy_level_struct& other);
    // Every term multiplied by f.
    void scale_levels(float f);
};

}  // namespace ai

namespace linked_list {

template <>
struct list_traits<ai::operant_input_energy_level_struct>
    : list_traits_base<ai::operant_input_energy_level_struct, layouts::energy_level_record> {
    // A slot taken by an append is reset; a removed record empties its terms.
    static void emplace_in_slot(ai::operant_input_energy_level_struct* slot) { slot->reset(); }
    static void release_element(ai::operant_input_energy_level_struct* slot) { slot->clear_levels(); }
};

}  // namespace linked_list

namespace ai {

struct operant_input_energy_levels_struct {
    using record_list = linked_list::segmented_linked_list_customsize<operant_input_energy_level_struct>;

    record_list records;
    // Terms of every record of the set.
    std::int32_t term_count = 0;
    float best_energy = 0.0f;
    float best_value = 0.0f;
    // Energy of the record nearest the current value minus best_energy.
    float gap = 0.0f;

    operant_input_energy_levels_struct() = default;
    operant_input_energy_levels_struct(const operant_input_energy_levels_struct&) = delete;
    operant_input_energy_levels_struct& operator=(const operant_input_energy_levels_struct&) = delete;
    // Takes every field of other; other is left without records.
    operant_input_energy_levels_struct(operant_input_energy_levels_struct&& other) noexcept;
    // Releases this set's records (clear_records), then takes other's fields.
    operant_input_energy_levels_struct& operator=(operant_input_energy_levels_struct&& other) noexcept;
    ~operant_input_energy_levels_struct() = default;

    // Empties the records, each with its terms, and releases the segments.
    void clear_records();
    // Zeroes the three floats and replaces the records by as many fresh ones
    // (value, energy 0.0, no terms); term_count stays.
    void reset();
    // Every record's energy -= best_energy, then best_energy := 0.0.
    void normalise_to_best();
    // gap, best_energy, every record's energy and every term multiplied by f;
    // the values stay.
    void scale(float f);
    std::int32_t get_n() const noexcept { return term_count; }
};

}  // namespace ai

namespace linked_list {

template <>
struct list_traits<ai::operant_input_energy_levels_struct>
    : list_traits_base<ai::operant_input_energy_levels_struct, layouts::energy_level_set> {
    // An append builds a fresh set; whatever the slot still held is released.
    static void emplace_in_slot(ai::operant_input_energy_levels_struct* slot) {
        *slot = ai::operant_input_energy_levels_struct{};
    }
    static void release_element(ai::operant_input_energy_levels_struct* slot) { slot->clear_records(); }
};

}  // namespace linked_list

namespace ai {

using level_record = operant_input_energy_level_struct;
using level_set = operant_input_energy_levels_struct;

// A level record owned by a scope: its terms are released when it goes.
struct owned_level_record {
    level_record record;
    owned_level_record() = default;
    owned_level_record(const owned_level_record&) = delete;
    owned_level_record& operator=(const owned_level_record&) = delete;
    ~owned_level_record() { record.clear_levels(); }
};

}  // namespace ai
