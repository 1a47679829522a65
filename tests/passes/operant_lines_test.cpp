/*
 * Tests how an echo-line block fills its operant cells and how learning and prediction then use
 * them. select_operant_line_source copies either the four output lines or the single operant line
 * into the operant output lines, and the block's state remembers the last source, so an unchanged
 * one is not copied again. The typed tests check this copying on both block kinds. The others go
 * through the update, which loads the output lines and grows classifiers, and the advance, which
 * loads the operant line and predicts.
 */
#include "passes/operant_lines.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <string>

#include "pass_test_network.h"
#include "passes/learning_statistics.h"
#include "passes/operant_line_predictions.h"
#include "tests/support/float_bits.h"

namespace {

using ai::cell_value;
using ai::echoline_source;
using container_tests::same_pair;
using pc = ai::pipelines_collection;

// Differs from every mark that mark_lines writes to four-record lines (1 to 34 for output lines,
// 100 to 103 for the operant line), so finding it proves that a cell was not written.
constexpr float untouched = -99.0f;

// Line records that tell the lines apart: record i of output line k holds
// 10k + i + 1 in every lane, record i of the operant line 100 + i.
template <class Block>
void mark_lines(Block& block) {
    auto& cells = block.outputcells;
    for (std::size_t k = 0; k < 4; ++k) {
        std::int32_t i = 0;
        ai::for_each_element(cells.output_lines[k], [&](auto& r) {
            for (float& lane : r.value.array.elements) lane = static_cast<float>(10 * k + i + 1);
            ++i;
        });
    }
    std::int32_t i = 0;
    ai::for_each_element(cells.operant_line, [&](auto& r) {
        for (float& lane : r.value.array.elements) lane = static_cast<float>(100 + i);
        ++i;
    });
}

template <class Block>
void fill_operant_cells(Block& block, float x) {
    // Overwrites values only and leaves the block's state alone, so a later load still decides by
    // the remembered source and not by what the cells hold.
    for (auto& line : block.outputcells.operant_output_lines.array.elements) {
        ai::for_each_element(line, [x](auto& c) {
            for (float& lane : c.value.array.elements) lane = x;
        });
    }
}

// Lane 0 of cell i of operant line k.
template <class Block>
float operant_cell(Block& block, std::size_t k, std::int32_t i) {
    // One lane is enough to identify the source, because mark_lines and fill_operant_cells give
    // all lanes of a record the same value.
    return block.outputcells.operant_output_lines[k].at(i)->value[0];
}

template <class Block>
struct built_block {
    Block block{};
    // The constructor function has to run first: mark_lines only writes to records that already
    // exist in the lines.
    built_block() {
        ai::echoline_block_ctor(block);
        mark_lines(block);
    }
    ~built_block() { ai::echoline_block_dtor(block); }
};

template <class Block>
class OperantLineSource : public ::testing::Test {};
using block_kinds = ::testing::Types<ai::output_echoline_block, ai::input_echoline_block>;
TYPED_TEST_SUITE(OperantLineSource, block_kinds);

// Before every call the operant cells are overwritten, so each row shows
// whether that call copied, and from where.
TYPED_TEST(OperantLineSource, CopiesOnlyWhenTheSourceChanges) {
    built_block<TypeParam> b;
    struct row {
        echoline_source source;
        float copied;  // lane 0 of cell 1 of operant line 2 afterwards
        const char* what;
    };
    const row script[] = {
        {echoline_source::operant_line, 101.0f, "first load: the operant line"},
        {echoline_source::operant_line, untouched, "same source"},
        {echoline_source::output_lines, 22.0f, "learning: output line 2"},
        {echoline_source::output_lines, untouched, "the update after the statistics step"},
        {echoline_source::operant_line, 101.0f, "prediction again"},
        {echoline_source::none, untouched, "no source copies nothing"},
        {echoline_source::operant_line, 101.0f, "but is a change"},
    };
    for (const row& r : script) {
        fill_operant_cells(b.block, untouched);
        ai::select_operant_line_source(b.block, r.source);
        EXPECT_EQ(operant_cell(b.block, 2, 1), r.copied) << r.what;
        // The state must follow the request even when nothing is copied; that is why the row after
        // "none" counts as a change and loads again.
        EXPECT_EQ(b.block.outputcells.state, r.source) << r.what;
    }
    // The end of a step forgets the source: the next load copies again.
    ai::reset_block_state(b.block);
    fill_operant_cells(b.block, untouched);
    ai::select_operant_line_source(b.block, echoline_source::operant_line);
    EXPECT_EQ(operant_cell(b.block, 2, 1), 101.0f);
}

TYPED_TEST(OperantLineSource, TheOperantLineGoesToAllFourLinesOutputLineKToLineK) {
    built_block<TypeParam> b;
    ai::select_operant_line_source(b.block, echoline_source::operant_line);
    for (std::size_t k = 0; k < 4; ++k) {
        for (std::int32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(operant_cell(b.block, k, i), static_cast<float>(100 + i)) << "line " << k << " cell " << i;
            // The index must still match the cell's position after the load.
            EXPECT_EQ(b.block.outputcells.operant_output_lines[k].at(i)->index, i);
        }
    }
    ai::select_operant_line_source(b.block, echoline_source::output_lines);
    for (std::size_t k = 0; k < 4; ++k) {
        for (std::int32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(operant_cell(b.block, k, i), static_cast<float>(10 * k + i + 1)) << "line " << k;
        }
    }
}

TYPED_TEST(OperantLineSource, CellsPastAShorterSourceKeepTheirValues) {
    built_block<TypeParam> b;
    auto& cells = b.block.outputcells;
    cells.output_lines[1].resize(2, true, false);
    cells.output_lines[3].clear();
    cells.operant_output_lines[0].resize(6);  // longer than its source
    fill_operant_cells(b.block, untouched);
    ai::select_operant_line_source(b.block, echoline_source::output_lines);
    EXPECT_EQ(operant_cell(b.block, 1, 1), 12.0f);
    EXPECT_EQ(operant_cell(b.block, 1, 2), untouched);
    EXPECT_EQ(operant_cell(b.block, 3, 0), untouched);
    EXPECT_EQ(operant_cell(b.block, 0, 3), 4.0f);
    EXPECT_EQ(operant_cell(b.block, 0, 4), untouched);
}

TEST(InputEcholines, TheUpdateLoadsTheOutputLinesAndTheAdvanceTheOperantLine) {
    pass_tests::test_network net(1, 0);
    ai::input_element& e = *pc::input_element_at(0);
    auto& block = e.input_cell.classifier.echolines;
    mark_lines(block);
    ai::input_echolines_update(e);
    EXPECT_EQ(operant_cell(block, 3, 0), 31.0f);
    EXPECT_EQ(block.outputcells.state, echoline_source::output_lines);
    ai::input_echolines_advance(e);
    EXPECT_EQ(operant_cell(block, 3, 0), 100.0f);
    EXPECT_EQ(block.outputcells.state, echoline_source::operant_line);
}

TEST(OutputEcholines, TheAdvancePredictsThroughEveryCellButTheFirst) {
    pass_tests::test_network net(1, 1);
    ai::output_element& e = *pc::output_element_at(0);
    auto& block = e.classifier.echolines;
    auto& lines = block.outputcells;
    // Operant line records 1.0, 0.5, 0.0 and 0.25 in lane 0 (cell 2 holds nothing).
    const float heads[4] = {1.0f, 0.5f, 0.0f, 0.25f};
    for (std::int32_t i = 0; i < 4; ++i) {
        // Clearing all lanes first leaves lane 0 as the only one that can contribute, and leaves
        // cell 2 without a record.
        lines.operant_line.at(i)->value = {};
        lines.operant_line.at(i)->value[0] = heads[i];
    }
    // In every cell of operant line 1, a classifier of each list whose node 0
    // has the value 2.
    auto& p13 = *pc::pipeline13_level2->at(0)->delay_block.delay_lines.at(1);
    auto& in0 = *pc::input_element_at(0)->delay_block.delay_lines.at(1);
    // Only classifiers are set up here; the cells' values come from the operant line when the
    // advance loads it. All four cells share the two targets, so their contributions add up there.
    ai::for_each_element(lines.operant_output_lines[1], [&](ai::output_operant_cell& c) {
        auto* first = c.assoc_line.operants.emplace_back();
        first->som_a.nodes[0] = {2.0f, 1.0f};
        first->target = &p13;
        auto* second = c.assoc_line.inputs.emplace_back();
        second->som_a.nodes[0] = {2.0f, 1.0f};
        second->target = &in0;
    });

    ai::output_echolines_advance(e);

    EXPECT_EQ(lines.state, echoline_source::operant_line);
    // Cells 1 and 3: 2 x 0.5 + 2 x 0.25 over weight 0.75; cell 0 never predicts.
    for (const ai::cell_value* p : {static_cast<const cell_value*>(&p13.cell_12.prediction),
                                   static_cast<const cell_value*>(&in0.cell_12.prediction)}) {
        // The summed value 1.5 is multiplied by the total weight 0.75, giving 1.125; adding up
        // each cell's own product would give 0.5 + 0.125 = 0.625 instead. If cell 0 took part, the
        // value would be 3.5 and the weight 1.75.
        EXPECT_PRED2(same_pair, *p, (cell_value{1.5f * 0.75f, 0.75f}));
    }
    // The advance may write to one prediction slot only, so the neighbouring cells must stay
    // empty.
    EXPECT_PRED2(same_pair, p13.cell_11.prediction, cell_value{});
    EXPECT_PRED2(same_pair, p13.cell_13.prediction, cell_value{});
}

TEST(OutputEcholines, TheUpdateGrowsOneClassifierPerObservedTargetAndCellWithARecord) {
    // The second input exists to show that a target without an observation gets no classifier: the
    // inputs lists below hold one entry, not two.
    pass_tests::test_network net(2, 1);
    ai::output_element& e = *pc::output_element_at(0);
    auto& lines = e.classifier.echolines.outputcells;
    // Output line 0: a record in cell 0, +0.0 in cell 1, a -0.0 lane in cell 2.
    lines.output_lines[0].at(0)->value[0] = 1.0f;
    lines.output_lines[0].at(2)->value[3] = -0.0f;
    auto& p13 = *pc::pipeline13_element_at(0)->delay_block.delay_lines.at(0);
    auto& in0 = *pc::input_element_at(0)->delay_block.delay_lines.at(0);
    p13.cell_11.value = {1.0f, 1.0f};
    in0.cell_11.value = {1.0f, 1.0f};  // input 1 observes nothing

    struct cell_look {
        std::int32_t first, second;
    };
    const auto expect_classifiers = [&](const char* when) {
        // Cell 2 is expected to grow classifiers like cell 0, because a single -0.0 lane already
        // makes a record present. Cells 1 and 3 have none and stay empty.
        const cell_look want[4] = {{1, 1}, {0, 0}, {1, 1}, {0, 0}};
        for (std::int32_t i = 0; i < 4; ++i) {
            auto& c = *lines.operant_output_lines[0].at(i);
            EXPECT_EQ(c.assoc_line.operants.size(), want[i].first) << when << ", cell " << i;
            EXPECT_EQ(c.assoc_line.inputs.size(), want[i].second) << when << ", cell " << i;
            if (want[i].first > 0) {
                EXPECT_EQ(c.assoc_line.operants.at(0)->target, &p13) << when;
                EXPECT_EQ(c.assoc_line.inputs.at(0)->target, &in0) << when;
            }
        }
        for (std::size_t k = 1; k < 4; ++k) {
            ai::for_each_element(lines.operant_output_lines[k], [&](const ai::output_operant_cell& c) {
                EXPECT_EQ(c.assoc_line.operants.size() + c.assoc_line.inputs.size(), 0) << when << ", line " << k;
            });
        }
    };

    // A learning pass: the statistics of the echo-line update first, then
    // the learning; the end of the step clears the block's source and the
    // targets' statistics.
    const auto learning_pass = [&] {
        ai::operant_echoline_outputcells_step(e.classifier.echolines);
        ai::output_echolines_update(e);
        EXPECT_EQ(lines.state, echoline_source::output_lines);
        // Forgetting the source makes the next pass copy the output lines again instead of
        // treating them as already loaded.
        ai::reset_block_state(e.classifier.echolines);
        ai::end_of_step(p13);
        ai::end_of_step(in0);
    };
    learning_pass();
    expect_classifiers("first learning pass");
    // Cell 0's new classifier learnt at once from its activation 1.0.
    EXPECT_GT(lines.operant_output_lines[0].at(0)->assoc_line.inputs.at(0)->som_a.nodes[0].weight, FLT_MIN);

    // The same counts must hold after a repeat: a target that already has a classifier in a cell's
    // list does not get a second one.
    learning_pass();
    expect_classifiers("second learning pass");
}

}  // namespace
