// The network's read-outs for the console, the data log and the energy
// search.
#include <algorithm>
#include <cmath>

#include "net/element_operations.h"
#include "network/network.h"
#include "passes/energy_landscape.h"
#include "passes/ring_records.h"
#include "runtime/my_flexi_semaphore.h"

namespace ai {
namespace {

// Only ever grows: a container already longer than n keeps its size and its surplus records, so a
// reader cannot take the number of current records from size().
template <class Records>
void grow_to(Records& records, std::int32_t n) {
    // The sign is tested first, since a negative n cast to size_t would ask for an enormous size.
    if (n > 0 && records.size() < static_cast<std::size_t>(n)) records.resize(static_cast<std::size_t>(n));
}

// The charts grow to max_records; the first max_records elements of the
// list write the four ints of their record. No cell is read.
template <class List>
void fill_display_records(List* list, CHART_DATA_STRUCT_A& chart_data, std::int32_t max_records,
                          std::int32_t cell_list) {
    // The size follows max_records, not the list: with 2 elements and a max_records of 3,
    // charts[2] exists but this call leaves its content alone.
    grow_to(chart_data.charts, max_records);
    std::int32_t i = 0;
    walk_elements(list, [&](const auto&) {
        // Returns from the lambda only; the walk still passes over the rest of the list.
        if (i >= max_records) return;
        CHART_DATA_STRUCT& record = chart_data.charts[static_cast<std::size_t>(i++)];
        record.chart_kind = 3;
        record.cell_list = cell_list;
        // Both sizes come from chart_data itself, so the caller sets them before the records are
        // collected.
        record.size_a = chart_data.size_a;
        record.size_b = chart_data.size_b;
    });
}

// Vector first + i := the sorted level pairs of element i's energy levels.
template <class List, class Levels>
void fill_energy_level_records(List* list, std::vector<level_pairs>& levels, std::int32_t first, Levels levels_of) {
    // Sized before the walk because levels[i++] is unchecked; a null list counts as 0 elements.
    grow_to(levels, first + (list != nullptr ? list->size() : 0));
    std::size_t i = static_cast<std::size_t>(first);
    walk_elements(list, [&](const auto& e) { energy_levels_sorted_pairs(levels_of(e), levels[i++]); });
}

}  // namespace

void operant_kelvar1_with_echolines_ct::collect_display_records(CHART_DATA_STRUCT_A& chart_data) const {
    myFlexiLock lock;
    fill_display_records(pipeline1_level2, chart_data, 3, 0);
    fill_display_records(pipeline3_level2, chart_data, 3, 1);
}

void operant_kelvar1_with_echolines_ct::copy_operant_values_to_list(value_list& values, std::int32_t max_count) const {
    myFlexiLock lock;
    values.shrink_to(0, false, false);
    std::int32_t copied = 0;
    for_each_output_element([&](const output_element& e) {
        // With a max_count of 0 nothing is copied; a negative one never equals copied, so it sets
        // no limit.
        if (copied == max_count) return;
        values.push_back(get_predicted_pair(e));
        ++copied;
    });
}

void operant_kelvar1_with_echolines_ct::collect_operant_discrepancies(std::vector<operant_view_record>& records) const {
    // Taken before the count, so that the size made from it still fits the list when the walk
    // indexes records.
    myFlexiLock lock;
    grow_to(records, pipeline3_level2_count());
    std::size_t i = 0;
    for_each_output_element([&](const output_element& e) {
        operant_view_record& r = records[i++];
        r.current = get_learn_sample(e);
        r.value = e.predicted_cell.value;
        r.pooled_prediction = get_prediction_sum(e);
        r.error = get_prediction_error(e);
    });
}

void operant_kelvar1_with_echolines_ct::collect_pipeline1_values(std::vector<input_view_record>& records,
                                                                 std::int32_t max_records) const {
    myFlexiLock lock;
    // The smaller of limit and list: 10 asked for with 4 elements gives 4. A negative limit grows
    // nothing and stops each element at the test below.
    const std::int32_t n = std::min(max_records, pipeline1_level2_count());
    grow_to(records, n);
    std::int32_t i = 0;
    for_each_input_element([&](const input_element& e) {
        if (i >= n) return;
        const cell_value& value = e.input_cell.value;
        records[static_cast<std::size_t>(i++)] = {value, value_diff(value, e.input_cell.previous_value)};
    });
}

void operant_kelvar1_with_echolines_ct::collect_pipeline3_histories(std::vector<winner_lanes>& histories) const {
    myFlexiLock lock;
    std::size_t i = 0;
    for_each_output_element([&](output_element& e) {
        // No count is needed beforehand: i advances by one per element, so one more entry is
        // always enough. Entries past the last element stay as they were.
        if (histories.size() <= i) histories.resize(i + 1);
        ring_winner_lanes4(e.classifier.echolines.ring, histories[i++]);
    });
}

void operant_kelvar1_with_echolines_ct::collect_pipeline1_histories(std::vector<winner_lanes>& histories) const {
    myFlexiLock lock;
    std::size_t i = 0;
    for_each_input_element([&](input_element& e) {
        if (histories.size() <= i) histories.resize(i + 1);
        ring_winner_lanes8(e.input_cell.classifier.echolines.ring, histories[i++]);
    });
}

void operant_kelvar1_with_echolines_ct::collect_pipeline13_discrepancies(calibration_trace& trace) const {
    myFlexiLock lock;
    grow_to(trace.cell_records, pipeline13_level2_count());
    std::size_t i = 0;
    for_each_pipeline13_element([&](const pipeline13_element& e) {
        // The position in display_pairs is all that tells the six pairs apart, so a reader of the
        // trace depends on this order.
        trace.cell_records[i++].display_pairs = {e.base_cell.value,        e.reference_cell.value,
                                                 e.difference_cell.value,  get_reference_change(e),
                                                 get_first_delay_prediction(e), get_first_delay_error(e)};
    });
}

void operant_kelvar1_with_echolines_ct::collect_energy_levels(std::vector<level_pairs>& levels) const {
    // Output elements come first, from index 0. The auto& return type hands over the element's own
    // levels instead of a copy.
    fill_energy_level_records(pipeline3_level2, levels, 0, [](const output_element& e) -> auto& {
        return e.energy_levels;
    });
    // Input elements follow at the output count: with 2 outputs and 3 inputs they fill 2 to 4. The
    // output list must not change between the two calls, or the ranges would overlap or leave a
    // gap.
    fill_energy_level_records(pipeline1_level2, levels, pipeline3_level2_count(),
                              [](const input_element& e) -> auto& { return e.input_cell.energy_levels; });
}

// Appends without clearing, so entries already in level.levels stay in front.
void operant_kelvar1_with_echolines_ct::record_pipeline13_discrepancies(
    operant_input_energy_level_struct& level) const {
    // The sign is dropped: a difference of -0.4 is recorded as 0.4.
    for_each_pipeline13_element([&level](const pipeline13_element& e) {
        level.levels.emplace_back()->value = std::fabs(e.difference_cell.value.get_value());
    });
    // The gaps come after all the differences, so 2 pipeline13 elements and 3 inputs add five
    // entries, the gaps last.
    for_each_input_element(
        [&level](const input_element& e) { level.levels.emplace_back()->value = e.input_cell.energy_levels.gap; });
}

}  // namespace ai
