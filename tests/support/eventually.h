// Waiting for a condition that another thread brings about.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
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

// Runs `work` on a thread of its own; false when it has not ended within
// `bound` (it is then left to end when it can).
inline bool ends_within(const std::function<void()>& work, std::chrono::seconds bound) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread([work, done] {
        work();
        done->set_value();
    }).detach();
    return ended.wait_for(bound) == std::future_status::ready;
}

}  // namespace test_support
