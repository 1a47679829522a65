// What the control step draws into the console window.
#include "controller/step_drawings.h"

#include <gtest/gtest.h>

#include "server/process_state.h"
#include "tests/controller/test_screen.h"

namespace {

using controller_test::test_screen;
using level_records = std::vector<std::vector<std::pair<float, float>>>;

// Record i starts at row 15 + 36 x i and its level j stands j rows lower, so record 1 begins at 51
// and record 3 at 123. The dots filled in beforehand show which cells were written: column 26
// keeps its dot, and the empty record 2 leaves row 87 alone.
TEST(EnergyLevels, EachCellsLevelsGoDownItsBlock) {
    test_screen screen(127, 319, 3, 8);
    screen.fill('.');
    const level_records records = {{{0.5f, -0.25f}, {0.125f, 1.0f}}, {{-1.0f, 2.0f}}, {}, {{3.0f, 4.0f}}};
    draw_energy_levels(records, false);
    EXPECT_EQ(screen.text_at(15, 26, 22), ". 0.500000 -0.250000  ");
    EXPECT_EQ(screen.text_at(16, 26, 22), ". 0.125000  1.000000  ");
    EXPECT_EQ(screen.text_at(17, 26, 22), std::string(22, '.'));
    EXPECT_EQ(screen.text_at(51, 26, 22), ".-1.000000  2.000000  ");
    EXPECT_EQ(screen.text_at(87, 27, 1), ".");
    // Record 3's block starts at row 123, still inside the window.
    EXPECT_EQ(screen.text_at(123, 27, 21), " 3.000000  4.000000  ");
}

TEST(EnergyLevels, FromTheSecondRecordTheyStandAtColumnSix) {
    test_screen screen(127, 319, 3, 8);
    screen.fill('.');
    const level_records records = {{{0.5f, -0.25f}}, {{-1.0f, 2.0f}}};
    draw_energy_levels(records, true);
    // The first record is left out altogether, but the second keeps the row of its own block, 51,
    // and only moves to the left.
    EXPECT_EQ(screen.text_at(15, 0, 60), std::string(60, '.'));
    EXPECT_EQ(screen.text_at(51, 5, 22), ".-1.000000  2.000000  ");
}

TEST(EnergyLevels, LevelsBelowTheWindowAreNotDrawn) {
    test_screen screen(51, 73, 1, 2);
    screen.fill('.');
    level_records records(1);
    // The window's last row, 50, takes level 50 - 15 = 35. Levels 36 to 99 and the second record,
    // whose block would begin at row 51, fall outside.
    for (int j = 0; j < 100; ++j) records[0].push_back({static_cast<float>(j), 0.0f});
    records.push_back({{9.0f, 9.0f}});
    draw_energy_levels(records, false);
    EXPECT_EQ(screen.text_at(50, 27, 11), " 35.000000 ");
    EXPECT_EQ(screen.text_at(14, 27, 11), std::string(11, '.'));
}

// A screen is open, but the console window is not: nothing is drawn.
TEST(EnergyLevels, WithoutAWindowNothingHappens) {
    test_screen screen(127, 319, 3, 8);
    screen.fill('.');
    // Curses itself stays up, so anything drawn to the standard window by mistake would be found
    // by the last check. The screen keeps its own pointer to its window and can still read and
    // delete it.
    g_curses_window = nullptr;
    draw_energy_levels({{{1.0f, 1.0f}}, {{2.0f, 2.0f}}}, false);
    draw_energy_levels({{{1.0f, 1.0f}}, {{2.0f, 2.0f}}}, true);
    for (int row = 0; row < 127; ++row) EXPECT_EQ(screen.text_at(row, 0, 319), std::string(319, '.')) << row;
    EXPECT_TRUE(screen.standard_window_blank());
}

}  // namespace

namespace {

// Each field gets its own offset, so a mixed-up column would show. The weight of 2 shows that a
// quotient is drawn: for base 1 the second column is 1.5 / 2 = 0.75.
ai::delay_trace_record trace_entry(float base) {
    ai::delay_trace_record entry;
    entry.cumulative = {base + 0.25f, 1.0f};
    entry.step_prediction = {base + 0.5f, 2.0f};
    entry.step_change = {base, 1.0f};
    entry.term = base + 0.75f;
    return entry;
}

// Records of three cells; case 0 of cells 0 and 2 and case 2 of cell 1 hold
// three entries.
ai::calibration_trace three_cell_trace() {
    ai::calibration_trace trace;
    trace.cell_records.resize(3);
    trace.cell_records[0].case_traces = {{trace_entry(1.0f), trace_entry(2.0f), trace_entry(3.0f)}};
    // The position in the list is the case number, so the two empty lists put this cell's entries
    // at case 2.
    trace.cell_records[1].case_traces = {{}, {}, {trace_entry(5.0f), trace_entry(6.0f), trace_entry(7.0f)}};
    trace.cell_records[2].case_traces = {{trace_entry(9.0f), trace_entry(9.0f), trace_entry(9.0f)}};
    return trace;
}

TEST(CalibrationCase, EntriesOfTheFirstTwoCellsStandInTheirColumn) {
    test_screen screen(127, 319, 3, 8);
    screen.fill('.');
    const ai::calibration_trace trace = three_cell_trace();
    // The text starts 20 columns left of a, at 53, and its 41 characters end at column 93. The
    // scan for stray output below therefore begins at 94.
    draw_calibration_case(trace, 0, 0, 0);
    // Cell 0 at a = 73: three entries, entry 0 at row 4 + 3 + 13, entry m at
    // 4 + 3 + 10 - m.
    EXPECT_EQ(screen.text_at(20, 53, 41), " 1.000000  0.750000  1.250000  1.750000  ");
    EXPECT_EQ(screen.text_at(16, 53, 41), " 2.000000  1.250000  2.250000  2.750000  ");
    EXPECT_EQ(screen.text_at(15, 53, 41), " 3.000000  1.750000  3.250000  3.750000  ");
    // Cell 1 has no case 0, cell 2 is not traced.
    for (int row = 0; row < 127; ++row) EXPECT_EQ(screen.text_at(row, 94, 60), std::string(60, '.')) << row;

    draw_calibration_case(trace, 2, 1, 1);
    // Cell 1 at a = 10 x 1 x 9 + 73 + 40 = 203, in block 1.
    EXPECT_EQ(screen.text_at(56, 183, 41), " 5.000000  2.750000  5.250000  5.750000  ");
    EXPECT_EQ(screen.text_at(51, 183, 41), " 7.000000  3.750000  7.250000  7.750000  ");
}

TEST(CalibrationCase, ACaseNoCellHoldsDrawsNothing) {
    test_screen screen(127, 319, 3, 8);
    screen.fill('.');
    const ai::calibration_trace trace = three_cell_trace();
    // A case number past the end, a negative one and a trace without cells must each leave the
    // window as it was.
    draw_calibration_case(trace, 8, 0, 2);
    draw_calibration_case(trace, -1, 0, 2);
    draw_calibration_case(ai::calibration_trace{}, 0, 0, 0);
    for (int row = 0; row < 127; ++row) EXPECT_EQ(screen.text_at(row, 0, 319), std::string(319, '.')) << row;
}

}  // namespace
