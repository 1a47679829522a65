// The status header and the labels of the console screen.
#include "controller/console_screen.h"

#include <string>

#include <gtest/gtest.h>

#include "server/process_state.h"
#include "tests/controller/test_screen.h"

namespace {

using controller_test::test_screen;

// Row 1 of a window that shows `step`, `mode` and `state` at columns 1, 30
// and 50 on blanks.
std::string header_row(const std::string& step, const std::string& mode, const std::string& state) {
    // The texts fit the gaps between their columns: the longest step text here, "step: 2147483647
    // in process", has 27 characters and ends at column 27, short of the mode at 30. Each replace
    // swaps equal lengths, so the row stays 70 long.
    std::string row(70, ' ');
    row.replace(1, step.size(), step);
    row.replace(30, mode.size(), mode);
    row.replace(50, state.size(), state);
    return row;
}

TEST(ScreenHeader, ShowsTheStepTheModeAndTheDisplayedState) {
    test_screen screen(51, 73, 1, 2);
    struct Case {
        screen_status status;
        std::string expected;
    };
    // Each case draws over the one before it: no longer earlier text stays.
    const Case cases[] = {
        {{12, false, false, 6}, header_row("step: 12 in process", "mode: MODE_PREDICT", "MODE SWITCHING")},
        {{12, true, true, 1}, header_row("step: 12 complete", "mode: MODE_LEARN", "")},
        {{13, true, true, 7}, header_row("step: 13 complete", "mode: MODE_LEARN", "NET LOADED")},
        {{14, true, true, 8}, header_row("step: 14 complete", "mode: MODE_LEARN", "NET SAVED")},
        {{-1, true, true, 4}, header_row("step: -1 complete", "mode: MODE_LEARN", "")},
        {{2147483647, false, true, 5}, header_row("step: 2147483647 in process", "mode: MODE_LEARN", "")},
    };
    for (const Case& c : cases) {
        {
            console_canvas canvas;
            draw_screen_header(canvas, c.status);
        }
        // All 70 columns are compared, so leftovers show. After the first case the second must
        // blank "MODE SWITCHING" and the last two letters of "in process", which is longer than
        // "complete".
        EXPECT_EQ(screen.text_at(1, 0, 70), c.expected) << c.status.relative_step << " " << c.status.state;
    }
}

// One canvas draws both headers, so the shorter MODE_LEARN must also clear the two characters by
// which MODE_PREDICT is longer.
TEST(ScreenHeader, TheModeFollowsTheLearnFlag) {
    test_screen screen(51, 73, 1, 2);
    console_canvas canvas;
    draw_screen_header(canvas, {5, true, false, 1});
    EXPECT_EQ(screen.text_at(1, 30, 20), "mode: MODE_PREDICT  ");
    draw_screen_header(canvas, {5, true, true, 1});
    EXPECT_EQ(screen.text_at(1, 30, 20), "mode: MODE_LEARN    ");
}

// Block b is labelled with record vy + b if that lies in 0 to 2, the table having 3 records. At vy
// 1, block 2 would need record 3 and gets no label.
TEST(TableLabels, EachBlockOnTheScreenIsLabelledWithItsRecord) {
    struct Case {
        std::int32_t vy;
        const char* rows[3];  // rows 3, 39 and 75
    };
    const Case cases[] = {
        {0, {"R 0   ", "R 1   ", "R 2   "}},
        {1, {"R 1   ", "R 2   ", "......"}},
        {3, {"......", "......", "......"}},
        {-1, {"......", "R 0   ", "R 1   "}},
    };
    for (const Case& c : cases) {
        test_screen screen(127, 319, 3, 8);
        // Dots tell cells left alone from cells drawn as blanks: a block without a record must not
        // be touched at all.
        screen.fill('.');
        {
            console_canvas canvas;
            draw_table_labels(canvas, 3, c.vy);
        }
        for (int b = 0; b < 3; ++b) EXPECT_EQ(screen.text_at(3 + 36 * b, 1, 6), c.rows[b]) << c.vy << " " << b;
        // The label block is never labelled.
        EXPECT_EQ(screen.text_at(111, 1, 6), "......") << c.vy;
    }
}

// With two table blocks the labels start at row 76; with the three of ScreenTables they start 36
// rows lower, at 112.
TEST(LabelBlock, LabelsTheSixRowsBelowTheTable) {
    test_screen screen(87, 73, 2, 2);
    {
        console_canvas canvas;
        draw_label_block(canvas);
    }
    const char* labels[] = {"preferred value:", "actual value:", "discrepancy:", "actual value diff:",
                            "anticipated discrepancy diff:", "unanticipated discrepancy diff:"};
    for (int i = 0; i < 6; ++i) {
        const std::string label = labels[i];
        EXPECT_EQ(screen.text_at(76 + 2 * i, 10, static_cast<std::int32_t>(label.size()) + 28),
                  label + std::string(28, ' '));
    }
}

}  // namespace

namespace {

// The six pairs count up from `first`, so a number on the screen tells both its record and its
// row.
ai::cell_trace_record pipeline13_record(float first) {
    ai::cell_trace_record record;
    record.display_pairs = {{first, 1.0f},        {first + 1.0f, 1.0f}, {first + 2.0f, 1.0f},
                            {first + 3.0f, 1.0f}, {first + 4.0f, 1.0f}, {first + 5.0f, 1.0f}};
    return record;
}

// The 99 is a decoy: it appears in place of the expected number if the change is drawn instead of
// the value.
ai::input_view_record input_record(float value) {
    ai::input_view_record record;
    record.value = {value, 1.0f};
    record.change = {99.0f, 1.0f};
    return record;
}

// Here `current` is the number expected on the screen and `value` the decoy. The tests pass
// negative numbers, so outputs can't be mistaken for inputs.
ai::operant_view_record operant_record(float current) {
    ai::operant_view_record record;
    record.current = {current, 1.0f};
    record.value = {99.0f, 1.0f};
    return record;
}

struct TableCase {
    std::int32_t vx, vy, page_cols;
};

class ScreenTables : public testing::Test {
protected:
    // The page width reaches the drawing through a global, not an argument, so it is set before
    // the call.
    void draw(const TableCase& c) {
        g_page_cols = c.page_cols;
        console_canvas canvas;
        draw_screen_tables(canvas, pipeline13, inputs, operants, c.vx, c.vy);
    }

    test_screen screen{127, 319, 3, 8};
    const std::vector<ai::cell_trace_record> pipeline13 = {pipeline13_record(10.0f), pipeline13_record(20.0f)};
    const std::vector<ai::input_view_record> inputs = {input_record(1.0f), input_record(2.0f), input_record(3.0f),
                                                       input_record(4.0f), input_record(5.0f)};
    const std::vector<ai::operant_view_record> operants = {operant_record(-1.0f), operant_record(-2.0f)};
};

TEST_F(ScreenTables, PipelineThirteenRecordsStandBesideTheLabels) {
    screen.fill('.');
    draw({0, 0, 8});
    // Group 5 starts at column 141, group 6 at 174; the label rows at 112 to 122.
    for (int row = 0; row < 6; ++row) {
        // The leading blank is the place of the sign, where the negative outputs show their minus.
        EXPECT_EQ(screen.text_at(112 + 2 * row, 141, 3), " " + std::to_string(10 + row)) << row;
        EXPECT_EQ(screen.text_at(112 + 2 * row, 174, 3), " " + std::to_string(20 + row)) << row;
    }
}

TEST_F(ScreenTables, TheHorizontalOffsetShiftsThePipelineThirteenRecords) {
    screen.fill('.');
    draw({1, 0, 8});
    // Group 5 now shows record 1, and group 6 would need record 2, which does not exist.
    EXPECT_EQ(screen.text_at(112, 141, 3), " 20");
    EXPECT_EQ(screen.text_at(112, 174, 3), "...");
}

TEST_F(ScreenTables, GroupsBeyondThePageAreNotDrawn) {
    screen.fill('.');
    draw({0, 0, 5});
    EXPECT_EQ(screen.text_at(112, 141, 3), " 10");
    // Record 1 exists for group 6, so only the page width of 5 keeps it off the screen.
    EXPECT_EQ(screen.text_at(112, 174, 3), "...");
}

TEST_F(ScreenTables, InputsAndOutputsFillTheirRowsBlocks) {
    struct Case {
        std::int32_t vy;
        const char* inputs[3];
        const char* outputs[3];
    };
    const Case cases[] = {
        {0, {" 1", " 2", " 3"}, {"-1", "-2", ".."}},
        {1, {" 2", " 3", " 4"}, {"-2", "..", ".."}},
        {4, {" 5", "..", ".."}, {"..", "..", ".."}},
    };
    for (const Case& c : cases) {
        // Blocks without a record are left as they were, so without a new fill the numbers of the
        // case before would still stand in them.
        screen.fill('.');
        draw({0, c.vy, 8});
        for (int b = 0; b < 3; ++b) {
            EXPECT_EQ(screen.text_at(4 + 36 * b, 9, 2), c.inputs[b]) << c.vy << " " << b;
            EXPECT_EQ(screen.text_at(4 + 36 * b, 42, 2), c.outputs[b]) << c.vy << " " << b;
        }
        // The label block's own rows are never a table row's.
        EXPECT_EQ(screen.text_at(112, 9, 2), "..") << c.vy;
        EXPECT_EQ(screen.text_at(112, 42, 2), "..") << c.vy;
    }
}

}  // namespace
