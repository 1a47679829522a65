/*
 * Checks how an energy landscape, a gap plus value and energy records, is read at a probe t from a
 * cell's value c. The scalar operant_energy_at() is held against worked numbers first;
 * flat_landscape, loaded with take() and read with at(), is then held against the scalar read bit
 * for bit, so a change to the arithmetic of one has to be matched in the other. The remaining
 * cases cover the search for the record nearest a value and the copy of the records into a vector
 * sorted by value.
 */
#include "passes/energy_landscape.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

#include <bit>

#include <gtest/gtest.h>

namespace {

using level_set = ai::operant_input_energy_levels_struct;

// Owns a level set for one test. Records are appended in the order given, which the tie cases rely
// on, and the destructor gives them up through clear_records(), so a record pointer must not be
// used after the landscape is gone.
struct landscape {
    level_set set;
    landscape(float gap, std::initializer_list<std::pair<float, float>> records) {
        set.gap = gap;
        for (const auto& [value, energy] : records) {
            ai::operant_input_energy_level_struct* r = set.records.emplace_back();
            r->value = value;
            r->energy = energy;
        }
    }
    ~landscape() { set.clear_records(); }
};

// One table row, filled by position: t is the probe and c the cell's value. Both are plain floats,
// so swapping them still compiles but reads another point.
struct energy_case {
    const char* what;
    float gap;
    std::vector<std::pair<float, float>> records;
    float t;
    float c;
    // 0.0 gives the straight form. With curvature 1.0 and gap 1.0 a straight drop x becomes
    // (exp(x) - 1) / (exp(1) - 1): x = 0.5 drops about 0.378 and leaves 0.622, while x = 1.0 still
    // drops the whole gap.
    float curvature;
    float expected;
};

TEST(OperantEnergyAt, Table) {
    // The straight rows fit a tent around each record: with s = (t - c) / (value - c), the drop
    // from the gap is scaled by 1 - |s - 1|, but not below zero. Half way, s = 0.25 / 0.5 = 0.5
    // leaves 1.0 - 0.5 = 0.5; at t 0.9 with the record at 0.5, s = 2 and the drop is gone. With
    // three records the candidates at 0.3 are 0.75, 0.25 and 0.75, and the minimum is taken, not a
    // sum.
    const energy_case cases[] = {
        {"no record reads 0.0", 0.7f, {}, 0.3f, 0.1f, 0.0f, 0.0f},
        {"at the cell's value: the gap", 0.7f, {{0.5f, 0.0f}, {0.9f, -2.0f}}, 0.1f, 0.1f, 0.0f, 0.7f},
        {"at a record: min(gap, energy)", 0.7f, {{0.5f, 0.2f}}, 0.5f, 0.1f, 0.0f, 0.2f},
        {"a record above the gap does not raise it", 0.7f, {{0.5f, 3.0f}}, 0.5f, 0.1f, 0.0f, 0.7f},
        {"half way the drop is halved", 1.0f, {{0.6f, 0.0f}}, 0.35f, 0.1f, 0.0f, 0.5f},
        {"as far beyond the record as it lies from c: the gap", 1.0f, {{0.5f, 0.0f}}, 0.9f, 0.1f, 0.0f, 1.0f},
        {"farther beyond: the gap", 1.0f, {{0.5f, 0.0f}}, 1.2f, 0.1f, 0.0f, 1.0f},
        {"a record at the cell's value gives the gap", 0.4f, {{0.1f, -5.0f}}, 0.3f, 0.1f, 0.0f, 0.4f},
        {"the lowest record wins", 1.0f, {{0.5f, 0.5f}, {0.3f, 0.25f}, {0.9f, 0.0f}}, 0.3f, 0.1f, 0.0f, 0.25f},
        {"curved: a record at 0.0 reaches 0.0", 1.0f, {{0.5f, 0.0f}}, 0.5f, 0.1f, 1.0f, 0.0f},
        {"curved: a half-depth record drops less", 1.0f, {{0.5f, 0.5f}}, 0.5f, 0.1f, 1.0f,
         1.0f - (std::exp(0.5f) - 1.0f) / (std::exp(1.0f) - 1.0f)},
        {"curved with no gap: the gap", 0.0f, {{0.5f, -1.0f}}, 0.5f, 0.1f, 1.0f, 0.0f},
    };
    for (const energy_case& c : cases) {
        // The constructor takes an initializer_list, which a vector cannot turn into, so the set
        // starts empty and the row's records are appended here in table order.
        landscape l(c.gap, {});
        for (const auto& [value, energy] : c.records) {
            ai::operant_input_energy_level_struct* r = l.set.records.emplace_back();
            r->value = value;
            r->energy = energy;
        }
        EXPECT_NEAR(ai::operant_energy_at(l.set, c.t, c.c, c.curvature), c.expected, 2e-6f) << c.what;
    }
}

TEST(OperantEnergyAt, ExactAtTheCellsValueAndAtARecord) {
    // Seen from c = 0.45 the records lie on opposite sides. At t = 0.8 the record at 0.2 has s =
    // 0.35 / -0.25 = -1.4, outside its tent, so the record at 0.8 alone sets the result.
    landscape l(0.3f, {{0.8f, -0.1f}, {0.2f, 0.05f}});
    EXPECT_EQ(ai::operant_energy_at(l.set, 0.45f, 0.45f), 0.3f);
    EXPECT_FLOAT_EQ(ai::operant_energy_at(l.set, 0.8f, 0.45f), -0.1f);
    EXPECT_EQ(ai::operant_energy_at(l.set, std::nanf(""), 0.45f), 0.3f) << "a NaN share leaves the gap";
}

// The flat reader against the landscape's own read, bit for bit: record
// counts around the four lanes, a record at the cell's value, NaN and
// infinite values, energies and probes, signed zeros that tie, the curved
// form. Each probe reads at the cell's value, at every record and between.
TEST(FlatLandscape, ReadsTheSameBitsAsTheLandscape) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // There is no expected column: operant_energy_at() supplies the expected bits for each pair of
    // points.
    struct flat_case {
        const char* what;
        float gap;
        std::vector<std::pair<float, float>> records;
        float curvature;
    };
    const flat_case cases[] = {
        {"no record", 0.7f, {}, 0.0f},
        {"one record", 0.7f, {{0.5f, 0.2f}}, 0.0f},
        {"three records", 1.0f, {{0.5f, 0.5f}, {0.3f, 0.25f}, {0.9f, 0.0f}}, 0.0f},
        {"four records", 1.0f, {{-0.5f, 0.5f}, {0.3f, -0.25f}, {0.9f, 0.0f}, {1.2f, 0.75f}}, 0.0f},
        {"five records",
         0.4f,
         {{-1.5f, 0.1f}, {-0.3f, 0.35f}, {0.1f, -2.0f}, {0.6f, 0.45f}, {1.9f, 0.05f}},
         0.0f},
        {"nine records with repeated values",
         0.6f,
         {{0.2f, 0.1f},
          {0.2f, 0.3f},
          {-0.7f, 0.0f},
          {0.35f, 0.55f},
          {1.1f, 0.2f},
          {0.2f, -0.1f},
          {-1.3f, 0.6f},
          {0.8f, 0.15f},
          {0.05f, 0.4f}},
         0.0f},
        {"NaN and infinite values and energies",
         0.5f,
         {{nan, 0.1f}, {0.3f, nan}, {inf, 0.2f}, {-inf, 0.0f}, {0.7f, -inf}, {0.9f, 0.25f}},
         0.0f},
        {"signed zeros tie: the first one stays", -0.0f, {{3.0f, 0.0f}, {-3.0f, -1.0f}, {5.0f, 0.0f}}, 0.0f},
        // Read at 1.0 from 0.0: records 0, 1, 3 and 4 give NaN, record 2
        // -0.0 and record 5 +0.0, a lane before record 2's.
        {"signed zeros tie across lanes: the first record's stays",
         -0.0f,
         {{-10.0f, -inf}, {-11.0f, -inf}, {-20.0f, -1.0f}, {-12.0f, -inf}, {-13.0f, -inf}, {-30.0f, 0.5f}},
         0.0f},
        // Records 0 and 4 share a lane: -0.0, then +0.0; the others NaN.
        {"signed zeros tie in one lane: the first record's stays",
         -0.0f,
         {{-20.0f, -1.0f}, {-10.0f, -inf}, {-11.0f, -inf}, {-12.0f, -inf}, {-30.0f, 0.5f}},
         0.0f},
        {"curved", 1.0f, {{0.5f, 0.5f}, {-0.2f, 0.1f}, {0.8f, 0.9f}, {0.1f, 0.0f}, {0.4f, 0.3f}}, 1.5f},
        {"curved without a gap", 0.0f, {{0.5f, -1.0f}, {0.2f, 0.3f}}, 1.0f},
    };
    for (const flat_case& fc : cases) {
        SCOPED_TRACE(fc.what);
        landscape l(fc.gap, {});
        // Each point serves both as t and as c, so a row with six records makes 16 * 16 reads.
        // Keep 0.0 and 1.0 in the list: the signed-zero rows are worked out for a read at 1.0 from
        // 0.0.
        std::vector<float> points = {0.0f, -0.0f, 0.1f, -0.35f, 0.45f, 1.0f, 2.5f, nan, inf, -inf};
        for (const auto& [value, energy] : fc.records) {
            ai::operant_input_energy_level_struct* r = l.set.records.emplace_back();
            r->value = value;
            r->energy = energy;
            points.push_back(value);
        }
        ai::flat_landscape flat;
        // The curvature is handed over here and not to at(), and the take comes after the last
        // record has been appended.
        flat.take(l.set, fc.curvature);
        for (const float c : points) {
            for (const float t : points) {
                const float expected = ai::operant_energy_at(l.set, t, c, fc.curvature);
                // Comparing bits tells -0.0 from +0.0 and lets a NaN match the same NaN; a float
                // comparison would do neither.
                EXPECT_EQ(std::bit_cast<std::uint32_t>(flat.at(t, c)), std::bit_cast<std::uint32_t>(expected))
                    << "t " << t << ", c " << c << ": " << flat.at(t, c) << " against " << expected;
            }
        }
    }
}

// The five wide records go past one group of four lanes, so leftovers would show in the narrow
// read. A stale record at 0.3 with energy 0.2 would win over 0.45, and a stale one at 0.1 would
// pull the first read to 0.0.
TEST(FlatLandscape, ATakeReplacesTheRecordsOfTheLastOne) {
    landscape wide(1.0f, {{0.1f, 0.0f}, {0.2f, 0.1f}, {0.3f, 0.2f}, {0.4f, 0.3f}, {0.5f, 0.4f}});
    landscape narrow(0.5f, {{0.3f, 0.45f}});
    ai::flat_landscape flat;
    flat.take(wide.set);
    flat.take(narrow.set);
    EXPECT_EQ(flat.at(0.1f, 0.0f), ai::operant_energy_at(narrow.set, 0.1f, 0.0f));
    EXPECT_EQ(flat.at(0.3f, 0.0f), 0.45f);
    landscape none(0.5f, {});
    // An empty set reads 0.0, not its gap of 0.5, even right after a take that had a record.
    flat.take(none.set);
    EXPECT_EQ(flat.at(0.3f, 0.0f), 0.0f);
}

TEST(NearestEnergyLevel, FirstOfEqualDistancesAndNoneWithoutRecords) {
    landscape empty(0.0f, {});
    EXPECT_EQ(ai::nearest_energy_level(empty.set, 0.5f), nullptr);

    // 0.75, 0.25 and 0.5 are exact in binary, so both distances are exactly 0.25 and the tie is
    // real; decimals such as 0.1 could round to unequal distances.
    landscape l(0.0f, {{0.75f, 1.0f}, {0.25f, 2.0f}, {std::nanf(""), 3.0f}, {0.9f, 4.0f}});
    EXPECT_EQ(ai::nearest_energy_level(l.set, 0.5f)->energy, 1.0f) << "0.75 and 0.25 tie: the first stays";
    EXPECT_EQ(ai::nearest_energy_level(l.set, 0.85f)->energy, 4.0f);
    landscape far(0.0f, {{std::nanf(""), 1.0f}, {std::numeric_limits<float>::infinity(), 2.0f}});
    EXPECT_EQ(ai::nearest_energy_level(far.set, 0.5f), nullptr) << "NaN and infinite distances are never taken";
}

using pairs = std::vector<std::pair<float, float>>;

TEST(EnergyLevelsSortedPairs, LargestValueFirstWithTheirOwnEnergies) {
    landscape l(0.0f, {{0.2f, 1.0f}, {0.9f, 2.0f}, {-0.1f, 3.0f}});
    pairs out;
    ai::energy_levels_sorted_pairs(l.set, out);
    EXPECT_EQ(out, (pairs{{0.9f, 2.0f}, {0.2f, 1.0f}, {-0.1f, 3.0f}}));
}

// The records overwrite the leading entries and the vector is not shortened: the two records
// replace 0.5 and 0.1, the entry 0.7 survives, and the sort then puts it between them. A caller
// that wants the records alone has to pass an empty vector.
TEST(EnergyLevelsSortedPairs, ALongerVectorKeepsItsSurplusAndSortsItAlong) {
    landscape l(0.0f, {{0.2f, 1.0f}, {0.9f, 2.0f}});
    pairs out{{0.5f, 7.0f}, {0.1f, 8.0f}, {0.7f, 9.0f}};
    ai::energy_levels_sorted_pairs(l.set, out);
    EXPECT_EQ(out, (pairs{{0.9f, 2.0f}, {0.7f, 9.0f}, {0.2f, 1.0f}}));
}

TEST(EnergyLevelsSortedPairs, NoSegmentWritesNothingButTheSortStillRuns) {
    landscape l(0.0f, {});
    pairs out{{0.1f, 1.0f}, {0.3f, 2.0f}};
    ai::energy_levels_sorted_pairs(l.set, out);
    EXPECT_EQ(out, (pairs{{0.3f, 2.0f}, {0.1f, 1.0f}}));
    pairs none;
    ai::energy_levels_sorted_pairs(l.set, none);
    EXPECT_TRUE(none.empty());
}

// A plain greater-than is no strict weak ordering once NaN takes part, so NaN needs a fixed place
// in the order; here that is behind every number.
TEST(EnergyLevelsSortedPairs, NaNValuesFromAFileSortLast) {
    landscape l(0.0f, {{std::nanf(""), 1.0f}, {0.4f, 2.0f}, {std::nanf(""), 3.0f}, {0.8f, 4.0f}});
    pairs out;
    ai::energy_levels_sorted_pairs(l.set, out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], (std::pair<float, float>{0.8f, 4.0f}));
    EXPECT_EQ(out[1], (std::pair<float, float>{0.4f, 2.0f}));
    // Only the NaN values are checked: NaN equals nothing, so a pair comparison would fail, and
    // the order of the two is left open.
    EXPECT_TRUE(std::isnan(out[2].first) && std::isnan(out[3].first));
}

}  // namespace
