// Lines of the data log.
#include "controller/data_log.h"

#include <cfloat>
#include <sstream>

#include <gtest/gtest.h>

namespace {

using value_list = linked_list::segmented_linked_list_customsize<ai::cell_value>;

value_list list_of(std::initializer_list<ai::cell_value> pairs) {
    value_list list;
    for (const ai::cell_value& pair : pairs) list.push_back(pair);
    return list;
}

TEST(DataLog, ALineHoldsTheFirstThreeValuesEachTabTerminated) {
    struct Case {
        std::initializer_list<ai::cell_value> pairs;
        const char* line;
    };
    const Case cases[] = {
        {{{1.0f, 2.0f}, {-3.0f, 1.0f}, {0.1f, 1.0f}, {7.0f, 1.0f}}, "0.5\t-3\t0.1\t\n"},
        // A network with two outputs has no third value.
        {{{0.25f, 1.0f}, {1.0f, 3.0f}}, "0.25\t0.333333\t0\t\n"},
        {{}, "0\t0\t0\t\n"},
        // A pair without a value has the value 0.
        {{{0.0f, FLT_MIN}, {1234567.0f, 1.0f}, {1.0e-7f, 1.0f}}, "0\t1.23457e+06\t1e-07\t\n"},
    };
    for (const Case& c : cases) {
        value_list values = list_of(c.pairs);
        std::ostringstream log;
        write_data_log_line(log, values);
        EXPECT_EQ(log.str(), c.line);
        // A list leaves its segments to its owner.
        values.clear();
    }
}

}  // namespace
