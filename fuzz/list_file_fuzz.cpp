// libFuzzer target: arbitrary bytes loaded as a list file. A malformed file
// must end in a std::exception, never in a crash, a sanitizer report or a
// leak.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include "fuzz/list_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    fuzz::list_file file;
    try {
        fuzz::load_list_file(in, file);
    } catch (const std::exception&) {
    }
    file.clear();
    return 0;
}
