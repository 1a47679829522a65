// What the pass tests share: a network's four roots built for one test (the
// class-wide lists that the passes walk) and exact float comparison.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>

#include "containers/cell_value.h"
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

inline std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// Bitwise equal, or both NaN.
inline bool same_float(float a, float b) { return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b)); }
inline bool same_pair(const ai::cell_value& a, const ai::cell_value& b) {
    return same_float(a.weighted_sum, b.weighted_sum) && same_float(a.weight, b.weight);
}

inline std::string describe(const ai::cell_value& v) {
    std::ostringstream text;
    text << std::setprecision(9) << "{" << v.weighted_sum << ", " << v.weight << "}";
    return text.str();
}

}  // namespace pass_tests

namespace ai {
// gtest prints pairs through this.
inline void PrintTo(const cell_value& v, std::ostream* out) { *out << pass_tests::describe(v); }
}  // namespace ai
