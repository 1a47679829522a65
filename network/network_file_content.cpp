// The content of a network file: the four roots and their segment chains.
// This program does not write or read that content yet: a save fails (its
// stream is marked failed, so save_to_file keeps the existing file), and a
// load finds nothing in a stream, so a network loads as from a missing file:
// fresh lists, false.
#include <istream>
#include <ostream>

#include "network/network.h"
#include "runtime/my_flexi_semaphore.h"

namespace ai {

void operant_kelvar1_with_echolines_ct::save_net_globals(persistence::binary_oarchive&, int) {}
void operant_kelvar1_with_echolines_ct::load_net_globals(persistence::binary_iarchive&, int) {}
void operant_kelvar1_with_echolines_ct::save_net_chains(persistence::binary_oarchive&, int) {}
void operant_kelvar1_with_echolines_ct::load_net_chains(persistence::binary_iarchive&, int) {}

void kelvar_1_net_ct::save_to_stream(std::ostream& out) { out.setstate(std::ios_base::failbit); }

bool kelvar_1_net_ct::load_from_stream(std::istream&) {
    myFlexiLock lock;
    destroy_pipelines();
    create_pipelines();
    return false;
}

}  // namespace ai
