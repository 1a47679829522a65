// The evaluation memo checked answer by answer: with the shadow on
// (passes/energy_evaluation_shadow.h) every evaluation the memo answers is
// run again in full at once, so a memo that leaves a stale cell in the
// middle of a search is caught there, not only if the search's end shows it.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "containers/random15.h"
#include "network/operant_energy_search.h"
#include "passes/energy_evaluation_shadow.h"
#include "tests/support/trained_network.h"

namespace {

using pc = ai::pipelines_collection;

class EvaluationShadow : public testing::Test {
protected:
    void SetUp() override { ai::set_evaluation_shadow(true); }
    void TearDown() override { ai::set_evaluation_shadow(false); }
};

TEST_F(EvaluationShadow, FindsNoDifferenceInSearchesOfTrainedNetworks) {
    // Shorter loops than the controller's keep the full runs quick.
    ai::energy_search_settings settings;
    settings.candidates = 12;
    settings.steps = 2;
    for (const int steps : {40, 150, 400}) {
        test_support::trained_network trained(steps);
        for (const std::int32_t levels_mode : {0, 1, 2}) {
            for (const bool calibration : {false, true}) {
                SCOPED_TRACE(testing::Message() << steps << " steps, levels mode " << levels_mode
                                                << (calibration ? ", calibrated" : ""));
                trained.decision_ready();
                ai::random15_seed(static_cast<std::uint32_t>(7 + steps + levels_mode));
                ai::set_evaluation_shadow(true);
                settings.levels_mode = levels_mode;
                ai::calibration_trace trace;
                ai::operant_energy_search search(&trained.net, settings);
                search.run(calibration ? &trace : nullptr, &test_support::controller_threshold);

                const ai::evaluation_shadow_results report = ai::evaluation_shadow_report();
                const auto& counts = trained.net.evaluation_memo().statistics();
                // Every evaluation the memo answered was compared, and most
                // of them it answered from what it kept.
                EXPECT_EQ(report.compared, counts.energy_hits + counts.prediction_hits + counts.full -
                                               (calibration ? 8 + 1 : 0));
                EXPECT_GT(counts.energy_hits + counts.prediction_hits, counts.full);
                EXPECT_EQ(report.differences, 0) << report.first_difference;
            }
        }
    }
}

// Changes the memo is not told about make it answer from stale rows: the
// shadow names the first evaluation that did.
class StaleMemo : public EvaluationShadow {
protected:
    StaleMemo() : trained(150) {}

    void SetUp() override {
        EvaluationShadow::SetUp();
        trained.decision_ready();
        ai::random15_seed(3);
        ai::energy_search_settings settings;
        settings.candidates = 8;
        settings.steps = 1;
        ai::operant_energy_search(&trained.net, settings).run(nullptr, &test_support::controller_threshold);
        ASSERT_EQ(ai::evaluation_shadow_report().differences, 0);
        // One evaluation of the configuration as the search left it.
        trained.net.begin_search();
        for (std::int32_t i = 0; i < trained.net.pipeline1_level2_count(); ++i) {
            trained.net.set_input_trial_value(i, trained.net.get_input_value(i), false);
        }
        ai::set_evaluation_shadow(true);
        evaluate();
    }
    void TearDown() override {
        trained.net.end_search();
        EvaluationShadow::TearDown();
    }

    float evaluate() { return trained.net.run_energy_evaluator(&terms.record, nullptr, true, nullptr); }

    test_support::trained_network trained;
    ai::owned_level_record terms;
};

TEST_F(StaleMemo, ALandscapeChangedBehindItsBackShowsInTheEnergy) {
    ai::level_set& landscape = pc::pipeline1_level2->first->slots[0].input_cell.energy_levels;
    ASSERT_GT(landscape.records.size(), 0);
    landscape.gap += 1.0f;
    evaluate();
    const ai::evaluation_shadow_results report = ai::evaluation_shadow_report();
    EXPECT_EQ(report.compared, 2);
    EXPECT_EQ(report.differences, 1);
    EXPECT_EQ(report.first_difference.rfind("evaluation 2: the energies reused: energy ", 0), 0u)
        << report.first_difference;
}

TEST_F(StaleMemo, HistoryPredictionsChangedBehindItsBackAreFound) {
    auto& delay = pc::pipeline13_level2->first->slots[0].delay_block.delay_lines.first->slots[1];
    delay.cell_12.prediction.weighted_sum += 0.5f;
    // Asking for a landscape's address makes the memo forget its energies,
    // not its predictions.
    ASSERT_NE(trained.net.input_energy_levels(0), nullptr);
    evaluate();
    const ai::evaluation_shadow_results report = ai::evaluation_shadow_report();
    EXPECT_EQ(report.differences, 1);
    EXPECT_EQ(report.first_difference.rfind("evaluation 2: the predictions reused: ", 0), 0u)
        << report.first_difference;
}

}  // namespace
