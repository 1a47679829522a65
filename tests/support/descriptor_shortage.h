// Descriptors running out in the test's own process: while a
// descriptor_shortage lives, the process's descriptor limit stands at its
// lowest free descriptor plus `left`, so that at most `left` more can be had
// (descriptors above the lowest free one still open stay usable). The limit
// is restored at its end. Descriptors the test needs later are made first.
#pragma once

#include <sys/resource.h>

namespace test_support {

class descriptor_shortage {
public:
    explicit descriptor_shortage(int left = 0);
    ~descriptor_shortage() { restore(); }
    descriptor_shortage(const descriptor_shortage&) = delete;
    descriptor_shortage& operator=(const descriptor_shortage&) = delete;

    // False when the limit could not be lowered.
    bool in_force() const { return lowered; }
    void restore();

private:
    rlimit before{};
    bool lowered = false;
};

}  // namespace test_support
