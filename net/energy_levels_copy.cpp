/*
 * Rebuilds one level set inside another, record by record and term by term, then copies the
 * summary fields.
 */
#include "net/energy_levels_copy.h"

#include "net/cell_list.h"

namespace ai {

void copy_energy_levels(operant_input_energy_levels_struct& dst, const operant_input_energy_levels_struct& src) {
    // Self-copy must stop here: the next step releases dst's records, which would be the very ones
    // to read.
    if (&dst == &src) return;
    dst.clear_records();
    for_each_element(src.records, [&dst](const operant_input_energy_level_struct& record) {
        operant_input_energy_level_struct* copy = dst.records.emplace_back();
        copy->value = record.value;
        copy->energy = record.energy;
        for_each_element(record.levels, [copy](const type_array::NT_W<float>& term) { copy->levels.push_back(term); });
    });
    dst.term_count = src.term_count;
    dst.best_energy = src.best_energy;
    dst.best_value = src.best_value;
    dst.gap = src.gap;
}

}  // namespace ai
