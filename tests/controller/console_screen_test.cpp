// The status header and the labels of the console screen.
#include "controller/console_screen.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/controller/test_screen.h"

namespace {

using controller_test::test_screen;

// Row 1 of a window that shows `step`, `mode` and `state` at columns 1, 30
// and 50 on blanks.
std::string header_row(const std::string& step, const std::string& mode, const std::string& state) {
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
        EXPECT_EQ(screen.text_at(1, 0, 70), c.expected) << c.status.relative_step << " " << c.status.state;
    }
}

TEST(ScreenHeader, TheModeFollowsTheLearnFlag) {
    test_screen screen(51, 73, 1, 2);
    console_canvas canvas;
    draw_screen_header(canvas, {5, true, false, 1});
    EXPECT_EQ(screen.text_at(1, 30, 20), "mode: MODE_PREDICT  ");
    draw_screen_header(canvas, {5, true, true, 1});
    EXPECT_EQ(screen.text_at(1, 30, 20), "mode: MODE_LEARN    ");
}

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
