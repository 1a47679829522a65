// The Ctrl-Cs that kelvarom_robot has had, as its waits and its words see
// them. The signal handler only counts; the first Ctrl-C seen is told here,
// in the words of the phase the robot is in (none while it connects: the
// connect says that it gave up). After the first, every wait, its writes'
// too, ends by a bound counted from it; after the second, at once.
//
// One thread; the count may be raised at any time (by a signal handler).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace robot {

class output;

class interruption {
public:
    explicit interruption(const std::atomic<int>& count) : count(count) {}

    // The Ctrl-Cs so far. The first time one is seen, the notice is written
    // on the output given to tell_on, unless it is empty.
    int pressed();
    // When the first Ctrl-C was seen; nothing before it.
    std::optional<std::chrono::steady_clock::time_point> first_seen() const { return seen; }
    // The most that anything may wait once the first Ctrl-C has been seen;
    // without it, only the second ends a wait.
    void give_up_after(std::chrono::milliseconds most) { bound = most; }
    std::optional<std::chrono::milliseconds> bound_after_first() const { return bound; }
    // Whether that bound has passed.
    bool past_bound() const;
    // What a first Ctrl-C seen from now on is told as, and where: the text,
    // or one made when it is seen (with the bounds left by then).
    void tell_on(output& where, std::string text);
    void tell_on(output& where, std::function<std::string()> text);

private:
    const std::atomic<int>& count;
    std::optional<std::chrono::steady_clock::time_point> seen;
    std::optional<std::chrono::milliseconds> bound;
    output* err = nullptr;
    std::function<std::string()> notice;
};

}  // namespace robot
