// GAP: the operant pass with its energy search is not part of the network
// object yet. The step calls it through this function, which runs the
// network's own net_mode_pass(calibration_trace*, filter) as soon as the
// network has one and does nothing until then: a step then searches
// nothing, and its decisions follow the outputs' predictions alone. Delete
// this file once the network has the pass, and call it directly.
//
// The caller holds the network lock and "execSemaphore", as for every
// operation of the step's network phase.
#pragma once

#include <boost/function.hpp>

#include "passes/calibration_trace.h"

template <class Net>
void net_mode_pass_when_built(Net& net, ai::calibration_trace& trace,
                              const boost::function<float(float, int)>& filter) {
    if constexpr (requires { net.net_mode_pass(&trace, filter); }) net.net_mode_pass(&trace, filter);
}
