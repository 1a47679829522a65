/*
 * Keeps a two-level structure, a set of records that each hold a list of float terms, and does the
 * arithmetic on it. Work on two records walks both term lists in step through zip_terms and ends
 * with the shorter one; work on one record or set walks the segments directly. Clearing and
 * scaling a set reach down into the terms of its records. Both move assignments clear the target
 * before taking over the source's list.
 */
#include "containers/energy_records.h"

#include <cmath>
#include <utility>


namespace ai {

namespace {

using term_list = operant_input_energy_level_struct::term_list;

// fn(term i of mine, term i of theirs) for i = 0, 1, ... as long as both
// lists have term i. Every segment but a list's last is full, so the two
// lists' segments pair up.
template <class Mine, class Fn>
void zip_terms(Mine& mine, const term_list& theirs, Fn&& fn) {
    auto* s = mine.first;
    const term_list::segment_type* t = theirs.first;
    while (s != nullptr && t != nullptr) {
        // With segments of four, lists of 10 and 7 terms pair four terms, then three, and stop.
        const std::int32_t n = s->count < t->count ? s->count : t->count;
        for (std::int32_t i = 0; i < n; ++i) fn(s->slots[i].value, t->slots[i].value);
        // A segment that is not full is the last of its list, so no further pairs exist.
        if (n < term_list::capacity) return;
        s = s->next;
        t = t->next;
    }
}

}  // namespace

operant_input_energy_level_struct::operant_input_energy_level_struct(operant_input_energy_level_struct&& other) noexcept
    : value(other.value), energy(other.energy), levels(std::move(other.levels)) {}

operant_input_energy_level_struct& operant_input_energy_level_struct::operator=(
    operant_input_energy_level_struct&& other) noexcept {
    // Without this guard a self-move would release the very terms it is about to take.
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
    // The true flags make the shrink release what it drops, whereas resize_levels passes false to
    // keep the segments for reuse.
    levels.resize(0, true, true);
    levels.clear();
}

void operant_input_energy_level_struct::resize_levels(std::int32_t n) { levels.resize(n, false, false); }

// Only slots below each segment's count are written, so the number of terms stays the same.
void operant_input_energy_level_struct::zero_levels() {
    for (term_list::segment_type* s = levels.first; s != nullptr; s = s->next) {
        for (std::int32_t i = 0; i < s->count; ++i) s->slots[i].value = 0.0f;
    }
}

void operant_input_energy_level_struct::add_scaled(const operant_input_energy_level_struct& other, float f) {
    // Each of other's terms arrives by value, so a record may be added to itself: a term t becomes
    // t + t * f.
    zip_terms(levels, other.levels, [f](float& mine, float theirs) {
        const float product = theirs * f;
        mine += product;
    });
}

float operant_input_energy_level_struct::abs_sum_with(const operant_input_energy_level_struct& other) const {
    float sum = 0.0f;
    // The terms are added before the absolute value is taken, so opposite signs cancel: {1, -2}
    // with {-1, 5} gives 0 + 3 = 3. Neither record changes.
    zip_terms(levels, other.levels, [&sum](const float& mine, float theirs) { sum += std::fabs(mine + theirs); });
    return sum;
}

void operant_input_energy_level_struct::append_level(float term) { levels.emplace_back()->value = term; }

// The order matters for the bits of the result, because float addition rounds at each step: 1e8,
// 1, -1e8 sums to 0, while 1e8, -1e8, 1 sums to 1.
float operant_input_energy_level_struct::levels_sum() const {
    float sum = 0.0f;
    for (const term_list::segment_type* s = levels.first; s != nullptr; s = s->next) {
        for (std::int32_t i = 0; i < s->count; ++i) sum += s->slot(i)->value;
    }
    return sum;
}

void operant_input_energy_level_struct::subtract_levels(const operant_input_energy_level_struct& other) {
    zip_terms(levels, other.levels, [](float& mine, float theirs) { mine -= theirs; });
}

void operant_input_energy_level_struct::scale_levels(float f) {
    for (term_list::segment_type* s = levels.first; s != nullptr; s = s->next) {
        for (std::int32_t i = 0; i < s->count; ++i) s->slot(i)->value *= f;
    }
}

// The source loses its records but keeps its term count and floats, so its term_count no longer
// describes anything it holds.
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
    // Each record must give up its terms before the segments holding the records go, since
    // destroying a record releases nothing.
    records.resize(0, true, true);
    records.clear();
}

void operant_input_energy_levels_struct::reset() {
    best_energy = 0.0f;
    best_value = 0.0f;
    gap = 0.0f;
    // The size has to be read before clear_records, which brings it to zero.
    const std::int32_t n = records.size();
    clear_records();
    // The fresh records have no terms, so add_scaled onto one changes nothing until resize_levels
    // or append_level gives it terms.
    records.resize(n);
}

// With best_energy -3, energies -3 and 1 become 0 and 4. The gap is already a difference and the
// terms are not shifted, so both stay; a second call subtracts 0.0.
void operant_input_energy_levels_struct::normalise_to_best() {
    for (record_list::segment_type* s = records.first; s != nullptr; s = s->next) {
        for (std::int32_t i = 0; i < s->count; ++i) s->slot(i)->energy -= best_energy;
    }
    best_energy = 0.0f;
}

void operant_input_energy_levels_struct::scale(float f) {
    // The gap is a difference of energies and so scales like them: energies 2 and 6 with gap 4 and
    // f = 0.5 become 1 and 3 with gap 2.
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
