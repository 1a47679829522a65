// What the pass tests share: a network's four roots built for one test (the
// class-wide lists that the passes walk). Exact float comparison is
// tests/support/float_bits.h's.
#pragma once

#include <cstdint>

#include "net/pipelines_collection.h"

namespace pass_tests {

// The four roots with the given numbers of input and output elements and one
// pipeline-13 element, all as their appends build them; dropped at the end of
// the test. One at a time.
class test_network final : public ai::pipelines_collection {
public:
    test_network(std::int32_t inputs, std::int32_t outputs) {
        create_pipelines();
        numbered_resize_pipeline1_level2(inputs);
        numbered_resize_pipeline3_level2(outputs);
        resize_pipeline13_level2_to_one();
    }
    ~test_network() { destroy_pipelines(); }

    void save_net_globals(persistence::binary_oarchive&, int) override {}
    void load_net_globals(persistence::binary_iarchive&, int) override {}
    void save_net_chains(persistence::binary_oarchive&, int) override {}
    void load_net_chains(persistence::binary_iarchive&, int) override {}
};

}  // namespace pass_tests

