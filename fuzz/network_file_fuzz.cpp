// libFuzzer target: arbitrary bytes loaded as a network file
// (network_file_check.h says what must hold).
#include <cstddef>
#include <cstdint>

#include "fuzz/broken_promise.h"
#include "fuzz/network_file_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::run_or_abort([&] { fuzz::check_network_file(data, size); });
}
