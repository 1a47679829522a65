// For test cases that need process-wide state no other case has touched: a
// server that starts once per process, slots never handed out again. Under
// ctest every case already runs alone in its process; a test binary run
// whole runs such a case again, alone, in a child process of its own and
// takes over that child's result.
#pragma once

#include <gtest/gtest.h>

namespace test_support {

// True when the current case has just been run in a child process (its
// failures are reported here as failures of the case); the caller then skips
// the case's own body. False when this process runs the case alone.
bool ran_in_fresh_process();

}  // namespace test_support

// The first statement of a case (or of its fixture's SetUp) that needs a
// process of its own.
#define KV_IN_A_PROCESS_OF_ITS_OWN()                                                 \
    do {                                                                             \
        if (::test_support::ran_in_fresh_process()) GTEST_SKIP() << "run in a process of its own"; \
    } while (false)
