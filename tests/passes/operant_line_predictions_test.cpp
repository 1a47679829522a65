/*
 * Tests how one step over an operant output line turns cell records and classifiers into
 * predictions on delay elements. The fixture wires four cells to four separate targets, so each
 * target shows what its own cell contributed. The tests run the step and read the targets'
 * prediction slots, each a pair of value times weight and weight. The mode and the single flag
 * choose the predicting cells and the record they use; missing records, the second classifier list
 * and empty lines are covered after that.
 */
#include "passes/operant_line_predictions.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <string>

#include "pass_test_network.h"
#include "passes/pass_mode.h"
#include "passes/prediction_accumulation.h"
#include "tests/support/float_bits.h"

namespace {

using ai::cell_value;
using container_tests::same_pair;
using pc = ai::pipelines_collection;

// The first output element's operant line 0, where cell i holds i + 1 in
// lane i and 0.0 elsewhere, and has one classifier in its first list that
// predicts delay element i of the pipeline-13 element with node values 1.0.
// A cell that predicts with its own record thus adds value i + 1 with weight
// i + 1 to its target; with cell 0's record, value 1 with weight 1.
class LineStep : public ::testing::Test {
protected:
    // The network has to exist before the body runs, since line() and target() reach its elements
    // through pipelines_collection.
    LineStep() : net(1, 1) {
        std::int32_t i = 0;
        ai::for_each_element(line(), [&](ai::output_operant_cell& c) {
            c.value = {};
            c.value[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
            auto* k = c.assoc_line.operants.emplace_back();
            // With all nodes at value 1.0, whichever lane the record fills counts in full: cell 3
            // gives 4 x 1.0.
            for (auto& node : k->som_a.nodes.array.elements) node = {1.0f, 1.0f};
            k->target = &target(i);
            ++i;
        });
    }

    static ai::output_operant_line& line() {
        return pc::output_element_at(0)->classifier.echolines.outputcells.operant_output_lines[0];
    }
    static ai::delay_element<13>& target(std::int32_t i) {
        return *pc::pipeline13_element_at(0)->delay_block.delay_lines.at(i);
    }
    static cell_value& slot(std::int32_t i, std::int32_t mode) { return *ai::prediction_slot(target(i), mode); }

    pass_tests::test_network net;
};

TEST_F(LineStep, TheModeDecidesWhichCellsPredictAndWithWhichRecord) {
    struct row {
        std::int32_t mode;
        bool single;
        const char* predicting;  // per cell: '-' nothing, 'o' its own record, '0' cell 0's record
    };
    const row rows[] = {
        {ai::pass_mode_current, false, "o---"},   {ai::pass_mode_current, true, "0000"},
        {ai::pass_mode_echo_lines, false, "oooo"}, {ai::pass_mode_echo_lines, true, "oooo"},
        {ai::pass_mode_history, false, "-ooo"},    {ai::pass_mode_history, true, "----"},
        {1, false, "----"},                        {4, false, "----"},
    };
    for (const row& r : rows) {
        // The rows share the same four targets, so each starts with fresh ones; the third row, for
        // instance, expects the slots that the second row filled to be empty.
        for (std::int32_t i = 0; i < 4; ++i) ai::emplace_delay_element(target(i));
        ai::operant_outputcell_line_step(line(), r.mode, r.single);
        for (std::int32_t i = 0; i < 4; ++i) {
            const std::string label = "mode " + std::to_string(r.mode) + (r.single ? " single" : "") + ", cell " +
                                      std::to_string(i);
            const float w = r.predicting[i] == 'o' ? static_cast<float>(i + 1) : 1.0f;
            // With its own record cell 2 has w = 3 and the pair {9, 3}; with cell 0's record the
            // pair is {1, 1} for any cell.
            const cell_value want = r.predicting[i] == '-' ? cell_value{} : cell_value{w * w, w};
            // Modes 1 and 4 are kept away from slot(), which dereferences its pointer; for them
            // the loop below expects all three slots to be empty.
            if (r.mode == 0 || r.mode == 2 || r.mode == 3) {
                EXPECT_PRED2(same_pair, slot(i, r.mode), want) << label;
            }
            for (const std::int32_t other : {0, 2, 3}) {
                if (other != r.mode) {
                    EXPECT_PRED2(same_pair, slot(i, other), cell_value{}) << label;
                }
            }
        }
    }
}

TEST_F(LineStep, ACellWithoutARecordPredictsNothing) {
    // Lanes that are all +0.0 count as no record, so the target stays empty although the
    // classifier's nodes are active.
    line().at(0)->value = {};
    ai::operant_outputcell_line_step(line(), ai::pass_mode_current, false);
    EXPECT_PRED2(same_pair, slot(0, ai::pass_mode_current), cell_value{});

    // -0.0 lanes make the record present, but no node is active.
    for (const std::size_t lane : {0u, 1u, 2u, 3u}) line().at(0)->value[lane] = -0.0f;
    ai::operant_outputcell_line_step(line(), ai::pass_mode_current, false);
    EXPECT_PRED2(same_pair, slot(0, ai::pass_mode_current), cell_value{});
}

TEST_F(LineStep, TheSecondListPredictsTheInputs) {
    auto& cell = *line().at(2);
    cell.assoc_line.operants.clear();
    auto* k = cell.assoc_line.inputs.emplace_back();
    // Only node 2 is active, to meet lane 2, where cell 2 holds 3.0. The value is 2 x 3 = 6 and
    // the weight 3, taken from the record and not from the node's value, which gives {18, 3}.
    k->som_a.nodes[2] = {2.0f, 1.0f};
    auto& input_target = *pc::input_element_at(0)->delay_block.delay_lines.at(0);
    k->target = &input_target;

    ai::operant_outputcell_line_step(line(), ai::pass_mode_history, false);

    EXPECT_PRED2(same_pair, input_target.cell_12.prediction, (cell_value{6.0f * 3.0f, 3.0f}));
    // Cell 2's first list was cleared, so its pipeline target gets nothing, while cell 1 still
    // predicts value 2 with weight 2.
    EXPECT_PRED2(same_pair, slot(2, ai::pass_mode_history), cell_value{});
    EXPECT_PRED2(same_pair, slot(1, ai::pass_mode_history), (cell_value{4.0f, 2.0f}));
}

TEST_F(LineStep, AnEmptyLinePredictsNothing) {
    line().clear();
    for (const std::int32_t mode : {0, 2, 3}) {
        for (const bool single : {false, true}) ai::operant_outputcell_line_step(line(), mode, single);
    }
    line().resize(1);
    line().resize(0);  // one segment without cells
    ai::operant_outputcell_line_step(line(), ai::pass_mode_current, false);
    ai::operant_outputcell_line_step(line(), ai::pass_mode_current, true);
    for (std::int32_t i = 0; i < 4; ++i) EXPECT_PRED2(same_pair, slot(i, ai::pass_mode_current), cell_value{});
}

}  // namespace
