// The second-pass chains of the energy records (energy_forms.h).
#include "persistence/energy_forms.h"

namespace persistence {

void chains<ai::operant_input_energy_level_struct>::save(binary_oarchive& ar,
                                                         const ai::operant_input_energy_level_struct& record) {
    // An empty list writes nothing here, not even a null link.
    save_segment_chain(ar, record.levels);
}

void chains<ai::operant_input_energy_level_struct>::load(binary_iarchive& ar,
                                                         ai::operant_input_energy_level_struct& record) {
    // Links read are compared with those the first pass set, not stored; a mismatch throws
    // format_error.
    load_segment_chain(ar, record.levels);
}

void chains<ai::operant_input_energy_levels_struct>::save(binary_oarchive& ar,
                                                          const ai::operant_input_energy_levels_struct& set) {
    // Two records in one segment give that segment's null link, then record 0's term links, then
    // record 1's.
    save_segment_chain(ar, set.records);
}

void chains<ai::operant_input_energy_levels_struct>::load(binary_iarchive& ar,
                                                          ai::operant_input_energy_levels_struct& set) {
    // Calls the level record's load above for each used slot, matching the save's order.
    load_segment_chain(ar, set.records);
}

}  // namespace persistence
