// The plan of the full evaluations' predictions: it adds what the current
// line steps and the sparse bucket walk add, bit for bit, whether it groups
// the classifiers or falls back, and a new build sees the classifiers as
// they are then.
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "passes/classifier_bucket_passes.h"
#include "passes/current_prediction_plan.h"
#include "passes/operant_line_predictions.h"
#include "passes/pass_mode.h"
#include "tests/passes/bucket_cells.h"
#include "tests/support/float_bits.h"

namespace {

using namespace pass_tests;
using container_tests::describe;
using container_tests::same_pair;
using ai::cell_value;

constexpr std::int32_t k_inputs = 3;
constexpr std::int32_t k_outputs = 2;

// Varied floats: no two adds in another order give the same bits.
struct draws {
    std::uint32_t state = 12345;
    float next(float lo, float hi) {
        state = state * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
    }
};

template <class Classifier>
void fill_nodes(Classifier& c, draws& r) {
    for (int n = 0; n < Classifier::N; ++n) {
        c.som_a.nodes[n] = {r.next(-3.0f, 3.0f), r.next(0.1f, 4.0f)};
        c.som_b.nodes[n] = {r.next(-3.0f, 3.0f), r.next(0.1f, 4.0f)};
        c.mix_weights[n] = r.next(0.0f, 1.0f);
    }
}

// Record 0 of each output's and records 0..3 of each input's operant line,
// a few lanes set (some to -0.0 or below zero), so that buckets have one to
// several active nodes.
void fill_records(draws& r) {
    for (std::int32_t o = 0; o < k_outputs; ++o) {
        auto& rec = record(output(o).classifier.echolines.outputcells.operant_line, 0);
        rec[o] = r.next(0.2f, 1.0f);
        rec[2] = r.next(0.2f, 1.0f);
        rec[3] = o == 0 ? -0.0f : -0.5f;
    }
    for (std::int32_t i = 0; i < k_inputs; ++i) {
        for (std::int32_t e = 0; e < 4; ++e) {
            auto& rec = record(input(i).input_cell.classifier.echolines.outputcells.operant_line, e);
            rec[(i + e) % 8] = r.next(0.2f, 1.0f);
            rec[(i + 3 * e + 1) % 8] = r.next(0.2f, 1.0f);
            if (e == 2) rec[7] = -1.0f;
        }
    }
}

// Every bucket [d][o][0][i][e] as learning grows it: one classifier for the
// pipeline-13 element's delay d, one per input's delay d. skip(d, o, i, e)
// leaves a bucket's inputs list empty.
void fill_classifiers(draws& r, const std::function<bool(int, int, int, int)>& skip) {
    for (int d = 0; d < 4; ++d)
        for (int o = 0; o < k_outputs; ++o)
            for (int i = 0; i < k_inputs; ++i)
                for (int e = 0; e < 4; ++e) {
                    ai::classifier_bucket& b = bucket(d, o, 0, i, e);
                    auto& c = *b.operants.emplace_back();
                    c.target = &reference_delay(d);
                    fill_nodes(c, r);
                    if (skip(d, o, i, e)) continue;
                    for (std::int32_t k = 0; k < k_inputs; ++k) {
                        auto& ci = *b.inputs.emplace_back();
                        ci.target = &input_delay(k, d);
                        fill_nodes(ci, r);
                    }
                }
}

ai::output_operant_cell& line_cell(std::int32_t o, std::int32_t k) {
    return *output(o).classifier.echolines.outputcells.operant_output_lines[k].at(0);
}

// Cell 0 of each operant output line k: a few lanes set, one classifier for
// the pipeline-13 element's delay k and one per input's delay k. Output 1's
// line 2 predicts nothing (all lanes +0.0).
void fill_operant_lines(draws& r) {
    for (std::int32_t o = 0; o < k_outputs; ++o)
        for (std::int32_t k = 0; k < 4; ++k) {
            ai::output_operant_cell& c = line_cell(o, k);
            c.value = {};
            if (o == 1 && k == 2) continue;
            c.value[static_cast<std::size_t>(k)] = r.next(0.2f, 1.0f);
            c.value[static_cast<std::size_t>((k + 1 + o) % 4)] = o == 0 ? r.next(0.2f, 1.0f) : -0.25f;
            auto& op = *c.assoc_line.operants.emplace_back();
            op.target = &reference_delay(k);
            fill_nodes(op, r);
            for (std::int32_t i = 0; i < k_inputs; ++i) {
                auto& in = *c.assoc_line.inputs.emplace_back();
                in.target = &input_delay(i, k);
                fill_nodes(in, r);
            }
        }
}

void clear_classifiers() {
    pc::for_each_classifier_bucket([](ai::classifier_bucket& b) {
        b.operants.clear();
        b.inputs.clear();
    });
    for (std::int32_t o = 0; o < k_outputs; ++o)
        for (std::int32_t k = 0; k < 4; ++k) {
            line_cell(o, k).assoc_line.operants.clear();
            line_cell(o, k).assoc_line.inputs.clear();
        }
}

// Every delay element's cell_13 pair, pipeline-13 element first.
std::vector<cell_value> predictions() {
    std::vector<cell_value> out;
    for (int d = 0; d < 4; ++d) out.push_back(reference_delay(d).cell_13.prediction);
    for (std::int32_t i = 0; i < k_inputs; ++i)
        for (int d = 0; d < 4; ++d) out.push_back(input_delay(i, d).cell_13.prediction);
    return out;
}

void seed_predictions() {
    float s = 0.25f;
    for (int d = 0; d < 4; ++d) reference_delay(d).cell_13.prediction = {s += 0.5f, 1.5f};
    for (std::int32_t i = 0; i < k_inputs; ++i)
        for (int d = 0; d < 4; ++d) input_delay(i, d).cell_13.prediction = {s += 0.5f, 0.75f};
}

// The current line steps and the sparse walk's predictions, and the
// plan's, each from the seeds.
struct both_walks {
    std::vector<cell_value> sparse;
    std::vector<cell_value> planned;
};
both_walks run_both(ai::current_prediction_plan& plan, bool latest_input) {
    both_walks out;
    seed_predictions();
    for (std::int32_t o = 0; o < k_outputs; ++o)
        for (std::int32_t k = 0; k < 4; ++k) {
            ai::operant_outputcell_line_step(output(o).classifier.echolines.outputcells.operant_output_lines[k],
                                             ai::pass_mode_current, false);
        }
    ai::classifier_bucket_pass_current_sparse(latest_input);
    out.sparse = predictions();
    seed_predictions();
    plan.run(latest_input);
    out.planned = predictions();
    return out;
}

void expect_same(const both_walks& w) {
    ASSERT_EQ(w.sparse.size(), w.planned.size());
    for (std::size_t k = 0; k < w.sparse.size(); ++k) {
        EXPECT_TRUE(same_pair(w.sparse[k], w.planned[k]))
            << "delay element " << k << ": sparse " << describe(w.sparse[k]) << ", plan " << describe(w.planned[k]);
    }
}

TEST(CurrentPredictionPlan, AddsWhatTheSparseWalkAddsInTheSameOrder) {
    struct row {
        const char* name;
        std::function<bool(int, int, int, int)> skip;  // buckets without input classifiers
        std::function<void()> change;                  // after the usual classifiers
        bool grouped;
    };
    const auto none = [](int, int, int, int) { return false; };
    const row rows[] = {
        {"as learning builds them", none, [] {}, true},
        // Groups of 13 and 10 lanes: padded to 16 and 12.
        {"groups that are not four lanes wide", [](int d, int o, int, int e) { return d == 1 && (o == e % 2); },
         [] {}, true},
        {"a classifier without a target", none, [] { bucket(2, 1, 0, 1, 3).inputs.at(1)->target = nullptr; }, true},
        {"one target twice in a bucket",
         none,
         [] {
             auto& c = *bucket(1, 0, 0, 2, 1).operants.emplace_back();
             c.target = &reference_delay(1);
             draws r{77};
             fill_nodes(c, r);
         },
         false},
        {"one target in two rows",
         none,
         // Once in its group, from row 3 instead of row 2.
         [] {
             bucket(2, 1, 0, 0, 2).inputs.at(0)->target = nullptr;
             bucket(3, 1, 0, 0, 2).inputs.at(0)->target = &input_delay(0, 2);
         },
         false},
        {"one target twice in a line",
         none,
         [] { line_cell(1, 3).assoc_line.inputs.at(2)->target = &input_delay(0, 3); },
         false},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.name);
        test_network net(k_inputs, k_outputs);
        draws r;
        fill_records(r);
        fill_classifiers(r, t.skip);
        fill_operant_lines(r);
        t.change();
        ai::current_prediction_plan plan;
        plan.build();
        EXPECT_EQ(plan.grouped(), t.grouped);
        for (bool latest_input : {false, true}) {
            SCOPED_TRACE(latest_input ? "latest input" : "records by e");
            const both_walks w = run_both(plan, latest_input);
            expect_same(w);
            seed_predictions();
            EXPECT_FALSE(same_pair(w.planned[5], input_delay(0, 1).cell_13.prediction)) << "nothing was added";
        }
        clear_classifiers();
    }
}

// The plan keeps node values: a build after the classifiers changed (a new
// search) must not keep those of the last one.
TEST(CurrentPredictionPlan, ABuildSeesTheClassifiersAsTheyAreThen) {
    test_network net(k_inputs, k_outputs);
    draws r;
    fill_records(r);
    fill_classifiers(r, [](int, int, int, int) { return false; });
    fill_operant_lines(r);
    ai::current_prediction_plan plan;
    plan.build();
    run_both(plan, false);  // every active node's values laid out

    auto change = [](auto& c) {
        for (int n = 0; n < std::decay_t<decltype(c)>::N; ++n) {
            c.som_a.nodes[n] = {c.som_a.nodes[n].weighted_sum + 1.0f, c.som_a.nodes[n].weight};
            c.som_b.nodes[n].weight = c.som_b.nodes[n].weight * 2.0f;
            c.mix_weights[n] = 1.0f - c.mix_weights[n];
        }
    };
    change(*bucket(0, 1, 0, 2, 0).inputs.at(2));
    change(*line_cell(0, 1).assoc_line.operants.at(0));
    // Input 1's classifier of a bucket moves to the end of its list.
    bucket(2, 0, 0, 1, 3).inputs.at(1)->target = nullptr;
    auto& added = *bucket(2, 0, 0, 1, 3).inputs.emplace_back();
    added.target = &input_delay(1, 2);
    fill_nodes(added, r);

    plan.build();
    EXPECT_TRUE(plan.grouped());
    expect_same(run_both(plan, false));
    clear_classifiers();
}

// A plan built for one bucket table runs the sparse walk over another.
TEST(CurrentPredictionPlan, OverAnotherTableThePlanWalksThatTable) {
    test_network net(k_inputs, k_outputs);
    draws r;
    fill_records(r);
    fill_classifiers(r, [](int, int, int, int) { return false; });
    fill_operant_lines(r);
    ai::current_prediction_plan plan;
    plan.build();
    ASSERT_TRUE(plan.grouped());
    ai::classifier_bucket_table* const built_for = ai::pipelines_collection::classifier_buckets;
    const auto empty = std::make_unique<ai::classifier_bucket_table>();
    ai::init_classifier_bucket_blocks(*empty);
    ai::pipelines_collection::classifier_buckets = empty.get();
    const both_walks w = run_both(plan, false);
    ai::pipelines_collection::classifier_buckets = built_for;
    expect_same(w);
    clear_classifiers();
}

}  // namespace
