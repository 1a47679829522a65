// The step's operant pass: the history predictions, then the energy search.
#include <utility>

#include "network/network.h"
#include "network/operant_energy_search.h"
#include "passes/classifier_bucket_passes.h"

namespace ai {

void operant_kelvar1_with_echolines_ct::net_mode_pass(calibration_trace* trace,
                                                      boost::function<float(float, std::int32_t)> filter) {
    classifier_bucket_pass(0, false);
    operant_energy_search search(this);
    search.run(trace, std::move(filter));
}

}  // namespace ai
