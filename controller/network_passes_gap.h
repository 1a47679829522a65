// GAP: the learning pass and the operant pass with its energy search are not
// part of the network object yet. The step calls them through these two
// functions, which run the network's own operation as soon as it has one
// (learn_pass(), net_mode_pass(calibration_trace*, filter)) and do nothing
// until then: a step then learns nothing and searches nothing, and its
// decisions follow the outputs' predictions alone. Delete this file once
// both exist and call them directly.
//
// The caller holds the network lock and "execSemaphore", as for every
// operation of the step's network phase.
#pragma once

#include <boost/function.hpp>

#include "passes/calibration_trace.h"

template <class Net>
void learn_pass_when_built(Net& net) {
    if constexpr (requires { net.learn_pass(); }) net.learn_pass();
}

template <class Net>
void net_mode_pass_when_built(Net& net, ai::calibration_trace& trace,
                              const boost::function<float(float, int)>& filter) {
    if constexpr (requires { net.net_mode_pass(&trace, filter); }) net.net_mode_pass(&trace, filter);
}
