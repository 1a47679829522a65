// The release steps: an element removed with the destroy flag, or cleared
// with its list, gives back every segment of its nested lists.
#include <cstdint>

#include <malloc.h>

#include <gtest/gtest.h>

#include "net/cells.h"
#include "tests/support/net_test_support.h"

namespace {

using namespace net_tests;
using pipelines::CS;

// Fill every kind of nested list an element can hold, so that a release that
// forgets one shows as a block left behind.
void fill(ai::operant_input_energy_levels_struct& levels) {
    for (int i = 0; i < 3; ++i) levels.records.emplace_back()->resize_levels(4);
}

template <int P>
void fill(ai::delay_element<P>& d) {
    d.cell_14.assoc_cells.emplace_back();
}

template <int P>
void fill_lines(ai::operant_delay_echoline_class<CS<P, P == 2 ? 4 : 6>>& block) {
    if constexpr (P == 3) {
        for (std::size_t k = 0; k < 4; ++k) {
            ai::for_each_element(block.outputcells.operant_output_lines[k], [](auto& cell) {
                cell.assoc_line.operants.emplace_back();
                cell.assoc_line.inputs.emplace_back();
            });
        }
    }
}

void fill(ai::input_element& e) {
    fill(e.input_cell.energy_levels);
    fill_lines<2>(e.input_cell.classifier.echolines);
    ai::for_each_element(e.delay_block.delay_lines, [](ai::delay_element<1>& d) { fill(d); });
}

void fill(ai::output_element& e) {
    fill(e.energy_levels);
    fill_lines<3>(e.classifier.echolines);
}

void fill(ai::pipeline13_element& e) {
    ai::for_each_element(e.delay_block.delay_lines, [](ai::delay_element<13>& d) { fill(d); });
}

void fill(ai::operant_echoline_outputcell<CS<3, 15>>& cell) {
    cell.assoc_line.operants.emplace_back();
    cell.assoc_line.inputs.emplace_back();
}

void fill(ai::classifier_bucket& bucket) {
    for (int i = 0; i < 13; ++i) bucket.operants.emplace_back();  // past one segment
    bucket.inputs.emplace_back();
}

enum class removal { pop_back_destroying, clear };

// Blocks left after two filled elements were appended and removed.
template <class T>
std::int64_t blocks_left(removal how) {
    live_blocks blocks;
    {
        list_of<T> list;
        fill(*list.emplace_back());
        fill(*list.emplace_back());
        if (how == removal::clear) {
            list.clear();
        } else {
            list.pop_back(true, true);
            list.pop_back(true, true);
        }
    }
    return live_blocks::count();
}

TEST(ElementRelease, RemovingAFilledElementGivesBackEverySegment) {
    struct row {
        const char* name;
        std::int64_t (*left)(removal);
    };
    const row rows[] = {
        {"input element", blocks_left<ai::input_element>},
        {"output element", blocks_left<ai::output_element>},
        {"pipeline-13 element", blocks_left<ai::pipeline13_element>},
        {"input delay element", blocks_left<ai::delay_element<1>>},
        {"pipeline-13 delay element", blocks_left<ai::delay_element<13>>},
        {"operant output line cell, pipeline 3", blocks_left<ai::operant_echoline_outputcell<CS<3, 15>>>},
        {"classifier bucket", blocks_left<ai::classifier_bucket>},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.left(removal::pop_back_destroying), 0) << "removed with the destroy flag";
        EXPECT_EQ(r.left(removal::clear), 0) << "cleared with its list";
    }
}

// A release empties the headers, so a second one finds nothing to give back.
TEST(ElementRelease, ReleasingTwiceIsHarmless) {
    list_of<ai::input_element> list;
    ai::input_element* e = list.emplace_back();
    fill(*e);
    ai::release_input_element(*e);
    ai::release_input_element(*e);
    EXPECT_TRUE(header_empty(e->delay_block.delay_lines));
    EXPECT_TRUE(header_empty(e->delay_block.ring));
    EXPECT_TRUE(header_empty(e->input_cell.classifier.echolines.ring));
    EXPECT_TRUE(header_empty(e->input_cell.classifier.echolines.outputcells.operant_line));
    EXPECT_TRUE(header_empty(e->input_cell.energy_levels.records));
    list.pop_back(false, true);
}

// Everything the network holds, built and torn down over and over, with one
// list of each nested kind in use.
TEST(ElementRelease, AThousandCreateAndDestroyCyclesLeaveNothingBehind) {
    // Keeps the heap from giving its top back to the system after every
    // cycle, which would make each cycle fault its pages in again.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    std::int64_t left = -1;
    {
        live_blocks blocks;
        for (int cycle = 0; cycle < 1000; ++cycle) {
            list_of<ai::input_element> inputs;
            list_of<ai::output_element> outputs;
            list_of<ai::pipeline13_element> references;
            linked_list::resize_numbered(inputs, 3);
            linked_list::resize_numbered(outputs, 2);
            linked_list::resize_numbered(references, 1);
            auto* table = new ai::classifier_bucket_table;
            ai::init_classifier_bucket_blocks(*table);

            ai::for_each_element(inputs, [cycle](ai::input_element& e) {
                fill(e.input_cell.energy_levels);
                fill(*e.delay_block.delay_lines.at(cycle % 4));
            });
            ai::for_each_element(outputs, [cycle](ai::output_element& e) {
                fill(e.energy_levels);
                fill(*e.classifier.echolines.outputcells.operant_output_lines[cycle % 4].at(cycle % 3));
            });
            fill(*references.at(0)->delay_block.delay_lines.at(cycle % 4));
            fill(table->buckets[cycle % 4][1][2][3][0]);
            table->buckets[3][3][3][3][3].operants.emplace_back()->target =
                references.at(0)->delay_block.delay_lines.at(0);

            inputs.clear();
            outputs.clear();
            references.clear();
            ai::clear_classifier_bucket_table(*table);
            delete table;
        }
        left = live_blocks::count();
    }
    EXPECT_EQ(left, 0);
}

}  // namespace
