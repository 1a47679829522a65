// Linked into the test programs that run the whole program on its fixed
// port. Where the test run asks for it (KV_TEST_OWN_NETWORK=1 in the
// environment, set by ctest where the machine gave the build's probe a
// network of its own), the test process enters a network namespace of its
// own before main, while it runs no other thread: then each such test has a
// port 1230 of its own, and they run side by side. A process that was asked
// and cannot have one ends at once, saying why, rather than share the
// machine's port with tests running beside it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/private_network.h"

namespace {

const bool g_own_network = [] {
    const char* const asked = std::getenv("KV_TEST_OWN_NETWORK");
    if (asked == nullptr || std::strcmp(asked, "1") != 0) return false;
    if (!test_support::enter_private_network()) {
        std::fputs("KV_TEST_OWN_NETWORK=1, but this process cannot have a network namespace of its own\n", stderr);
        _exit(1);
    }
    return true;
}();

}  // namespace
