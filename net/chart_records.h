// The chart records of the console's network view: ai::CHART_DATA_STRUCT_A
// (the controller's view: its display records and two sizes),
// ai::CHART_DATA_STRUCT (one display record: its chart lines, a title and
// four ints that the network's read-out writes), ai::CHART_LINE_STRUCT (rows
// of data points) and ai::CHART_DATA_POINT, one record of the display's
// chart table.
//
// Nothing in this system fills chart lines or titles: a display record
// carries its four ints only. The records are plain values; the controller
// and the display own them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "containers/cell_value.h"

namespace ai {

template <class A, class B>
struct corr_point {
    A first{};
    B second{};
};

// Its fields follow the table's record layout; only the display gives
// them meaning.
struct CHART_DATA_POINT {
    // Row of the chart table this record updates; -1: none.
    std::int32_t row = -1;
    cell_value value;
    corr_point<cell_value, cell_value> correlation;
    cell_value pairs[2];
    cell_value pair_c;
    bool flag_1 = false;
    std::uint8_t byte_1 = 0;
    bool flag_2 = false;
    bool flag_3 = false;
    cell_value pair_d;
    std::vector<cell_value> pair_list;
    cell_value pair_e;
    bool flag_4 = false;
    std::uint8_t byte_2 = 0;
};

struct CHART_LINE_STRUCT {
    std::vector<std::vector<CHART_DATA_POINT>> points;
};

struct CHART_DATA_STRUCT {
    std::vector<CHART_LINE_STRUCT> lines;
    std::string title;
    // Unwritten records hold 0.
    std::int32_t chart_kind = 0;
    // 0: a record of the input cells, 1: of the output cells.
    std::int32_t cell_list = 0;
    std::int32_t size_a = 0;
    std::int32_t size_b = 0;
};

struct CHART_DATA_STRUCT_A {
    std::vector<CHART_DATA_STRUCT> charts;
    // Set by the controller's redraw (16 and 4) and copied into each record.
    std::int32_t size_a = 0;
    std::int32_t size_b = 0;
};

}  // namespace ai
