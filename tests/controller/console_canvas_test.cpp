// Cells and texts on the console window.
#include "controller/console_canvas.h"

#include <cfloat>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "server/process_state.h"
#include "tests/controller/test_screen.h"

namespace {

using controller_test::test_screen;

TEST(CellText, FormatsAValueIntoElevenCharacters) {
    struct Case {
        float value;
        cell_format format;
        const char* text;
    };
    // The first character is the sign's place, blank unless the value is negative, and short texts
    // are padded to eleven. The table format keeps three significant digits (1234567 becomes
    // 1.23e+06), the level format six decimals. 123.0 just fills the width; FLT_MAX has 39 digits
    // before its point and is cut after the first ten, with no sign that more followed.
    const Case cases[] = {
        {0.5f, cell_format::table, " 0.5       "},
        {-0.5f, cell_format::table, "-0.5       "},
        {0.0f, cell_format::table, " 0         "},
        {1234567.0f, cell_format::table, " 1.23e+06  "},
        {-1.0e-20f, cell_format::table, "-1e-20     "},
        {0.5f, cell_format::level, " 0.500000  "},
        {-0.25f, cell_format::level, "-0.250000  "},
        {123.0f, cell_format::level, " 123.000000"},
        {FLT_MAX, cell_format::level, " 3402823466"},
        {-FLT_MAX, cell_format::level, "-3402823466"},
        {INFINITY, cell_format::table, " inf       "},
        {NAN, cell_format::table, " nan       "},
    };
    for (const Case& c : cases) EXPECT_EQ(cell_text(c.value, c.format), c.text) << c.value;
}

// A screen is open, but the console window is not: nothing reaches the
// screen's windows.
TEST(ConsoleCanvas, WithoutAWindowDrawsNothing) {
    test_screen screen(51, 40, 1, 1);
    screen.fill('.');
    g_curses_window = nullptr;
    {
        console_canvas canvas;
        EXPECT_FALSE(canvas.has_window());
        EXPECT_EQ(canvas.height(), 0);
        EXPECT_EQ(canvas.width(), 0);
        canvas.put_text(1, 1, "text");
        canvas.put_cell(2, 0, 0.5f, cell_format::table);
        canvas.draw_value_cell(0, 1, 0, {1.0f, 2.0f});
        canvas.refresh();
    }
    for (int row = 0; row < 51; ++row) EXPECT_EQ(screen.text_at(row, 0, 40), std::string(40, '.')) << row;
    // Nor may the drawing fall through to curses' standard window when the console's own is
    // missing.
    EXPECT_TRUE(screen.standard_window_blank());
}

// A text that starts inside is cut at the right edge and does not wrap into the next row; one that
// starts outside is dropped whole, so "left" at column -1 does not show up as "eft".
TEST(ConsoleCanvas, TextsStayInsideTheWindow) {
    test_screen screen(51, 40, 1, 1);
    screen.fill('.');
    {
        console_canvas canvas;
        // Columns 36 to 39 are the last four of 40, so "abcd" fits and "ef" is lost.
        canvas.put_text(2, 36, "abcdef");
        // The same in the last row, where "xy" ends in the window's bottom right corner.
        canvas.put_text(50, 38, "xyz");
        canvas.put_text(51, 0, "below");
        canvas.put_text(0, 40, "right");
        canvas.put_text(-1, 0, "above");
        canvas.put_text(0, -1, "left");
    }
    EXPECT_EQ(screen.text_at(2, 34, 6), "..abcd");
    EXPECT_EQ(screen.text_at(3, 0, 3), "...");
    EXPECT_EQ(screen.text_at(50, 37, 3), ".xy");
    EXPECT_EQ(screen.text_at(0, 0, 40), std::string(40, '.'));
}

// The first number is the pair's value divided by its weight: 1 / 2 = 0.5 and -1.5 / 3 = -0.5.
// Table rows are two screen rows apart from row 4 on, and the second block starts 36 further down,
// so row 2 of block 1 is at 4 + 2 x 2 + 36 = 44.
TEST(ConsoleCanvas, AValueCellShowsValueWeightAndZeroInItsGroup) {
    test_screen screen(87, 73, 2, 2);
    {
        console_canvas canvas;
        canvas.draw_value_cell(0, 1, 0, {1.0f, 2.0f});
        canvas.draw_value_cell(2, 2, 1, {-1.5f, 3.0f});
    }
    // Group 1's sub-columns are 9, 19 and 29; group 2's 42, 52 and 62.
    EXPECT_EQ(screen.text_at(4, 9, 30), " 0.5       2         0        ");
    EXPECT_EQ(screen.text_at(44, 42, 30), "-0.5       3         0        ");
}

// A weight of zero or FLT_MIN means there is nothing to show. The cell is then not blanked either:
// all 31 columns it could cover (two steps of ten and a text of eleven) keep their fill, and 0.3 /
// 0 is not shown as inf.
TEST(ConsoleCanvas, AValueCellWithoutAValueLeavesTheCellAsItWas) {
    test_screen screen(51, 73, 1, 2);
    screen.fill('#');
    {
        console_canvas canvas;
        canvas.draw_value_cell(0, 1, 0, {0.0f, FLT_MIN});
        canvas.draw_value_cell(1, 1, 0, {0.3f, 0.0f});
    }
    EXPECT_EQ(screen.text_at(4, 9, 31), std::string(31, '#'));
    EXPECT_EQ(screen.text_at(6, 9, 31), std::string(31, '#'));
}

TEST(ConsoleCanvas, AGroupBeyondThePageIsNotDrawn) {
    // The window is wide enough for group 3, whose cell would take columns 75 to 105 of 139, so it
    // is the page of two groups that keeps it out, not the window's edge.
    test_screen screen(51, 139, 1, 2);
    screen.fill('#');
    {
        console_canvas canvas;
        canvas.draw_value_cell(0, 3, 0, {1.0f, 1.0f});
    }
    EXPECT_EQ(screen.text_at(4, 75, 31), std::string(31, '#'));
}

TEST(ConsoleCanvas, TheSixthRowOfABlockStandsOnBlue) {
    test_screen screen(51, 73, 1, 2);
    {
        console_canvas canvas;
        for (std::int32_t row = 0; row < 6; ++row) canvas.draw_value_cell(row, 1, 0, {1.0f, 1.0f});
        canvas.put_text(0, 0, "after");
    }
    for (std::int32_t row = 0; row < 6; ++row) {
        // Counted from 0, row 5 is the sixth; it has colour pair 5 and the others pair 1.
        const short expected = row == 5 ? 5 : 1;
        EXPECT_EQ(screen.pair_at(4 + 2 * row, 9), expected) << row;
        EXPECT_EQ(screen.pair_at(4 + 2 * row, 19), expected) << row;
        // Column 38 is padding behind the zero of the third sub-column: the colour covers the
        // blanks of a cell as well as its digits.
        EXPECT_EQ(screen.pair_at(4 + 2 * row, 38), expected) << row;
    }
    // This text was drawn after the blue row, so the cell's colour must not stay on for what the
    // canvas draws next.
    EXPECT_EQ(screen.pair_at(0, 0), 1);
}

}  // namespace
