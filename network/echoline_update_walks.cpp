// The walks of the learning pass over the cells' echo lines. The walk
// before the update visits cells without changing them. The update itself is
// the echo-line learning step of the network's passes, which this program
// does not have yet: until then it changes nothing.
#include "network/network.h"

namespace ai {

void kelvar_1_net_ct::pre_update_walk() {}
void kelvar_1_net_ct::update_echoline_cells() {}

void operant_kelvar1_with_echolines_ct::pre_update_walk() {}
void operant_kelvar1_with_echolines_ct::update_echoline_cells() {}

}  // namespace ai
