// The network's operations for the energy search and the energy evaluation
// over the real cells: counts and addresses by index, the trial setters, the
// total discrepancy, the three forms of the evaluation and a search run.
#include <cfloat>
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "containers/random15.h"
#include "network/operant_energy_search.h"
#include "passes/energy_evaluation.h"
#include "passes/energy_landscape.h"
#include "passes/lane_operations.h"
#include "tests/network/network_test_support.h"
#include "tests/support/float_bits.h"
#include "tests/support/trained_network.h"

namespace {

using namespace net_tests;
using container_tests::describe;
using container_tests::empty;
using container_tests::same_float;
using container_tests::same_pair;
using pc = ai::pipelines_collection;

using SearchOperations = RunningNetwork;

// The fixture has three inputs, two outputs and one pipeline-13 element. Growing the inputs to 9
// adds a second segment, whose first slot is index 8, so a segment holds eight elements.
TEST_F(SearchOperations, CountsAndAddressesFollowTheListsAndStopAtTheirStorage) {
    EXPECT_EQ(net.pipeline1_level2_count(), 3);
    EXPECT_EQ(net.pipeline3_level2_count(), 2);
    EXPECT_EQ(net.pipeline13_level2_count(), 1);
    EXPECT_EQ(net.input_energy_levels(2), &input(2).input_cell.energy_levels);
    EXPECT_EQ(net.operant_energy_levels(1), &output(1).energy_levels);

    net.resize_pipeline1_level2(9);
    EXPECT_EQ(net.pipeline1_level2_count(), 9);
    EXPECT_EQ(pc::pipeline1_level2->segment_count, 2);
    EXPECT_EQ(net.input_energy_levels(8), &pc::pipeline1_level2->first->next->slots[0].input_cell.energy_levels);

    // Outside the allocated segments: null addresses, 0.0 values, no write.
    for (const std::int32_t i : {-1, 16, 1000}) {
        // With two segments of eight, 16 is the first input index without storage. The values -1
        // and 1000 cover the negative side and an index far beyond the end.
        SCOPED_TRACE(i);
        EXPECT_EQ(net.input_energy_levels(i), nullptr);
        EXPECT_EQ(net.operant_energy_levels(i), nullptr);
        EXPECT_EQ(net.set_operant_trial_value(i, 0.5f), nullptr);
        net.set_input_trial_value(i, 0.5f, false);
        net.set_input_trial_value_weighted(i, 0.5f, true, 2.0f, 1);
        EXPECT_EQ(net.get_input_value(i), 0.0f);
        EXPECT_EQ(net.get_operant_value(i), 0.0f);
    }
}

// A pair holds a weighted sum and a weight. Setting an operant trial fills two pairs, the
// converging cell's trial value and the operant value, both with weight 1, and returns the
// element. The predicted value of the same output and the operant value of the other one must not
// move.
TEST_F(SearchOperations, TrialSettersWriteTheirPairsAndNothingElse) {
    output(1).predicted_cell.value = {0.3f, 1.0f};
    EXPECT_EQ(net.set_operant_trial_value(1, 0.28f), &output(1));
    EXPECT_TRUE(same_pair(output(1).converging_cell.trial_value, {0.28f, 1.0f}));
    EXPECT_TRUE(same_pair(output(1).operant_value, {0.28f, 1.0f}));
    EXPECT_TRUE(same_pair(output(1).predicted_cell.value, {0.3f, 1.0f}));
    EXPECT_TRUE(same_pair(output(0).operant_value, empty));

    net.set_input_trial_value(2, -0.4f, false);
    EXPECT_TRUE(same_pair(input(2).input_cell.trial_value, {-0.4f, 1.0f}));
    // If the weight counted here, the pair would be {1.8, 3}. An uncommitted sample is stored as
    // {0.6, 1}.
    net.set_input_trial_value_weighted(1, 0.6f, false, 3.0f);
    EXPECT_TRUE(same_pair(input(1).input_cell.trial_value, {0.6f, 1.0f})) << "the weight is not read";
}

// The third argument marks the sample as committed. Without a levels mode the two calls write
// neither the base, the difference nor the trial value.
TEST_F(SearchOperations, ACommittedSampleChangesTheInputOnlyInLevelsModeOne) {
    input(0).input_cell.value = {0.9f, 1.0f};
    input(0).input_cell.trial_value = {0.1f, 1.0f};
    net.set_input_trial_value(0, 0.5f, true);
    net.set_input_trial_value_weighted(0, 0.5f, true, 2.0f);
    EXPECT_TRUE(same_pair(input(0).base_cell.value, empty));
    EXPECT_TRUE(same_pair(input(0).diff_cell.value, empty));
    EXPECT_TRUE(same_pair(input(0).input_cell.trial_value, {0.1f, 1.0f}));

    // In levels mode 1 the base receives the sample as a weighted sum, 0.5 * 2 = 1.0 with weight
    // 2. The difference is the input's value less the sample's plain value, 0.9 - 0.5, with weight
    // 1.
    net.set_input_trial_value_weighted(0, 0.5f, true, 2.0f, 1);
    EXPECT_TRUE(same_pair(input(0).base_cell.value, {1.0f, 2.0f}));
    EXPECT_TRUE(same_pair(input(0).diff_cell.value, {0.9f - 0.5f, 1.0f})) << describe(input(0).diff_cell.value);
    // The new sample replaces the base {1.0, 2.0} and is not added to it. The trial value keeps
    // its 0.1 through both commits.
    net.set_input_trial_value(0, 0.25f, true, 1);
    EXPECT_TRUE(same_pair(input(0).base_cell.value, {0.25f, 1.0f}));
    EXPECT_TRUE(same_pair(input(0).input_cell.trial_value, {0.1f, 1.0f}));
}

// A value is read as sum divided by weight: 0.3 / 0.5 = 0.6 for the input and 0.2 / 2 = 0.1 for
// the operant, which is read from the converging cell's previous value and not from its trial. An
// empty pair must give 0.0 rather than a division by zero.
TEST_F(SearchOperations, CurrentValuesReadTheirPairsAndAnEmptyPairReadsZero) {
    input(1).input_cell.value = {0.3f, 0.5f};
    output(0).converging_cell.previous_value = {0.2f, 2.0f};
    output(1).converging_cell.previous_value = empty;
    EXPECT_EQ(net.get_input_value(1), 0.6f);
    EXPECT_EQ(net.get_operant_value(0), 0.1f);
    EXPECT_EQ(net.get_operant_value(1), 0.0f);
    EXPECT_EQ(net.get_input_value(0), 0.0f);
}

TEST_F(SearchOperations, TheTotalDiscrepancySumsAbsoluteDifferences) {
    EXPECT_EQ(net.pipeline13_total_discrepancy(), 0.0f) << "an empty difference adds 0.0";
    p13().difference_cell.value = {-0.5f, 1.0f};
    EXPECT_EQ(net.pipeline13_total_discrepancy(), 0.5f);
    // The pair is divided before the absolute value is taken: -0.5 / 0.25 = -2, which counts as
    // 2.0.
    p13().difference_cell.value = {-0.5f, 0.25f};
    EXPECT_EQ(net.pipeline13_total_discrepancy(), 2.0f);
}

// With no elements there are no terms, so both forms return 0.0 and the record passed in stays
// without levels.
TEST(EnergyEvaluationEmpty, AnEmptyNetworkEvaluatesToZero) {
    network net;
    ai::owned_level_record baseline;
    ai::owned_level_record record;
    EXPECT_EQ(net.run_energy_evaluator(&baseline.record, &record.record, false, nullptr), 0.0f);
    EXPECT_EQ(net.run_energy_evaluator_plain(true, nullptr), 0.0f);
    EXPECT_EQ(record.record.levels.size(), 0);
}

// A trained network at the point of a decision.
struct TrainedEvaluation : ::testing::Test {
    test_support::trained_network trained{120};
    network& net = trained.net;
    // The network is brought to the point of a decision first, because the input trials are copied
    // from the current input values. The two operants then get opposite trials, 0.28 and -0.28, so
    // each test starts from the same known configuration.
    TrainedEvaluation() {
        trained.decision_ready();
        for (std::int32_t i = 0; i < 3; ++i) net.set_input_trial_value(i, net.get_input_value(i), false);
        net.set_operant_trial_value(0, 0.28f);
        net.set_operant_trial_value(1, -0.28f);
    }
    static ai::input_element& input(std::int32_t i) { return *pc::input_element_at(i); }
    static ai::pipeline13_element& p13() { return *pc::pipeline13_element_at(0); }
};

// The plain form runs twice to show that an evaluation does not disturb the next one. Passing a
// record or an empty baseline must then give the same energy as the plain form.
TEST_F(TrainedEvaluation, EvaluationsInARowGiveTheSameEnergyAndTheRecordGetsOneTermPerCell) {
    ai::owned_level_record baseline;
    ai::owned_level_record record;
    const float first = net.run_energy_evaluator_plain(true, nullptr);
    const float second = net.run_energy_evaluator_plain(true, nullptr);
    const float recorded = net.run_energy_evaluator(&baseline.record, &record.record, true, nullptr);
    const float with_baseline = net.run_energy_evaluator(&baseline.record, nullptr, true, nullptr);
    EXPECT_TRUE(same_float(first, second)) << describe(first) << " " << describe(second);
    EXPECT_TRUE(same_float(first, recorded));
    EXPECT_TRUE(same_float(first, with_baseline));

    ASSERT_EQ(record.record.levels.size(), 4) << "one pipeline-13 term, then three inputs";
    float sum = 0.0f;
    // Float addition depends on its order, so the terms are added from index 0 upwards to match
    // the record's own sum exactly.
    for (std::int32_t i = 0; i < 4; ++i) sum = sum + record.record.levels.at(i)->value;
    EXPECT_TRUE(same_float(record.record.levels_sum(), sum));
    const float inputs = record.record.levels.at(1)->value + record.record.levels.at(2)->value +
                         record.record.levels.at(3)->value;
    // The energy adds up the three inputs before the pipeline-13 term, although that term comes
    // first in the record. Summing in record order could differ in the last bit.
    EXPECT_TRUE(same_float(first, inputs + record.record.levels.at(0)->value)) << "inputs first, then pipeline-13";
}

TEST_F(TrainedEvaluation, EveryEvaluationStartsFromTheHistoryPredictions) {
    const float before = net.run_energy_evaluator_plain(false, nullptr);
    // This is a copy, so the evaluations below cannot change it and the last line can tell whether
    // they wrote to cell_12.
    const ai::cell_value history = p13().delay_block.delay_lines.at(0)->cell_12.prediction;
    // Another configuration in between must leave no trace.
    net.set_operant_trial_value(0, 1.2f);
    net.set_input_trial_value(0, 1.0f - net.get_input_value(0), false);
    net.run_energy_evaluator_plain(false, nullptr);
    // The trials go back to the fixture's configuration. The energy can then match the first one
    // only if the evaluation in between left nothing behind that the next one reads.
    net.set_operant_trial_value(0, 0.28f);
    net.set_input_trial_value(0, net.get_input_value(0), false);
    EXPECT_TRUE(same_float(net.run_energy_evaluator_plain(false, nullptr), before));
    EXPECT_TRUE(same_pair(p13().delay_block.delay_lines.at(0)->cell_12.prediction, history));
}

// The recorded run comes first and supplies the pipeline-13 term on its own, as level 0 of the
// record. The direct call then evaluates in levels mode 0 with no baseline set, and its result
// must equal that single term, with nothing from the inputs.
TEST_F(TrainedEvaluation, WithoutABaselineTheMixtureModeLeavesTheInputsOut) {
    ai::owned_level_record record;
    ai::owned_level_record baseline;
    net.run_energy_evaluator(&baseline.record, &record.record, false, nullptr);
    const float pipeline13 = record.record.levels.at(0)->value;
    ai::energy_evaluation plain;
    plain.levels_mode = 0;
    // Adding 0.0 matters for a term of -0.0, which becomes +0.0, just as it does when it is added
    // to an input sum of zero.
    EXPECT_TRUE(same_float(ai::evaluate_net_energy(plain), pipeline13 + 0.0f));
}

// Every delay element's cell_13 prediction: the pipeline-13 element's, then
// the inputs'.
std::vector<ai::cell_value> evaluation_predictions() {
    std::vector<ai::cell_value> out;
    // The parameter is generic because the pipeline-13 and input elements are different types that
    // both hold their delay elements in delay_block.delay_lines.
    const auto collect = [&out](auto& element) {
        ai::for_each_element(element.delay_block.delay_lines, [&out](auto& d) { out.push_back(d.cell_13.prediction); });
    };
    pc::for_each_pipeline13_element(collect);
    pc::for_each_input_element(collect);
    return out;
}

// An output's activation ring, its position first.
std::vector<float> ring_floats(ai::output_element& e) {
    auto& ring = e.classifier.echolines.ring;
    // Storing the position as a float lets one vector comparison cover both the position and the
    // contents of the ring.
    std::vector<float> out{static_cast<float>(ring.position)};
    ai::for_each_element(ring, [&out](const auto& r) {
        for (std::size_t i = 0; i < 4; ++i) out.push_back(r.value[i]);
    });
    return out;
}

bool same_pairs(const std::vector<ai::cell_value>& a, const std::vector<ai::cell_value>& b) {
    // Unequal lengths count as a difference, which also keeps the loop from reading past the end
    // of the shorter list.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_pair(a[i], b[i])) return false;
    }
    return true;
}

// Takes the targets of the classifiers of the outputs' operant-line cells
// from `first_cell` on (a classifier without a target predicts nothing) and
// gives them back when it goes; counts the cells that hold a record.
class targets_taken {
public:
    // The cell index starts again at 0 for each of the four lines of an output. With first_cell 1,
    // cell 0 of each line keeps its targets; with 0, no cell does.
    explicit targets_taken(std::int32_t first_cell) {
        pc::for_each_output_element([&](ai::output_element& e) {
            for (std::size_t k = 0; k < 4; ++k) {
                auto& line = e.classifier.echolines.outputcells.operant_output_lines[k];
                std::int32_t index = 0;
                ai::for_each_element(line, [&](auto& cell) {
                    if (index++ < first_cell) return;
                    // The count lets a test make sure that the cells it silences hold records at
                    // all. Otherwise an unchanged result would prove nothing.
                    if (ai::any_lane_nonzero4(cell.value)) ++cells_with_records;
                    take(cell.assoc_line.operants);
                    take(cell.assoc_line.inputs);
                });
            }
        });
    }
    // Each entry refers to its classifier in place, so the lists must not be resized or cleared
    // while this object exists.
    ~targets_taken() {
        for (auto& give_back : taken) give_back();
    }
    // A copy would hold the same entries and write the targets back a second time, when the first
    // object may already have gone.
    targets_taken(const targets_taken&) = delete;
    targets_taken& operator=(const targets_taken&) = delete;

    std::size_t count() const { return taken.size(); }
    int cells_with_records = 0;

private:
    template <class List>
    void take(List& list) {
        ai::for_each_element(list, [this](auto& classifier) {
            // The target is saved in a local before the classifier's own pointer is cleared, and
            // the lambda keeps it by value. Classifiers that had no target are skipped, so count()
            // gives only those actually silenced.
            auto* const target = classifier.target;
            if (target == nullptr) return;
            classifier.target = nullptr;
            taken.push_back([&classifier, target] { classifier.target = target; });
        });
    }
    std::vector<std::function<void()>> taken;
};

// An evaluation lets only cell 0 of each operant output line predict, in the
// current mode: without the classifiers of the later cells it gives the same
// bits, without cell 0's too it does not. The activation rings stay.
TEST_F(TrainedEvaluation, OnlyCellZeroOfTheOperantLinesPredictsAndTheRingsStay) {
    // The rings are saved before the first evaluation, so the comparison at the end covers all
    // three evaluations of this test.
    std::vector<std::vector<float>> rings;
    pc::for_each_output_element([&rings](ai::output_element& e) { rings.push_back(ring_floats(e)); });
    const float energy = net.run_energy_evaluator_plain(true, nullptr);
    const std::vector<ai::cell_value> predictions = evaluation_predictions();
    {
        // The block ends the object's life and so restores the targets before the next one takes
        // them. Without that, the second object would find only the classifiers of cell 0.
        const targets_taken later_cells(1);
        ASSERT_GT(later_cells.count(), 0u);
        ASSERT_GT(later_cells.cells_with_records, 0) << "no later cell could predict anything";
        EXPECT_TRUE(same_float(net.run_energy_evaluator_plain(true, nullptr), energy));
        EXPECT_TRUE(same_pairs(evaluation_predictions(), predictions)) << "a later cell predicted";
    }
    {
        // This is the counter-check: if silencing cell 0 as well changed no prediction, the
        // equality above would hold for a network in which nothing predicts. The predictions are
        // compared here, and the energy is ignored.
        const targets_taken every_cell(0);
        net.run_energy_evaluator_plain(true, nullptr);
        EXPECT_FALSE(same_pairs(evaluation_predictions(), predictions)) << "cell 0 predicted nothing";
    }
    std::size_t output = 0;
    pc::for_each_output_element([&](ai::output_element& e) {
        // The rings were saved in the same walk over the outputs, so the running index pairs each
        // one with its earlier state.
        EXPECT_EQ(ring_floats(e), rings[output]) << "output " << output << "'s ring was written";
        ++output;
    });
}

// The trace starts with a case index of 3 and a leftover counter of 17. The evaluation must begin
// counting anew and end at 4, one for the pipeline-13 element and three for the inputs, and
// tracing must not change the energy.
TEST_F(TrainedEvaluation, ACalibrationTraceGetsOneRecordPerCellForItsCase) {
    ai::calibration_trace trace;
    trace.case_index = 3;
    trace.cell_counter = 17;
    const float plain = net.run_energy_evaluator_plain(true, nullptr);
    EXPECT_TRUE(same_float(net.run_energy_evaluator_plain(true, &trace), plain));
    EXPECT_EQ(trace.cell_counter, 4);
    ASSERT_EQ(trace.cell_records.size(), 4u);
    for (const ai::cell_trace_record& r : trace.cell_records) {
        EXPECT_EQ(r.case_index, 3);
        // The case index is the position in case_traces, so case 3 needs four entries, and the
        // cases before it that have not run stay empty.
        ASSERT_EQ(r.case_traces.size(), 4u);
        EXPECT_TRUE(r.case_traces[0].empty());
        EXPECT_EQ(r.case_traces[3].size(), 5u) << "the cell, then four delay elements";
    }
    // Record 0 belongs to the pipeline-13 element and record 1 to input 0. The first entry of a
    // trace describes the cell itself, so its cumulative pair is the cell's own value.
    EXPECT_TRUE(same_pair(trace.cell_records[0].case_traces[3][0].cumulative, p13().reference_cell.value));
    EXPECT_TRUE(same_pair(trace.cell_records[1].case_traces[3][0].cumulative, input(0).input_cell.value));

    // Another case adds its traces beside the first case's.
    const ai::delay_trace_record kept = trace.cell_records[2].case_traces[3][1];
    // Case 1 runs after case 3 and fills its own slot. The record's case index follows the latest
    // run, while the traces of case 3 keep their terms.
    trace.case_index = 1;
    net.run_energy_evaluator_plain(true, &trace);
    EXPECT_EQ(trace.cell_records[2].case_index, 1);
    EXPECT_EQ(trace.cell_records[2].case_traces[3][1].term, kept.term);
    EXPECT_EQ(trace.cell_records[2].case_traces[1].size(), 5u);
}

// The seed fixes the random numbers of the search, so its result can be repeated. The threshold
// function returns its argument unchanged and thus does not alter the decision.
TEST_F(TrainedEvaluation, ASearchLeavesLandscapesTheCalibrationAndADecisionInBounds) {
    ai::random15_seed(7);
    ai::calibration_trace trace;
    ai::operant_energy_search search(&net);
    search.run(&trace, [](float v, std::int32_t) { return v; });

    EXPECT_EQ(search.operant_evaluation_count(), 305);
    for (std::int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ai::level_set& landscape = input(i).input_cell.energy_levels;
        EXPECT_EQ(landscape.records.size(), 25);
        EXPECT_EQ(landscape.term_count, 4);
        EXPECT_EQ(landscape.best_energy, 0.0f) << "normalised to the best";
        EXPECT_EQ(landscape.records.at(0)->levels.size(), 4);
    }
    for (std::int32_t o = 0; o < 2; ++o) {
        SCOPED_TRACE(o);
        EXPECT_EQ(pc::output_element_at(o)->energy_levels.records.size(), 25);
        const float decision = pc::output_element_at(o)->operant_value.get_value();
        EXPECT_GE(decision, search.lower_bound());
        EXPECT_LE(decision, search.upper_bound());
    }
    ASSERT_EQ(trace.cell_records.size(), 4u);
    // The trace ends on case 0, so the closing evaluation sits in slot 0 and the eight cases fill
    // slots 1 to 8, which makes nine.
    EXPECT_EQ(trace.case_index, 0);
    EXPECT_EQ(trace.cell_records[0].case_traces.size(), 9u) << "eight cases and the closing evaluation";
}

// With levels mode 1 the search commits each input's best value into its
// base value, and scores the inputs with the deviation term: half the
// landscape's gap.
TEST(TrainedSearch, LevelsMode1CommitsTheBestValuesAndScoresTheInputsWithTheDeviationTerm) {
    test_support::trained_network trained{150};
    network& net = trained.net;
    trained.decision_ready();
    ai::random15_seed(7);
    ai::calibration_trace trace;
    ai::energy_search_settings settings;
    settings.levels_mode = 1;
    ai::operant_energy_search search(&net, settings);
    search.run(&trace, [](float v, std::int32_t) { return v; });

    ASSERT_EQ(trace.cell_records.size(), 4u) << "the pipeline-13 element, then the three inputs";
    float gaps = 0.0f;
    for (std::int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ai::input_element& e = *pc::input_element_at(i);
        const ai::level_set& landscape = e.input_cell.energy_levels;
        // A committed best value is stored with weight 1, so the base pair must equal this one,
        // and the difference is the input's value less this best value.
        const ai::cell_value best{landscape.best_value, 1.0f};
        EXPECT_TRUE(same_pair(e.base_cell.value, best)) << describe(e.base_cell.value);
        EXPECT_TRUE(same_pair(e.diff_cell.value, ai::value_diff(e.input_cell.value, best)));
        EXPECT_NE(landscape.best_energy, 0.0f) << "not normalised to the best";
        // The closing evaluation's term of the input, in its trace of case 0.
        const float term = trace.cell_records[static_cast<std::size_t>(1 + i)].case_traces.at(0).at(0).term;
        // A gap of 0.8, for example, must show up as a term of 0.4. The record index is 1 + i
        // because record 0 belongs to the pipeline-13 element.
        EXPECT_TRUE(same_float(term, landscape.gap * 0.5f)) << describe(term) << " gap " << describe(landscape.gap);
        gaps += landscape.gap;
    }
    // If every gap were 0.0, the comparison of terms with half the gap would hold without the
    // deviation term having done anything.
    EXPECT_GT(gaps, 0.0f) << "the terms are not all 0.0";
}

}  // namespace
