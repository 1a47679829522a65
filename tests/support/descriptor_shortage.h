// Descriptors running out in the test's own process, as when it has used up
// its limit: while a descriptor_shortage lives, every free descriptor below
// the highest open one (or below the limit, where the process inherited one
// above it) is taken and the limit set to just above those, plus `left`, so
// that at most `left` more can be had. A descriptor
// closed meanwhile is the next one had, as in a real shortage. The limit and
// the taken descriptors are given back at its end. Descriptors the test needs
// later are made first.
#pragma once

#include <sys/resource.h>

#include <vector>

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
    std::vector<int> fillers;  // the free descriptors taken
};

}  // namespace test_support
