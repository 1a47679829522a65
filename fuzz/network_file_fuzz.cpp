// libFuzzer target: arbitrary bytes loaded as a network file. A malformed
// file must end in a failed load (four fresh roots), never in a crash, a
// sanitizer report or a leak.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "network/network.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One network per process: its lists are class-wide.
    static ai::operant_kelvar1_with_echolines_ct* const net = new ai::operant_kelvar1_with_echolines_ct;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    net->load_from_stream(in);
    return 0;
}
