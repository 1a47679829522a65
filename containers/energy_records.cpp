#include "containers/energy_records.h"

#include <cmath>
#include <utility>

#include "containers/list_iterator.h"

namespace ai {

namespace {

using term = type_array::NT_W<float>;
using term_list = operant_input_energy_level_struct::term_list;

// Walking reads a list without changing it; the iterators take the list by
// pointer to non-const for the walks that write.
term_list* walked(const term_list& list) { return const_cast<term_list*>(&list); }

}  // namespace

operant_input_energy_level_struct::operant_input_energy_level_struct(operant_input_energy_level_struct&& other) noexcept
    : value(other.value), energy(other.energy), levels(std::move(other.levels)) {}

operant_input_energy_level_struct& operant_input_energy_level_struct::operator=(
    operant_input_energy_level_struct&& other) noexcept {
    if (this != &other) {
        clear_levels();
        value = other.value;
        energy = other.energy;
        levels = std::move(other.levels);
    }
    return *this;
}

void operant_input_energy_level_struct::reset() {
    value = 0.0f;
    energy = 0.0f;
    clear_levels();
    zero_levels();
}

void operant_input_energy_level_struct::clear_levels() {
    levels.resize(0, true, true);
    levels.clear();
}

void operant_input_energy_level_struct::resize_levels(std::int32_t n) { levels.resize(n, false, false); }

void operant_input_energy_level_struct::zero_levels() {
    bool at_end = false;
    for (linked_list::segmented_list_iterator<term> it(&levels, &at_end); !at_end; it.advance(&at_end)) {
        it.get(false, false)->value = 0.0f;
    }
}

void operant_input_energy_level_struct::add_scaled(const operant_input_energy_level_struct& other, float f) {
    if (other.levels.empty()) return;
    linked_list::counting_list_iterator<term> theirs(walked(other.levels), 0);
    bool mine_at_end = false;
    linked_list::segmented_list_iterator<term> mine(&levels, &mine_at_end);
    while (!theirs.at_end() && !mine_at_end) {
        const float product = theirs.get()->value * f;
        mine.get(false, false)->value += product;
        theirs.advance();
        mine.advance(&mine_at_end);
    }
}

float operant_input_energy_level_struct::abs_sum_with(const operant_input_energy_level_struct& other) const {
    if (other.levels.empty()) return 0.0f;
    float sum = 0.0f;
    linked_list::counting_list_iterator<term> theirs(walked(other.levels), 0);
    bool mine_at_end = false;
    linked_list::segmented_list_iterator<term> mine(walked(levels), &mine_at_end);
    while (!theirs.at_end() && !mine_at_end) {
        sum += std::fabs(mine.get(false, false)->value + theirs.get()->value);
        theirs.advance();
        mine.advance(&mine_at_end);
    }
    return sum;
}

void operant_input_energy_level_struct::append_level(float term) { levels.emplace_back()->value = term; }

float operant_input_energy_level_struct::levels_sum() const {
    float sum = 0.0f;
    for (const term_list::segment_type* s = levels.first; s != nullptr; s = s->next) {
        for (std::int32_t i = 0; i < s->count; ++i) sum += s->slot(i)->value;
    }
    return sum;
}

void operant_input_energy_level_struct::subtract_levels(const operant_input_energy_level_struct& other) {
    if (other.levels.empty()) return;
    linked_list::counting_list_iterator<term> theirs(walked(other.levels), 0);
    bool mine_at_end = false;
    linked_list::segmented_list_iterator<term> mine(&levels, &mine_at_end);
    while (!theirs.at_end() && !mine_at_end) {
        mine.get(false, false)->value -= theirs.get()->value;
        theirs.advance();
        mine.advance(&mine_at_end);
    }
}

void operant_input_energy_level_struct::scale_levels(float f) {
    for (term_list::segment_type* s = levels.first; s != nullptr; s = s->next) {
        for (std::int32_t i = 0; i < s->count; ++i) s->slot(i)->value *= f;
    }
}

operant_input_energy_levels_struct::operant_input_energy_levels_struct(operant_input_energy_levels_struct&& other) noexcept
    : records(std::move(other.records)),
      term_count(other.term_count),
      best_energy(other.best_energy),
      best_value(other.best_value),
      gap(other.gap) {}

operant_input_energy_levels_struct& operant_input_energy_levels_struct::operator=(
    operant_input_energy_levels_struct&& other) noexcept {
    if (this != &other) {
        clear_records();
        records = std::move(other.records);
        term_count = other.term_count;
        best_energy = other.best_energy;
        best_value = other.best_value;
        gap = other.gap;
    }
    return *this;
}

void operant_input_energy_levels_struct::clear_records() {
    records.resize(0, true, true);
    records.clear();
}

void operant_input_energy_levels_struct::reset() {
    best_energy = 0.0f;
    best_value = 0.0f;
    gap = 0.0f;
    const std::int32_t n = records.size();
    clear_records();
    records.resize(n);
}

void operant_input_energy_levels_struct::normalise_to_best() {
    for (record_list::segment_type* s = records.first; s != nullptr; s = s->next) {
        for (std::int32_t i = 0; i < s->count; ++i) s->slot(i)->energy -= best_energy;
    }
    best_energy = 0.0f;
}

void operant_input_energy_levels_struct::scale(float f) {
    gap *= f;
    best_energy *= f;
    for (record_list::segment_type* s = records.first; s != nullptr; s = s->next) {
        for (std::int32_t i = 0; i < s->count; ++i) {
            operant_input_energy_level_struct& r = *s->slot(i);
            r.energy *= f;
            r.scale_levels(f);
        }
    }
}

}  // namespace ai
