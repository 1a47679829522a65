// The "list file" of the fuzz target and its seeds: the archive header, then
// a list of energy landscapes in both passes (the deepest nesting of lists
// the containers have: landscapes, their records, the records' terms).
#pragma once

#include <istream>
#include <ostream>

#include "containers/energy_records.h"
#include "persistence/energy_forms.h"
#include "persistence/list_forms.h"
#include "persistence/session.h"

namespace fuzz {

using landscape_list = linked_list::segmented_linked_list_customsize<ai::operant_input_energy_levels_struct>;

inline void save_list_file(std::ostream& out, const landscape_list& list) {
    persistence::save_session session(out);
    session.archive() << list;
    persistence::chains<landscape_list>::save(session.archive(), list);
}

// Loads into an empty list; whatever comes back is whole and is released by
// the list's clear(), also after a failure.
inline void load_list_file(std::istream& in, landscape_list& list) {
    persistence::load_session session(in);
    session.archive() >> list;
    persistence::chains<landscape_list>::load(session.archive(), list);
}

}  // namespace fuzz
