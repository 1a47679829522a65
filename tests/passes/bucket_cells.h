// What the tests of the bucket passes and the classifier learning share:
// the cells of a test_network that those passes read and write, by position,
// and the observed values and statistics a learning step would have
// gathered before its classifiers learn.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "net/cells.h"
#include "net/pipelines_collection.h"
#include "tests/passes/pass_test_network.h"

namespace pass_tests {

using pc = ai::pipelines_collection;

inline ai::input_element& input(std::int32_t i) { return *pc::input_element_at(i); }
inline ai::output_element& output(std::int32_t o) { return *pc::output_element_at(o); }
inline ai::classifier_bucket& bucket(int d, int o, int r, int i, int e) {
    return pc::classifier_buckets->buckets[d][o][r][i][e];
}
// Delay element d of input element i, or of the pipeline-13 element.
inline ai::delay_element<1>& input_delay(std::int32_t i, std::int32_t d) {
    return *input(i).delay_block.delay_lines.at(d);
}
inline ai::delay_element<13>& reference_delay(std::int32_t d) {
    return *pc::pipeline13_element_at(0)->delay_block.delay_lines.at(d);
}

// Record r of a line of echo-line cells.
template <class Line>
auto& record(Line& line, std::int32_t r) {
    return line.at(r)->value;
}

// An observed value and learning statistics in cell_11.
template <int P>
void observe(ai::delay_element<P>& t, ai::cell_value v = {1.0f, 1.0f}) {
    t.cell_11.value = v;
    auto gathered = [](auto& l) {
        l.scalar_a = 2.0f;
        l.value = {0.25f, 1.0f};
        l.scalar_b = 1.0f;
    };
    gathered(t.cell_11.l_prediction_0);
    gathered(t.cell_11.l_prediction_1);
}

// Observes delay element d of every element of both populations.
inline void observe_all(std::int32_t d, ai::cell_value v = {1.0f, 1.0f}) {
    pc::for_each_pipeline13_element([&](ai::pipeline13_element& e) { observe(*e.delay_block.delay_lines.at(d), v); });
    pc::for_each_input_element([&](ai::input_element& e) { observe(*e.delay_block.delay_lines.at(d), v); });
}

}  // namespace pass_tests
