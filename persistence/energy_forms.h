// Persisted form of the energy records (containers/energy_records.h).
//
// Both are untracked and written in place, in an order that is not their
// declaration order:
//   operant_input_energy_level_struct    levels (its list head); value.
//                                        energy is not written: a loaded
//                                        record keeps the 0.0 it was built with.
//   operant_input_energy_levels_struct   records (its list head); term_count;
//                                        best_energy; gap; best_value.
// Second pass: a level record visits the chain of its terms, a level set the
// chain of its records (and so of every record's terms).
#pragma once

#include <boost/serialization/tracking.hpp>

#include "containers/energy_records.h"
#include "persistence/alloc_policy.h"
#include "persistence/binary_archive.h"
#include "persistence/list_forms.h"
#include "persistence/value_forms.h"

namespace boost::serialization {

template <class Archive>
void serialize(Archive& ar, ai::operant_input_energy_level_struct& record, const unsigned int) {
    persistence::clear_pool_request();
    ar & record.levels;
    ar & record.value;
}

template <class Archive>
void serialize(Archive& ar, ai::operant_input_energy_levels_struct& set, const unsigned int) {
    persistence::clear_pool_request();
    ar & set.records;
    ar & set.term_count;
    ar & set.best_energy;
    ar & set.gap;
    ar & set.best_value;
}

}  // namespace boost::serialization

PERSISTENCE_TRACKING(ai::operant_input_energy_level_struct, untracked)
PERSISTENCE_TRACKING(ai::operant_input_energy_levels_struct, untracked)

namespace persistence {

// Defined in energy_chains.cpp: a body here would compile the record lists'
// serializers in every file that includes this one.
template <>
struct chains<ai::operant_input_energy_level_struct> {
    static constexpr bool any = true;
    static void save(binary_oarchive& ar, const ai::operant_input_energy_level_struct& record);
    static void load(binary_iarchive& ar, ai::operant_input_energy_level_struct& record);
};

template <>
struct chains<ai::operant_input_energy_levels_struct> {
    static constexpr bool any = true;
    static void save(binary_oarchive& ar, const ai::operant_input_energy_levels_struct& set);
    static void load(binary_iarchive& ar, ai::operant_input_energy_levels_struct& set);
};

}  // namespace persistence
