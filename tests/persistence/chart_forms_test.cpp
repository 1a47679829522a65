// The save forms of the chart records: counts, strings and the members of a
// data point that the format holds, in place.
#include <gtest/gtest.h>

#include "persistence/chart_forms.h"
#include "tests/persistence/file_bytes.h"

namespace {

using persistence_tests::file_bytes;
using persistence_tests::hex;
using persistence_tests::save_body;

// With no records, the element types never appear, so the body holds no class information for
// them: two 2-byte entries and three 4-byte integers, 16 bytes in all. The two sizes differ so
// that a swap would show.
TEST(ChartForm, ChartsWithoutRecordsWriteTheCountAndBothSizes) {
    ai::CHART_DATA_STRUCT_A charts;
    charts.size_a = 16;
    charts.size_b = 4;
    // Class information of the record and of its vector, the count 0.
    EXPECT_EQ(hex(save_body(charts)), hex(file_bytes().info().info().u32(0).i32(16).i32(4)));
}

// Compares a whole saved body with bytes built by hand. The first record carries one point through
// all the nesting levels and so brings out each type's class information. The second has no lines
// and shows that a type already written costs no class information again: it takes 26 bytes.
TEST(ChartForm, ADataPointWritesTheMembersOfTheFormatOnly) {
    ai::CHART_DATA_POINT point;
    point.row = 3;
    point.value = ai::make_raw(1.0f, 2.0f);
    // Four different floats, so the expected 3, 4, 5, 6 fix the order of both pairs and of the two
    // values inside each.
    point.correlation = {ai::make_raw(3.0f, 4.0f), ai::make_raw(5.0f, 6.0f)};
    point.flag_1 = true;
    point.flag_3 = true;
    point.pair_d = ai::make_raw(7.0f, 8.0f);
    point.pair_e = ai::make_raw(9.0f, 10.0f);
    point.flag_4 = true;
    // Members the format leaves out.
    point.pairs[0] = ai::make_raw(-1.0f, -1.0f);
    point.pair_c = ai::make_raw(-2.0f, -2.0f);
    // Neither 0x77 nor 0x66 occurs anywhere in the expected bytes, so either one is easy to spot
    // in the hex text if it gets written.
    point.byte_1 = 0x77;
    point.pair_list.push_back(ai::make_raw(-3.0f, -3.0f));
    point.byte_2 = 0x66;

    ai::CHART_DATA_STRUCT_A charts;
    charts.size_a = 16;
    charts.size_b = 4;
    ai::CHART_DATA_STRUCT first;
    // One line with two rows, the first holding the point and the second empty. The point is
    // copied here, so its members have to be set before this.
    first.lines.push_back({{{point}, {}}});
    first.chart_kind = 1;
    first.cell_list = 0;
    first.size_a = 16;
    first.size_b = 4;
    ai::CHART_DATA_STRUCT second;
    second.title = "ab";
    // Kind and cell list are 1, 0 in the first record and 0, 1 here, which pins their order. The
    // sizes stay unset and are expected as zeros.
    second.cell_list = 1;
    charts.charts = {first, second};

    // Each record runs lines, title, kind, cell list, then its two sizes. The last 16 and 4 belong
    // to the outer struct, after both records.
    const std::string expected = file_bytes()
                                     .info()  // CHART_DATA_STRUCT_A
                                     .info()  // its vector
                                     .u32(2)
                                     .info()  // CHART_DATA_STRUCT
                                     .info()  // its vector of lines
                                     .u32(1)
                                     .info()  // CHART_LINE_STRUCT
                                     .info()  // its vector of rows
                                     .u32(2)
                                     .info()  // a row's vector of points
                                     .u32(1)
                                     .info()  // CHART_DATA_POINT
                                     .i32(3)
                                     .info()  // cell_value
                                     .f32(1.0f)
                                     .f32(2.0f)
                                     .info()  // corr_point
                                     .f32(3.0f)
                                     .f32(4.0f)
                                     .f32(5.0f)
                                     .f32(6.0f)
                                     .u8(1)
                                     .u8(0)
                                     .u8(1)
                                     .f32(7.0f)
                                     .f32(8.0f)
                                     .f32(9.0f)
                                     .f32(10.0f)
                                     .u8(1)
                                     .u32(0)  // the second row
                                     .u32(0)  // an empty title
                                     .i32(1)
                                     .i32(0)
                                     .i32(16)
                                     .i32(4)
                                     .u32(0)  // the second record: no lines
                                     .u32(2)
                                     .text("ab")
                                     .i32(0)
                                     .i32(1)
                                     .i32(0)
                                     .i32(0)
                                     .i32(16)
                                     .i32(4);
    EXPECT_EQ(hex(save_body(charts)), hex(expected));
}

}  // namespace
