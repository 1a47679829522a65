// Waiting until another thread has reached a point that a test must not
// guess with a sleep: blocked in a wait on a semaphore, event or thread, or
// ended and gone from an object. A test that then asserts what the other
// thread has not done yet tests it however loaded the machine is; after a
// sleep it may assert before the other thread ran at all.
#pragma once

#include "platform/handles.h"
#include "tests/support/eventually.h"

namespace test_support {

// True once at least `count` threads are blocked in a wait on the object
// (five seconds at most). Threads of the code under test count as well as
// the test's own.
inline bool blocked_on(platform::handle object, int count = 1) {
    return eventually([&] { return platform::waiting_threads(object) >= count; });
}

// True once the thread behind the handle has ended (five seconds at most).
inline bool ended(platform::handle thread) {
    return platform::wait_for_single_object(thread, 5000) == platform::wait_result::object_0;
}

// True once nothing but the caller's own handles holds the object: a
// thread that has ended has also dropped its own reference.
inline bool held_only_by(platform::handle object, int handles = 1) {
    return eventually([&] { return platform::object_references(object) == handles; });
}

}  // namespace test_support
