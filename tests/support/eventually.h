// Waiting for a condition that another thread brings about.
#pragma once

#include <chrono>
#include <thread>

namespace test_support {

// Polls `predicate` every 10 ms until it holds, for at most five seconds;
// its last answer.
template <class Predicate>
bool eventually(Predicate predicate) {
    for (int i = 0; i < 500; ++i) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return predicate();
}

}  // namespace test_support
