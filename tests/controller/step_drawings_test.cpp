// What the control step draws into the console window.
#include "controller/step_drawings.h"

#include <gtest/gtest.h>

#include "tests/controller/test_screen.h"

namespace {

using controller_test::test_screen;
using level_records = std::vector<std::vector<std::pair<float, float>>>;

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
    EXPECT_EQ(screen.text_at(15, 0, 60), std::string(60, '.'));
    EXPECT_EQ(screen.text_at(51, 5, 22), ".-1.000000  2.000000  ");
}

TEST(EnergyLevels, LevelsBelowTheWindowAreNotDrawn) {
    test_screen screen(51, 73, 1, 2);
    screen.fill('.');
    level_records records(1);
    for (int j = 0; j < 100; ++j) records[0].push_back({static_cast<float>(j), 0.0f});
    records.push_back({{9.0f, 9.0f}});
    draw_energy_levels(records, false);
    EXPECT_EQ(screen.text_at(50, 27, 11), " 35.000000 ");
    EXPECT_EQ(screen.text_at(14, 27, 11), std::string(11, '.'));
}

TEST(EnergyLevels, WithoutAWindowNothingHappens) {
    draw_energy_levels({{{1.0f, 1.0f}}}, false);
    draw_energy_levels({{{1.0f, 1.0f}}}, true);
}

}  // namespace
