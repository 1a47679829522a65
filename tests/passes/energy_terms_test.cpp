/*
 * Checks the energy terms of pipeline and input elements, which follow a trajectory over the delay
 * elements and weigh its horizons 1, 2, 4 and 8. A test sets the start value and the step
 * predictions in cell_13, calls a term function, and reads the returned energy, the trajectory
 * left in cell_14 and, where asked for, a trace. The plain and the tracing form have to agree on
 * the energy. The last cases cover the two updates around an evaluation: seeding the step
 * predictions and committing a sample.
 */
#include "passes/energy_terms.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "passes/evaluation_cell_updates.h"

namespace {

using ai::cell_value;

// Holds a single element inside a real list, so that its delay lines are set up as emplace_back()
// leaves them.
template <class T>
struct one_element {
    // Must stay declared before e: members are initialised in declaration order, and e is bound to
    // an element of this list.
    linked_list::segmented_linked_list_customsize<T> list;
    T& e = *list.emplace_back();
    ~one_element() { list.clear(); }

    // Walks the delay elements segment by segment. k runs on across segments, so it is the
    // horizon's number and not the slot's index; fn gets a reference and may write to the element.
    template <class Fn>
    void each_delay(Fn&& fn) {
        std::int32_t k = 0;
        for (auto* s = e.delay_block.delay_lines.first; s != nullptr; s = s->next) {
            for (std::int32_t i = 0; i < s->count; ++i) fn(*s->slot(i), k++);
        }
    }
    // Sets cell_13 only; cell_12, which the trace subtracts to get a step's change, keeps its
    // value.
    void set_step_predictions(const cell_value& p) {
        each_delay([&p](auto& d, std::int32_t) { d.cell_13.prediction = p; });
    }
};

using one_pipeline13 = one_element<ai::pipeline13_element>;
using one_input = one_element<ai::input_element>;

// The terms matter to the mixture mode alone; the landscape mode reads value and energy.
void add_record(ai::level_set& set, float value, float energy, std::initializer_list<float> terms = {}) {
    ai::level_record* r = set.records.emplace_back();
    r->value = value;
    r->energy = energy;
    for (float t : terms) r->append_level(t);
}

// Compares the stored pair exactly, not the quotient: {0.3, 1.0} and {0.6, 2.0} stand for one
// value but are not the same here.
bool same(const cell_value& a, const cell_value& b) { return a.weighted_sum == b.weighted_sum && a.weight == b.weight; }

// With zero steps the trajectory stays at 0.3, so each horizon is 0.3 away from the base and the
// sum is (1 + 2 + 4 + 8) * 0.3 = 4.5. Each step adds its weight of 1 to the start's weight of 1,
// hence k + 2 at horizon k.
TEST(Pipeline13EnergyTerm, ConstantReferenceWeighsItsDistanceOverFourHorizons) {
    one_pipeline13 p;
    p.e.reference_cell.value = {0.3f, 1.0f};
    p.e.base_cell.value = {0.0f, 1.0f};
    p.set_step_predictions({0.0f, 1.0f});
    EXPECT_FLOAT_EQ(ai::operant_cell_energy_term_alt(p.e), 15.0f * 0.3f);
    p.each_delay([](ai::delay_element<13>& d, std::int32_t k) {
        const float w = static_cast<float>(k + 2);
        EXPECT_EQ(d.cell_14.prediction.weight, w) << k;
        EXPECT_FLOAT_EQ(d.cell_14.prediction.get_value(), 0.3f) << k;
    });
}

TEST(Pipeline13EnergyTerm, EachHorizonComparesTheMidpointOfTwoPredictionsWithTheBase) {
    one_pipeline13 p;
    p.e.reference_cell.value = {0.0f, 1.0f};
    p.e.base_cell.value = {0.5f, 1.0f};
    p.each_delay([](ai::delay_element<13>& d, std::int32_t k) { d.cell_13.prediction = {k == 0 ? 0.4f : 0.0f, 1.0f}; });
    // Trajectory 0.4, 0.4, 0.4, 0.4: midpoints 0.2 then 0.4; distances 0.3, then 0.1.
    EXPECT_FLOAT_EQ(ai::operant_cell_energy_term_alt(p.e), 0.3f + 0.1f * (2.0f + 4.0f + 8.0f));
}

TEST(Pipeline13EnergyTerm, TheTraceHoldsTheCellAndEveryHorizon) {
    one_pipeline13 p;
    p.e.reference_cell.value = {0.3f, 1.0f};
    p.e.base_cell.value = {0.0f, 1.0f};
    p.each_delay([](ai::delay_element<13>& d, std::int32_t) {
        d.cell_12.prediction = {0.2f, 2.0f};
        d.cell_13.prediction = {0.5f, 1.0f};
    });
    // Starts with one entry holding a marker: the call has to grow the trace to one entry for the
    // cell plus one per horizon without resetting entry 0's change.
    ai::delay_trace trace(1);
    trace[0].step_change = {7.0f, 7.0f};
    const float e = ai::operant_cell_energy_term(p.e, &trace);
    EXPECT_EQ(e, ai::operant_cell_energy_term_alt(p.e)) << "both forms give one energy";
    ASSERT_EQ(trace.size(), 5u);
    EXPECT_TRUE(same(trace[0].cumulative, {0.3f, 1.0f}));
    EXPECT_TRUE(same(trace[0].step_prediction, {0.3f, 1.0f}));
    EXPECT_TRUE(same(trace[0].step_change, {7.0f, 7.0f})) << "entry 0's change is left alone";
    EXPECT_EQ(trace[0].term, e);
    float weighted = 0.0f;
    float w = 1.0f;
    p.each_delay([&](ai::delay_element<13>& d, std::int32_t k) {
        const ai::delay_trace_record& r = trace[static_cast<std::size_t>(k) + 1];
        EXPECT_TRUE(same(r.cumulative, d.cell_14.prediction));
        EXPECT_TRUE(same(r.step_prediction, {0.5f, 1.0f}));
        // The change is cell_13's value minus cell_12's, and cell_12 holds 0.2 / 2.0 = 0.1, not
        // 0.2.
        EXPECT_TRUE(same(r.step_change, {0.5f - 0.1f, 1.0f}));
        weighted = weighted + r.term * w;
        w = w * 2.0f;
    });
    // Exact equality holds because the loop adds the unweighted terms in horizon order, with the
    // weight doubling after each. Another order of summation could round differently.
    EXPECT_EQ(weighted, e);
}

TEST(InputEnergyTerm, LandscapeModeReadsTheLandscapeAlongTheTrajectory) {
    one_input in;
    in.e.input_cell.trial_value = {0.2f, 1.0f};
    in.set_step_predictions({0.0f, 1.0f});
    EXPECT_EQ(ai::input_cell_energy_term_alt(in.e, nullptr), 0.0f) << "no record: 0.0";
    in.each_delay([](ai::delay_element<1>& d, std::int32_t) {
        EXPECT_FLOAT_EQ(d.cell_14.prediction.get_value(), 0.2f) << "the trajectory is written all the same";
    });

    // A gap alone would still read 0.0, so a record is needed as well. It lies away from the
    // trajectory, which rests at the start value 0.2.
    in.e.input_cell.energy_levels.gap = 0.25f;
    add_record(in.e.input_cell.energy_levels, 0.9f, -1.0f);
    EXPECT_FLOAT_EQ(ai::input_cell_energy_term_alt(in.e, nullptr), 0.25f * 15.0f) << "at the start value: the gap";

    // A trajectory that reaches the record at horizon 0: E(0) = -1.0.
    in.each_delay([](ai::delay_element<1>& d, std::int32_t k) { d.cell_13.prediction = {k == 0 ? 0.7f : 0.0f, 1.0f}; });
    // Each horizon takes the mean of the energies at its two ends: (0.25 - 1.0) / 2 = -0.375 for
    // the step from 0.2 to 0.9, then -1.0 for the rest, weighted 14, in all -14.375.
    EXPECT_FLOAT_EQ(ai::input_cell_energy_term_alt(in.e, nullptr),
                    (0.25f - 1.0f) * 0.5f + (-1.0f - 1.0f) * 0.5f * (2.0f + 4.0f + 8.0f));
    in.e.input_cell.energy_levels.clear_records();
}

// The result is 0.6 / 2 = 0.3 once, without the factor 15 of the landscape mode, and it needs at
// least one delay element.
TEST(InputEnergyTerm, DeviationModeGivesHalfTheGap) {
    one_input in;
    in.e.input_cell.energy_levels.gap = 0.6f;
    in.e.input_cell.trial_value = {0.4f, 1.0f};
    in.set_step_predictions({0.1f, 1.0f});
    EXPECT_FLOAT_EQ(ai::input_cell_energy_term_alt(in.e, nullptr, 1), 0.3f);
    in.e.delay_block.delay_lines.clear();
    EXPECT_EQ(ai::input_cell_energy_term_alt(in.e, nullptr, 1), 0.0f) << "no delay element";
}

TEST(InputEnergyTerm, MixtureModeSumsTheNearestRecordsTermsAgainstTheBaseline) {
    one_input in;
    ai::level_set& landscape = in.e.input_cell.energy_levels;
    landscape.term_count = 2;
    add_record(landscape, 0.0f, 0.0f, {1.0f, 2.0f});
    add_record(landscape, 1.0f, 0.0f, {10.0f, 20.0f});
    in.e.input_cell.trial_value = {0.2f, 1.0f};
    in.set_step_predictions({0.0f, 1.0f});
    ai::owned_level_record baseline;
    baseline.record.append_level(-5.0f);
    baseline.record.append_level(1.0f);
    baseline.record.append_level(100.0f);  // beyond the term count

    // The trajectory rests at 0.2, nearest to the record at 0.0, whose terms count 15 times and
    // are added to the baseline before the absolute value: |-5 + 15 * 1| + |1 + 15 * 2| = 10 + 31.
    // The baseline's third term is ignored because term_count is 2.
    EXPECT_EQ(ai::input_cell_energy_term_alt(in.e, &baseline.record, 0), 10.0f + 31.0f);

    // 9.0 is a marker: without a baseline the mixture mode returns before it writes any
    // trajectory.
    in.each_delay([](ai::delay_element<1>& d, std::int32_t) { d.cell_14.prediction = {9.0f, 9.0f}; });
    EXPECT_EQ(ai::input_cell_energy_term_alt(in.e, nullptr, 0), 0.0f) << "the plain form";
    in.each_delay([](ai::delay_element<1>& d, std::int32_t) {
        EXPECT_TRUE(same(d.cell_14.prediction, {9.0f, 9.0f})) << "and no trajectory";
    });
    EXPECT_EQ(ai::input_cell_energy_term_alt(in.e, &baseline.record, 7), 0.0f) << "an unknown mode";

    in.e.delay_block.delay_lines.clear();
    EXPECT_EQ(ai::input_cell_energy_term_alt(in.e, &baseline.record, 0), 6.0f) << "no delay: |baseline| summed";
    landscape.clear_records();
}

// Value and trial value differ on purpose. The term starts from 0.2 and, with zero steps, reads
// the gap at each horizon, 0.5 * 15 = 7.5, while entry 0 of the trace reports 0.9. Entry 4 holds
// its horizon's term before weighting, 0.5 and not 4.0.
TEST(InputEnergyTerm, TheTraceShowsTheCurrentValueWhileTheTermUsesTheTrialValue) {
    one_input in;
    in.e.input_cell.value = {0.9f, 1.0f};
    in.e.input_cell.trial_value = {0.2f, 1.0f};
    in.e.input_cell.energy_levels.gap = 0.5f;
    add_record(in.e.input_cell.energy_levels, 0.6f, 0.0f);
    in.set_step_predictions({0.0f, 1.0f});
    ai::delay_trace trace;
    const float e = ai::input_cell_energy_term(in.e, nullptr, &trace);
    EXPECT_FLOAT_EQ(e, 0.5f * 15.0f);
    ASSERT_EQ(trace.size(), 5u);
    EXPECT_TRUE(same(trace[0].cumulative, {0.9f, 1.0f}));
    EXPECT_EQ(trace[4].term, 0.5f);

    ai::delay_trace mixture_trace;
    ai::owned_level_record baseline;
    ai::input_cell_energy_term(in.e, &baseline.record, &mixture_trace, 0);
    EXPECT_EQ(mixture_trace.size(), 1u) << "the mixture writes entry 0 only";
    in.e.input_cell.energy_levels.clear_records();
}

// Horizon 3 has an empty cell_12, which must be copied too: the old {0.9, 4.0} may not survive
// there. The source cell_12 stays unchanged.
TEST(EvaluationCellUpdates, SeedingCopiesTheHistoryPrediction) {
    one_pipeline13 p;
    p.each_delay([](ai::delay_element<13>& d, std::int32_t k) {
        d.cell_12.prediction = {0.3f, 1.5f};
        d.cell_13.prediction = {0.9f, 4.0f};
        if (k == 3) d.cell_12.prediction = cell_value{};
    });
    ai::seed_evaluation_predictions(p.e);
    p.each_delay([](ai::delay_element<13>& d, std::int32_t k) {
        EXPECT_TRUE(same(d.cell_13.prediction, k == 3 ? cell_value{} : cell_value{0.3f, 1.5f})) << k;
        EXPECT_TRUE(same(d.cell_12.prediction, k == 3 ? cell_value{} : cell_value{0.3f, 1.5f})) << k;
    });
    one_input in;
    in.e.delay_block.delay_lines.clear();
    ai::seed_evaluation_predictions(in.e);  // nothing to do
}

// In mode 1 the sample becomes the base and the difference is input minus sample, 0.8 - 0.5 = 0.3.
// The default mode leaves both cells empty.
TEST(EvaluationCellUpdates, CommittingASampleChangesTheInputOnlyInModeOne) {
    one_input in;
    in.e.input_cell.value = {0.8f, 1.0f};
    ai::commit_input_sample(in.e, {0.5f, 1.0f});
    EXPECT_TRUE(same(in.e.base_cell.value, cell_value{}));
    EXPECT_TRUE(same(in.e.diff_cell.value, cell_value{}));

    ai::commit_input_sample(in.e, {0.5f, 1.0f}, 1);
    EXPECT_TRUE(same(in.e.base_cell.value, {0.5f, 1.0f}));
    EXPECT_FLOAT_EQ(in.e.diff_cell.value.get_value(), 0.3f);
    EXPECT_EQ(in.e.diff_cell.value.weight, 1.0f);

    // With no input the stored sum is negated and the sample's weight kept, so {-0.5, 2.0} reads
    // as -0.25.
    in.e.input_cell.value = cell_value{};
    ai::commit_input_sample(in.e, {0.5f, 2.0f}, 1);
    EXPECT_TRUE(same(in.e.diff_cell.value, {-0.5f, 2.0f})) << "an empty input gives the negated sample";
}

}  // namespace
