/*
 * Loads activation records into the operant lines and then runs prediction or learning on them. A
 * block's state tells which source filled the cells last, and each pass begins by asking for the
 * source it needs: the advance passes take the operant line, the update passes the output lines.
 * For output elements the loaded floats then drive the classifier lists attached to the same
 * cells; for input elements the pass ends with the load.
 */
#include "passes/operant_lines.h"

#include <cstdint>

#include "containers/settings.h"
#include "passes/classifier_list_learning.h"
#include "passes/lane_operations.h"
#include "passes/operant_line_predictions.h"
#include "passes/pass_mode.h"

namespace ai {
namespace {

// Operant cell i := record i of the source line, walking both lines in step
// to the end of the shorter one.
template <class SourceLine, class OperantLine>
void copy_line_into_operant_cells(SourceLine& source, OperantLine& operant_line) noexcept {
    auto* from = source.first;
    std::int32_t slot = 0;
    for (auto* to = operant_line.first; to != nullptr; to = to->next) {
        for (std::int32_t i = 0; i < to->count; ++i) {
            // The two lines may be segmented differently. With source segments of 2 and 3 records
            // and an operant segment of 4, cells 0 and 1 take the first segment's records, then
            // slot 2 reaches its count and cells 2 and 3 take slots 0 and 1 of the next. A loop
            // rather than a single test, so that segments without records are passed over.
            while (from != nullptr && slot >= from->count) {
                from = from->next;
                slot = 0;
            }
            if (from == nullptr) return;
            to->slot(i)->value = from->slot(slot++)->value;
        }
    }
}

template <class Block>
void select_source(Block& block, echoline_source source) noexcept {
    auto& lines = block.outputcells;
    // Only the state is compared, not the records: asking twice for the same source does not pick
    // up changes made to it in between.
    if (lines.state == source) return;
    if (source == echoline_source::output_lines) {
        for (std::size_t k = 0; k < 4; ++k) copy_line_into_operant_cells(lines.output_lines[k], lines.operant_output_lines[k]);
    } else if (source == echoline_source::operant_line) {
        for (std::size_t k = 0; k < 4; ++k) copy_line_into_operant_cells(lines.operant_line, lines.operant_output_lines[k]);
    }
    lines.state = source;
}

}  // namespace

void select_operant_line_source(output_echoline_block& block, echoline_source source) noexcept {
    select_source(block, source);
}
void select_operant_line_source(input_echoline_block& block, echoline_source source) noexcept {
    select_source(block, source);
}

void input_operant_lines_update(input_echoline_block& block) noexcept {
    select_operant_line_source(block, echoline_source::output_lines);
}
void input_operant_lines_advance(input_echoline_block& block) noexcept {
    select_operant_line_source(block, echoline_source::operant_line);
}
void input_echolines_update(input_element& e) noexcept { input_operant_lines_update(e.input_cell.classifier.echolines); }
void input_echolines_advance(input_element& e) noexcept {
    input_operant_lines_advance(e.input_cell.classifier.echolines);
}

void output_echolines_advance(output_element& e) noexcept {
    auto& block = e.classifier.echolines;
    select_operant_line_source(block, echoline_source::operant_line);
    for (std::size_t k = 0; k < 4; ++k) {
        // History mode reads the cells after cell 0, so the load above must come first; otherwise
        // they would predict from the records left by the learning pass.
        operant_outputcell_line_step(block.outputcells.operant_output_lines[k], pass_mode_history,
                                     bucket_pass_single_output_record != 0);
    }
}

void output_operant_lines_update(output_echoline_block& block) {
    select_operant_line_source(block, echoline_source::output_lines);
    for (std::int32_t k = 0; k < 4; ++k) {
        for_each_element(block.outputcells.operant_output_lines[static_cast<std::size_t>(k)],
                         [k](output_operant_cell& c) {
                             if (!any_lane_nonzero4(c.value)) return;
                             classifier_list_learn_pass(c.assoc_line.operants, c.value.array.data(), k);
                             classifier_list_learn_pass(c.assoc_line.inputs, c.value.array.data(), k);
                         });
    }
}

void output_echolines_update(output_element& e) { output_operant_lines_update(e.classifier.echolines); }

}  // namespace ai
