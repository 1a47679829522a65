// What a fuzz target's body throws when the code under test breaks what it
// promises for an input: the libFuzzer entry aborts on it, so that the
// fuzzer keeps the input; the seed replay test reports it as a failure.
// A body lets nothing else escape.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace fuzz {

class broken_promise : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Runs a body on one input, as a libFuzzer entry does.
template <class Body>
int run_or_abort(Body&& body) {
    try {
        body();
    } catch (const broken_promise& e) {
        std::fprintf(stderr, "broken promise: %s\n", e.what());
        std::abort();
    }
    return 0;
}

}  // namespace fuzz
