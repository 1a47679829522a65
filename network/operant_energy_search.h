// The operant energy search over the network that is actually built: the
// controller's step constructs one with g_net, runs it once
// (run(trace, filter)) and drops it. The caller holds the network lock;
// only one search may run at a time.
#pragma once

#include "network/network.h"
#include "passes/operant_energy_search.h"

namespace ai {

static_assert(energy_search_network<operant_kelvar1_with_echolines_ct>);

using operant_energy_search = basic_operant_energy_search<operant_kelvar1_with_echolines_ct>;

}  // namespace ai
