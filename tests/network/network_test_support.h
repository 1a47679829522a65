// What the tests of the network object share: a look at its four roots, a
// probe that tells whether the network lock is free, and a network of the
// running configuration, as lists and as a fixture.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "network/network.h"
#include "runtime/my_semaphore.h"

namespace net_tests {

using network = ai::operant_kelvar1_with_echolines_ct;

struct root_look {
    bool all_present = false;
    std::int32_t inputs = -1;
    std::int32_t outputs = -1;
    std::int32_t pipeline13 = -1;
    std::int32_t segments = -1;     // of the three element lists together
    std::int32_t classifiers = -1;  // in the bucket table
};

inline root_look look_at_roots() {
    using pc = ai::pipelines_collection;
    root_look out;
    out.all_present = pc::pipeline1_level2 != nullptr && pc::pipeline3_level2 != nullptr &&
                      pc::classifier_buckets != nullptr && pc::pipeline13_level2 != nullptr;
    if (!out.all_present) return out;
    out.inputs = pc::pipeline1_level2_count();
    out.outputs = pc::pipeline3_level2_count();
    out.pipeline13 = pc::pipeline13_level2_count();
    out.segments = pc::pipeline1_level2->segment_count + pc::pipeline3_level2->segment_count +
                   pc::pipeline13_level2->segment_count;
    out.classifiers = 0;
    pc::for_each_classifier_bucket([&out](ai::classifier_bucket& b) {
        out.classifiers += b.operants.size() + b.inputs.size();
    });
    return out;
}

inline bool fresh_roots(const root_look& r) {
    return r.all_present && r.inputs == 0 && r.outputs == 0 && r.pipeline13 == 0 && r.segments == 0 &&
           r.classifiers == 0;
}

// True when no thread holds the network lock (a plain semaphore of the
// lock's name takes the permit when it is free, and gives it back).
inline bool network_lock_free() {
    mySemaphore probe("myFlexiSemaphore_instance");
    if (!probe.wait(false, 0)) return false;
    probe.release();
    return true;
}

// The lists of the running configuration: 3 inputs, 2 outputs, 1
// pipeline-13 element.
inline void resize_to_running_shape(network& net) {
    net.resize_pipeline1_level2(3);
    net.resize_pipeline3_level2(2);
    net.resize_pipeline13_level2_locked();
}

// The lists of the running configuration, and a classifier in one bucket.
inline void populate(network& net) {
    resize_to_running_shape(net);
    ai::pipelines_collection::classifier_buckets->buckets[1][2][3][0][1].operants.emplace_back();
}

// A network of the running configuration, with its elements by index.
struct RunningNetwork : ::testing::Test {
    network net;
    RunningNetwork() { resize_to_running_shape(net); }
    static ai::output_element& output(std::int32_t i) { return *ai::pipelines_collection::output_element_at(i); }
    static ai::input_element& input(std::int32_t i) { return *ai::pipelines_collection::input_element_at(i); }
    static ai::pipeline13_element& p13() { return *ai::pipelines_collection::pipeline13_element_at(0); }
};

}  // namespace net_tests
