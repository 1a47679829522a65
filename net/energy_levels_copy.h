// The copy of a set of energy levels for the copies of the cells that hold
// one. A level set owns its records alone and cannot be copied as such; a
// cell copy gets a set of its own with equal contents.
#pragma once

#include "containers/energy_records.h"

namespace ai {

// dst := src field by field, with new records (value, energy and terms
// equal to src's); the records dst held are released first.
void copy_energy_levels(operant_input_energy_levels_struct& dst, const operant_input_energy_levels_struct& src);

}  // namespace ai
