// The list operations that set up the nested lists of the elements: the
// numbered resize, the set-up of four lines at once, the ring constructor.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "net/cells.h"
#include "tests/support/net_test_support.h"

namespace {

using namespace net_tests;
using pipelines::CS;

using operant_cell_line = ai::delay_echoline_operant_outputcell_a<CS<3, 14>>;

// Each row builds a list with chosen indices, resizes it and compares the indices left. The preset
// values 70 and up differ from their positions, so renumbering a kept element would show: growing
// {70, 71} to 5 must give 70, 71, 2, 3, 4.
TEST(ResizeNumbered, NumbersOnlyTheElementsItCreates) {
    struct row {
        const char* name;
        std::vector<std::int32_t> before;  // indices of the elements present first
        std::int32_t n;
        std::vector<std::int32_t> after;
    };
    const row rows[] = {
        {"from nothing to 4", {}, 4, {0, 1, 2, 3}},
        {"from 2 to 5: the two kept as they were", {70, 71}, 5, {70, 71, 2, 3, 4}},
        {"shrinking numbers nothing", {70, 71, 72, 73}, 2, {70, 71}},
        {"same size changes nothing", {5, 6}, 2, {5, 6}},
        {"across a segment boundary", {}, 53, {}},  // filled below
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ai::operants_echoline_outputcell_a<CS<1, 9>> delay_lines;
        for (std::int32_t index : r.before) delay_lines.emplace_back()->index = index;
        linked_list::resize_numbered(delay_lines, r.n);
        std::vector<std::int32_t> want = r.after;
        // An empty expectation stands for the numbers 0 to n - 1, which saves writing out the 53
        // entries of the last row.
        if (want.empty()) {
            for (std::int32_t i = 0; i < r.n; ++i) want.push_back(i);
        }
        EXPECT_EQ(indices(delay_lines), want);
        delay_lines.clear();
    }
}

TEST(ResizeNumbered, AShrinkReleasesWhatTheRemovedElementsHold) {
    // Both results start at -1, a value neither expectation accepts, and live outside the block so
    // that they can be checked after the list is gone.
    std::int64_t left = -1;
    std::int32_t size = -1;
    {
        live_blocks blocks;
        operant_cell_line line;
        linked_list::resize_numbered(line, 4);
        for (std::int32_t i = 0; i < 4; ++i) {
            line.at(i)->assoc_line.operants.emplace_back();
            line.at(i)->assoc_line.inputs.emplace_back();
        }
        linked_list::resize_numbered(line, 1);
        size = line.size();
        // Cell 0 survives the shrink, so its two lists are emptied by hand. Blocks still counted
        // afterwards can then only come from cells 1 to 3, whose lists the shrink had to release.
        line.at(0)->assoc_line.operants.clear();
        line.at(0)->assoc_line.inputs.clear();
        line.clear();
        left = live_blocks::count();
    }
    EXPECT_EQ(size, 1);
    EXPECT_EQ(left, 0) << "classifier lists of the removed cells were lost";
}

TEST(ResetListArray4, GivesFourLinesOfFourCellsNumberingIndexedCells) {
    type_array::T_A<4, ai::delay_echoline_outputcell_a<CS<2, 8>>> output_lines;
    type_array::T_A<4, ai::delay_echoline_operant_outputcell_a<CS<2, 12>>> operant_output_lines;
    linked_list::reset_list_array4(output_lines);
    linked_list::reset_list_array4(operant_output_lines);
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(output_lines[k].size(), 4);
        bool zero = true;
        // The flag starts true and one nonzero cell turns it false for good, so a single
        // expectation covers the whole line.
        ai::for_each_element(output_lines[k], [&zero](const auto& cell) { zero = zero && all_zero(cell.value); });
        EXPECT_TRUE(zero);
        EXPECT_EQ(indices(operant_output_lines[k]), (std::vector<std::int32_t>{0, 1, 2, 3}));
        output_lines[k].clear();
        operant_output_lines[k].clear();
    }
}

// The ring constructor empties the header and sets the position; it is for
// memory being constructed, so it releases nothing it overwrites.
TEST(ConstructRing, EmptiesTheHeaderAndSetsPositionMinusOne) {
    ai::delay_echoline_innercell_a<CS<13, 7>> ring;
    ring.resize(3);
    ring.position = 2;
    // The header is copied before construction overwrites it. The copy is then the only way to the
    // three old elements, and clearing it at the end releases them.
    auto taken_over = header_words(ring);
    ai::construct_ring(ring);
    EXPECT_TRUE(header_empty(ring));
    EXPECT_EQ(ring.position, -1);
    EXPECT_EQ(taken_over.size(), 3);
    taken_over.clear();
}

}  // namespace
