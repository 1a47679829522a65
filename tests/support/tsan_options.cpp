// Built into every test program of the ThreadSanitizer build: the
// sanitizer's malloc returns null for a request it cannot serve, as glibc's
// does, instead of ending the process, so that the tests see the allocator's
// own answer to a refused request.
#include "platform/sanitizers.h"

#if KV_THREAD_SANITIZER
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }
#endif
