// A segmented list that a test builds on the stack and that gives its
// elements back when the test ends (the lists do not release on their own).
#pragma once

namespace pass_tests {

template <class List>
struct owned_list : List {
    ~owned_list() { this->clear(); }
};

}  // namespace pass_tests
