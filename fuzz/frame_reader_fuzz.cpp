// libFuzzer target: arbitrary bytes read as frames from a connection
// (frame_reader_check.h says what must hold).
#include <cstddef>
#include <cstdint>

#include "fuzz/broken_promise.h"
#include "fuzz/frame_reader_check.h"
#include "server/server_log.h"

// Like the program once it listens, the target writes its logs: held, their
// lines would pile up in memory for the whole run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    open_held_logs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int result = 0;
    fuzz::run_or_abort([&] { result = fuzz::check_frame_reader(data, size) ? 0 : -1; });
    return result;
}
