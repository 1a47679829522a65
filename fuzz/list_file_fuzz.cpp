// libFuzzer target: arbitrary bytes loaded as a list file
// (list_file_check.h says what must hold).
#include <cstddef>
#include <cstdint>

#include "fuzz/broken_promise.h"
#include "fuzz/list_file_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz::run_or_abort([&] { fuzz::check_list_file(data, size); });
}
