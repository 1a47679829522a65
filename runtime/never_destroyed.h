// never_destroyed<T>: a T built in place and never destroyed, for the static
// objects that a report, a log line or the console may reach while the
// process exits. The exit destroys static objects while other threads still
// run, and while the destructors of others still report (a log's closing
// lines that cannot be written): an object that is never destroyed cannot be
// used after its end. Whatever must happen at its end (a log's footer) is
// done by its owner, leaving the object usable.
//
// The object's resources are those of a process that ends: its memory stays
// reachable until the end, and the system takes its descriptors back.
#pragma once

#include <utility>

template <class T>
class never_destroyed {
public:
    template <class... Args>
    explicit never_destroyed(Args&&... args) : object(std::forward<Args>(args)...) {}
    // The member of a union is not destroyed with it.
    ~never_destroyed() {}
    never_destroyed(const never_destroyed&) = delete;
    never_destroyed& operator=(const never_destroyed&) = delete;

    // A constant expression: a reference to it may be initialised before
    // any constructor runs (constinit).
    constexpr T& get() noexcept { return object; }

private:
    union {
        T object;
    };
};
