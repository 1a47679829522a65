// A network of the running shape (3 inputs, 2 outputs, one pipeline-13
// element) trained by a scripted run, for the tests and benchmarks that need
// a network that has learnt: switches that flip at different periods, forced
// turns as operant values, a reference that swings slowly. A training step
// calls the passes in the order of the control step's main path (values, net
// step, learning, step of all pipelines, end of step); the forced turn goes
// in either with the inputs or as the action written back after the step.
// decision_ready() then runs the next step up to the energy search, with the
// history predictions in place.
//
// Only one network exists at a time (the class-wide lists); construct the
// trainer after any earlier network is gone. The generator is seeded by the
// trainer (training_step and train leave it to the caller), so the same
// number of steps gives the same network.
#pragma once

#include <cmath>
#include <cstdint>

#include "containers/random15.h"
#include "network/network.h"
#include "passes/classifier_bucket_passes.h"

namespace test_support {

using trained_network_type = ai::operant_kelvar1_with_echolines_ct;

// The controller's threshold on the outputs as far as an energy search on
// such a network can tell: small values go.
inline float controller_threshold(float v, std::int32_t) { return v > 0.25f ? v : 0.0f; }

// Where a training step's forced turn reaches the outputs.
enum class forced_turn_at {
    net_step,    // set with the inputs, before the net step
    write_back,  // written back after the step of all pipelines, then re-encoded
};

namespace scripted {

struct turn {
    float values[2];
};

inline turn forced_turn(int t) {
    static constexpr float levels[4] = {0.0f, 0.28f, -0.28f, 1.2f};
    return {{levels[(t / 7) % 4], levels[(t / 11 + 1) % 4]}};
}

// The pipeline-13 reference and value, and the switches as the inputs.
inline void set_values(trained_network_type& net, int t) {
    const float reference = 0.5f + 0.4f * std::sin(0.07f * static_cast<float>(t));
    net.set_pipeline13_reference_and_value({reference, 1.0f}, {0.0f, 0.0f}, {reference * 0.5f, 1.0f});
    const float inputs[8] = {static_cast<float>((t / 40) % 2), static_cast<float>((t / 25) % 2),
                             static_cast<float>((t / 60) % 2), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    net.set_inputs_n<8>(inputs);
}

}  // namespace scripted

// Learning step t of the script.
inline void training_step(trained_network_type& net, int t, forced_turn_at when = forced_turn_at::net_step) {
    scripted::set_values(net, t);
    const scripted::turn turn = scripted::forced_turn(t);
    if (when == forced_turn_at::net_step) net.set_operant_values_n<2>(turn.values);
    net.net_step_cells();
    net.learn_pass();
    net.step_pipelines();
    if (when == forced_turn_at::write_back) net.set_operant_values_n<2>(turn.values);
    net.re_encode_cells();
    net.end_step_reset();
}

// Steps from to to - 1.
inline void train(trained_network_type& net, int from, int to, forced_turn_at when = forced_turn_at::net_step) {
    for (int t = from; t < to; ++t) training_step(net, t, when);
}

class trained_network {
public:
    using network = trained_network_type;

    explicit trained_network(int steps, std::uint32_t seed = 1, forced_turn_at when = forced_turn_at::write_back) {
        ai::random15_seed(seed);
        net.resize_pipeline1_level2(3);
        net.resize_pipeline3_level2(2);
        net.resize_pipeline13_level2_locked();
        train(net, 0, steps, when);
        next_step_ = steps;
    }

    // The next step up to its energy search: values, net step, learning,
    // the step of all pipelines and the history predictions.
    void decision_ready() {
        scripted::set_values(net, next_step_);
        net.net_step_cells();
        net.learn_pass();
        net.step_pipelines();
        ai::classifier_bucket_pass(0, false);
    }

    network net;

private:
    int next_step_ = 0;
};

}  // namespace test_support
