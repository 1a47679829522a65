// A network of the running shape (3 inputs, 2 outputs, one pipeline-13
// element) trained by a scripted run, for the tests and benchmarks of the
// energy search: switches that flip at different periods, forced turns as
// operant values, a reference that swings slowly. A training step calls the
// passes in the order of the control step's main path (values, net step,
// learning, step of all pipelines, the action written back, end of step);
// decision_ready() then runs the next step up to the energy search, with the
// history predictions in place.
//
// Only one network exists at a time (the class-wide lists); construct the
// trainer after any earlier network is gone. The generator is seeded, so
// the same number of steps gives the same network.
#pragma once

#include <cmath>
#include <cstdint>

#include "containers/random15.h"
#include "network/network.h"
#include "passes/classifier_bucket_passes.h"

namespace test_support {

class trained_network {
public:
    using network = ai::operant_kelvar1_with_echolines_ct;

    explicit trained_network(int steps, std::uint32_t seed = 1) {
        ai::random15_seed(seed);
        net.resize_pipeline1_level2(3);
        net.resize_pipeline3_level2(2);
        net.resize_pipeline13_level2_locked();
        for (int t = 0; t < steps; ++t) {
            step_until_search(t);
            net.set_operant_values_n<2>(forced_turn(t).data);
            net.re_encode_cells();
            net.end_step_reset();
        }
        next_step_ = steps;
    }

    // The next step up to its energy search: values, net step, learning,
    // the step of all pipelines and the history predictions.
    void decision_ready() {
        step_until_search(next_step_);
        ai::classifier_bucket_pass(0, false);
    }

    network net;

private:
    struct pair_of_values {
        float data[2];
    };

    static pair_of_values forced_turn(int t) {
        static constexpr float levels[4] = {0.0f, 0.28f, -0.28f, 1.2f};
        return {{levels[(t / 7) % 4], levels[(t / 11 + 1) % 4]}};
    }

    void step_until_search(int t) {
        const float reference = 0.5f + 0.4f * std::sin(0.07f * static_cast<float>(t));
        net.set_pipeline13_reference_and_value({reference, 1.0f}, {0.0f, 0.0f}, {reference * 0.5f, 1.0f});
        const float inputs[8] = {static_cast<float>((t / 40) % 2), static_cast<float>((t / 25) % 2),
                                 static_cast<float>((t / 60) % 2), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        net.set_inputs_n<8>(inputs);
        net.net_step_cells();
        net.learn_pass();
        net.step_pipelines();
    }

    int next_step_ = 0;
};

}  // namespace test_support
