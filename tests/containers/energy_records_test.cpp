/*
 * Checks energy records, which hold a list of terms, and energy sets, which hold a list of
 * records. The main concern is who owns the nested lists: moving a record or set must empty the
 * source, and resetting, clearing or reusing a slot must release what it held. The arithmetic
 * tests cover records of unequal length and terms that span list segments. Tests fill sets through
 * fill_set, whose numbers show which record and term they belong to, and empty what they filled
 * before it goes out of scope.
 */
#include "containers/energy_records.h"

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "containers/list_iterator.h"

namespace {

using ai::operant_input_energy_level_struct;
using ai::operant_input_energy_levels_struct;

using record_list = operant_input_energy_levels_struct::record_list;
using set_list = linked_list::segmented_linked_list_customsize<operant_input_energy_levels_struct>;

// Replaces the record's terms whatever it held before: the resize fixes the count, then each term
// is overwritten.
void set_terms(operant_input_energy_level_struct& record, std::initializer_list<float> terms) {
    record.resize_levels(static_cast<std::int32_t>(terms.size()));
    std::int32_t i = 0;
    for (float t : terms) record.levels.at(i++)->value = t;
}

// Copies the terms into a vector, so a test compares count, order and exact values in one check.
std::vector<float> terms_of(operant_input_energy_level_struct& record) {
    std::vector<float> v;
    for (std::int32_t i = 0; i < record.levels.size(); ++i) v.push_back(record.levels.at(i)->value);
    return v;
}

// A set of `records` records of `terms` terms each, term j of record r being
// r * 10 + j.
void fill_set(operant_input_energy_levels_struct& set, std::int32_t records, std::int32_t terms) {
    // These three numbers and their products in the tests are exact in binary, so the checks can
    // use equality.
    set.term_count = terms;
    set.best_energy = -1.5f;
    set.best_value = 0.25f;
    set.gap = 0.125f;
    for (std::int32_t r = 0; r < records; ++r) {
        // Records are appended, not replaced, so a set that already holds some would end up with
        // more than `records`. Term 1 of record 1 is 11, and energies run 0, -1, -2.
        operant_input_energy_level_struct* record = set.records.emplace_back();
        record->value = static_cast<float>(r);
        record->energy = static_cast<float>(-r);
        record->resize_levels(terms);
        for (std::int32_t j = 0; j < terms; ++j) record->levels.at(j)->value = static_cast<float>(r * 10 + j);
    }
}

void expect_filled(operant_input_energy_levels_struct& set, std::int32_t records, std::int32_t terms) {
    // A failed ASSERT leaves this helper but not the calling test. It stops here so that at()
    // isn't asked for records that don't exist.
    ASSERT_EQ(set.records.size(), records);
    EXPECT_EQ(set.term_count, terms);
    EXPECT_EQ(set.best_energy, -1.5f);
    EXPECT_EQ(set.best_value, 0.25f);
    EXPECT_EQ(set.gap, 0.125f);
    for (std::int32_t r = 0; r < records; ++r) {
        operant_input_energy_level_struct* record = set.records.at(r);
        EXPECT_EQ(record->value, static_cast<float>(r));
        ASSERT_EQ(record->levels.size(), terms);
        for (std::int32_t j = 0; j < terms; ++j) {
            EXPECT_EQ(record->levels.at(j)->value, static_cast<float>(r * 10 + j));
        }
    }
}

TEST(EnergyLevelRecord, FreshRecordAndItsTerms) {
    operant_input_energy_level_struct record;
    EXPECT_EQ(record.value, 0.0f);
    EXPECT_EQ(record.energy, 0.0f);
    // A fresh list owns no segment at all, which differs from a list shrunk to size 0.
    EXPECT_EQ(record.levels.segment_count, 0);

    record.resize_levels(3);
    EXPECT_EQ(terms_of(record), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    // Puts 3.0 in the third slot, so the shrink and regrow below can show whether an old value
    // comes back.
    set_terms(record, {1.0f, 2.0f, 3.0f, 4.0f});
    record.resize_levels(2);
    EXPECT_EQ(terms_of(record), (std::vector<float>{1.0f, 2.0f}));
    record.resize_levels(3);
    EXPECT_EQ(terms_of(record), (std::vector<float>{1.0f, 2.0f, 0.0f})) << "a regrown term starts at 0.0";
    // Zeroing keeps the number of terms; clear_levels below gives up the storage as well.
    record.zero_levels();
    EXPECT_EQ(terms_of(record), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    record.clear_levels();
    EXPECT_EQ(record.levels.segment_count, 0);
}

TEST(EnergyLevelRecord, ResetAndClearReleaseTheTerms) {
    // Terms shrunk to none keep an empty segment; both operations release
    // it as well (the sanitizer build reports anything left behind).
    for (bool use_reset : {true, false}) {
        SCOPED_TRACE(use_reset ? "reset" : "clear_levels");
        operant_input_energy_level_struct record;
        record.value = 2.0f;
        record.energy = 3.0f;
        // More than the 1021 terms of one segment, so shrinking has a second segment to deal with.
        record.resize_levels(1500);
        record.resize_levels(0);
        // The size is 0 but a segment is still allocated. A release that looked at the size alone
        // would miss it.
        ASSERT_EQ(record.levels.segment_count, 1);
        if (use_reset) {
            record.reset();
            EXPECT_EQ(record.value, 0.0f);
            EXPECT_EQ(record.energy, 0.0f);
        } else {
            record.clear_levels();
        }
        EXPECT_EQ(record.levels.segment_count, 0);
        EXPECT_EQ(record.levels.first, nullptr);
        // The remembered position must go too, or a later lookup could start from a freed segment.
        EXPECT_EQ(record.levels.cached_index, -1);
    }
}

TEST(EnergyLevelRecord, AddScaledAndAbsSum) {
    struct Case {
        const char* name;
        std::vector<float> mine;
        std::vector<float> theirs;
        float f;
        std::vector<float> after_add;
        float abs_sum;  // of the terms before the addition
    };
    // Both operations stop at the shorter record. For "two terms" the absolute sum is |1 + 2| +
    // |-3 + 1| = 5, and the addition gives 1 + 2 * 0.5 = 2 and -3 + 1 * 0.5 = -2.5. Terms of a
    // longer `theirs` are ignored; extra terms of `mine` stay unchanged.
    const Case cases[] = {
        {"two terms", {1.0f, -3.0f}, {2.0f, 1.0f}, 0.5f, {2.0f, -2.5f}, 5.0f},
        {"other without terms", {1.0f, -3.0f}, {}, 2.0f, {1.0f, -3.0f}, 0.0f},
        {"the product first", {0.1f}, {0.3f}, 3.0f, {0.1f + 0.3f * 3.0f}, 0.1f + 0.3f},
        {"this record shorter", {1.0f}, {2.0f, 5.0f}, 1.0f, {3.0f}, 3.0f},
        {"this record longer", {1.0f, 1.0f, 1.0f}, {-2.0f}, 1.0f, {-1.0f, 1.0f, 1.0f}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        operant_input_energy_level_struct mine;
        operant_input_energy_level_struct theirs;
        for (float t : c.mine) mine.levels.push_back({t});
        for (float t : c.theirs) theirs.levels.push_back({t});

        // Has to come before add_scaled, which overwrites the terms of `mine`.
        EXPECT_EQ(mine.abs_sum_with(theirs), c.abs_sum);
        mine.add_scaled(theirs, c.f);
        EXPECT_EQ(terms_of(mine), c.after_add);
        mine.clear_levels();
        theirs.clear_levels();
    }
}

TEST(EnergyLevelRecord, SumSubtractScaleAndAppend) {
    operant_input_energy_level_struct record;
    operant_input_energy_level_struct baseline;
    for (float t : {0.1f, 0.2f, 0.3f}) record.append_level(t);
    for (float t : {0.05f, 1.0f}) baseline.append_level(t);
    EXPECT_EQ(record.levels_sum(), (0.0f + 0.1f) + 0.2f + 0.3f) << "in list order from 0.0";
    // The baseline has two terms, so the third, 0.3, is left as it was.
    record.subtract_levels(baseline);
    EXPECT_EQ(terms_of(record), (std::vector<float>{0.1f - 0.05f, 0.2f - 1.0f, 0.3f})) << "as far as the baseline goes";
    baseline.subtract_levels(record);
    EXPECT_EQ(baseline.levels.size(), 2) << "a shorter record takes no terms of the longer";
    record.scale_levels(2.0f);
    // Doubling is exact in binary floating point, so 0.3f * 2.0f equals 0.6f to the last bit.
    EXPECT_EQ(terms_of(record), (std::vector<float>{(0.1f - 0.05f) * 2.0f, (0.2f - 1.0f) * 2.0f, 0.6f}));
    operant_input_energy_level_struct empty;
    EXPECT_EQ(empty.levels_sum(), 0.0f);
    record.clear_levels();
    baseline.clear_levels();
}

TEST(EnergyLevelSet, NormaliseToBestAndScale) {
    operant_input_energy_levels_struct set;
    fill_set(set, 3, 2);  // energies 0, -1, -2; best -1.5, value 0.25, gap 0.125
    // Subtracts best_energy from each energy and then sets it to 0: record 2 goes from -2 to -2 +
    // 1.5 = -0.5. The gap is a difference already, so it doesn't move.
    set.normalise_to_best();
    EXPECT_EQ(set.best_energy, 0.0f);
    EXPECT_EQ(set.records.at(2)->energy, -0.5f);
    EXPECT_EQ(set.gap, 0.125f);
    // Multiplies energies, terms and the gap, but not values. Record 0 has energy 1.5 by now and
    // gets 6; term 1 of record 1 goes from 11 to 44.
    set.scale(4.0f);
    EXPECT_EQ(set.gap, 0.5f);
    EXPECT_EQ(set.best_value, 0.25f) << "values are not scaled";
    EXPECT_EQ(set.records.at(0)->energy, 6.0f);
    EXPECT_EQ(set.records.at(1)->value, 1.0f);
    EXPECT_EQ(set.records.at(1)->levels.at(1)->value, 44.0f);
    set.clear_records();
}

TEST(EnergyLevelRecord, TermsSpanSegments) {
    operant_input_energy_level_struct mine;
    operant_input_energy_level_struct theirs;
    // Five more than a segment of 1021 holds, so the loops over terms must step into a second
    // segment.
    const std::int32_t n = 1021 + 5;
    mine.resize_levels(n);
    theirs.resize_levels(n);
    ASSERT_EQ(theirs.levels.segment_count, 2);
    for (std::int32_t i = 0; i < n; ++i) theirs.levels.at(i)->value = 1.0f;
    mine.add_scaled(theirs, 2.0f);
    EXPECT_EQ(mine.levels.at(n - 1)->value, 2.0f);
    // Each term is |2 + 1| = 3, and 3 * 1026 = 3078 is a whole number that a float holds exactly,
    // so order and rounding don't matter.
    EXPECT_EQ(mine.abs_sum_with(theirs), 3.0f * n);
    mine.clear_levels();
    theirs.clear_levels();
}

TEST(EnergyLevelSet, FreshSetAndReset) {
    operant_input_energy_levels_struct set;
    EXPECT_EQ(set.records.segment_count, 0);
    EXPECT_EQ(set.get_n(), 0);
    EXPECT_EQ(set.best_energy, 0.0f);

    fill_set(set, 4, 3);
    // Keeps the four records but resets each one, terms included. The term count stays 3 while the
    // term lists are empty, so after a reset get_n() doesn't say how many terms a record holds.
    set.reset();
    EXPECT_EQ(set.records.size(), 4);
    EXPECT_EQ(set.get_n(), 3) << "reset keeps the term count";
    EXPECT_EQ(set.best_energy, 0.0f);
    EXPECT_EQ(set.best_value, 0.0f);
    EXPECT_EQ(set.gap, 0.0f);
    for (std::int32_t r = 0; r < 4; ++r) {
        EXPECT_EQ(set.records.at(r)->value, 0.0f);
        EXPECT_EQ(set.records.at(r)->energy, 0.0f);
        EXPECT_EQ(set.records.at(r)->levels.segment_count, 0);
    }
    set.clear_records();
    EXPECT_EQ(set.records.segment_count, 0);
}

TEST(EnergyLevelSet, RecordListGrowsPast145AndReusesSlotsAsFreshRecords) {
    operant_input_energy_levels_struct set;
    // A segment holds 145 records, so the last one stands alone in a second segment.
    fill_set(set, 146, 2);
    EXPECT_EQ(set.records.segment_count, 2);
    EXPECT_EQ(set.records.last->count, 1);

    // A record removed with the destroy flag has released its terms; a slot
    // taken again holds a reset record.
    set.records.pop_back(true, false);
    // Reads the slot of the record just removed, which relies on the emptied second segment still
    // being linked after the pop.
    EXPECT_EQ(set.records.first->next->slot(0)->levels.segment_count, 0);
    // Removes record 144, the last of the first segment, so the append below takes a slot that
    // held value 144 and two terms.
    set.records.pop_back(true, false);
    operant_input_energy_level_struct* again = set.records.emplace_back();
    EXPECT_EQ(again->value, 0.0f);
    EXPECT_EQ(again->levels.segment_count, 0);
    set.clear_records();
}

TEST(EnergyLevelSet, HandOverMovesTheRecordsToTheNewOwner) {
    // The search fills a working list of sets, then each cell takes its set;
    // the working list is emptied afterwards, with or without the destroy
    // flag.
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "working list destroyed" : "working list removed without destroy");
        set_list working;
        fill_set(*working.emplace_back(), 3, 4);
        fill_set(*working.emplace_back(), 2, 1);

        operant_input_energy_levels_struct cell;
        operant_input_energy_levels_struct other_cell;
        fill_set(cell, 5, 2);  // what the cell held before: released by the take-over
        // The assignment releases the five old records, takes over the three and leaves the source
        // empty. Were the source to keep its list, clearing the working list with the destroy flag
        // would free records that the cell now uses.
        cell = std::move(*working.at(0));
        other_cell = std::move(*working.at(1));
        EXPECT_EQ(working.at(0)->records.segment_count, 0) << "the source no longer holds the records";

        working.clear(destroy);
        // Checked after the working list is gone, so it shows that the cells own the records and
        // don't just point into the list.
        expect_filled(cell, 3, 4);
        expect_filled(other_cell, 2, 1);
        other_cell.clear_records();

        // Move construction follows the same rule: `cell` ends up empty and needs no clearing, and
        // `taken` is the one to clear.
        operant_input_energy_levels_struct taken(std::move(cell));
        EXPECT_EQ(cell.records.segment_count, 0);
        expect_filled(taken, 3, 4);
        taken.clear_records();
    }
}

TEST(EnergyLevelSet, RecordsMoveOutOfTheirList) {
    record_list records;
    // Points into the list's own storage, so it may be used until records.clear() below.
    operant_input_energy_level_struct* first = records.emplace_back();
    first->value = 0.5f;
    set_terms(*first, {7.0f, 8.0f});

    operant_input_energy_level_struct kept(std::move(*first));
    // With the slot empty, clearing the list can't release the terms that `kept` now holds.
    EXPECT_EQ(first->levels.segment_count, 0);
    records.clear();
    EXPECT_EQ(kept.value, 0.5f);
    EXPECT_EQ(terms_of(kept), (std::vector<float>{7.0f, 8.0f}));

    // Pushing moves the record into the list.
    records.push_back(std::move(kept));
    // Ownership has passed back to the list, so records.clear() at the end frees the terms and
    // `kept` needs no call of its own.
    EXPECT_EQ(kept.levels.segment_count, 0);
    EXPECT_EQ(terms_of(*records.at(0)), (std::vector<float>{7.0f, 8.0f}));
    records.clear();
}

TEST(EnergyLevelSet, SlotTakenByAnAppendReleasesWhatItStillHeld) {
    set_list sets;
    fill_set(*sets.emplace_back(), 2, 3);
    // Without the destroy flag the slot keeps its two records although the list no longer counts
    // it.
    sets.pop_back(false, false);  // removed without handing the records on
    operant_input_energy_levels_struct* fresh = sets.emplace_back();
    // The append reuses that slot and has to release the old records before resetting it, or
    // nothing would refer to them any more. The term count of 3 and best value of 0.25 must be
    // gone as well.
    EXPECT_EQ(fresh->records.segment_count, 0);
    EXPECT_EQ(fresh->term_count, 0);
    EXPECT_EQ(fresh->best_value, 0.0f);
    sets.clear();
}

TEST(CountingListIteratorOverTerms, WalksFromAStartIndex) {
    operant_input_energy_level_struct record;
    set_terms(record, {0.0f, 1.0f, 2.0f, 3.0f, 4.0f});
    linked_list::counting_list_iterator<type_array::NT_W<float>> it(&record.levels, 2);
    // The position is an index in the list, not a count of steps taken: it starts at 2 and is 5,
    // the list's size, after three steps.
    EXPECT_EQ(it.position, 2);
    EXPECT_EQ(it.get()->value, 2.0f);
    for (int i = 0; i < 3; ++i) {
        // Asked before each step, so the last term, index 4, still counts as inside; the end is
        // one past it.
        EXPECT_FALSE(it.at_end());
        it.advance();
    }
    EXPECT_TRUE(it.at_end());
    EXPECT_EQ(it.position, 5);
    record.clear_levels();
}

}  // namespace
