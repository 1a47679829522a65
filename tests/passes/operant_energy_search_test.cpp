#include "passes/operant_energy_search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "containers/random15.h"
#include "containers/scalar_helpers.h"
#include "passes/annealing.h"
#include "fake_search_network.h"

namespace passes_tests {
namespace {

using ai::energy_search_settings;

// Evaluations of one operant evaluation with use_current set: the start, K
// candidates per output, the best outputs, and the result.
std::int32_t evaluations_per_candidate(std::int32_t outputs, std::int32_t k) { return 1 + outputs * k + 1 + 1; }

TEST(OperantEnergySearch, ARunOverThreeInputsMakes305OperantEvaluationsWithTheCalibrationLast) {
    ai::random15_seed(1);
    fake_search_network net(3, 2);
    net.input_values = {0.2f, 0.9f, 0.0f};
    net.output_values = {0.4f, 0.1f};
    ai::calibration_trace report;
    report.case_index = 77;
    fake_search search(&net);
    search.run(&report, &threshold_filter);

    EXPECT_EQ(search.operant_evaluation_count(), 305);
    const std::int32_t per_candidate = evaluations_per_candidate(2, 25);
    const std::int32_t closing = 8 + 1 + 2 * 25 + 1 + 1;
    ASSERT_EQ(static_cast<std::int32_t>(net.calls.size()), 304 * per_candidate + closing);

    // The calibration opens the closing evaluation: input 0 at 0.0, then at
    // 1.0, each with all outputs at -0.28, 0.0, 0.28, 1.2; the other inputs
    // at their values.
    const std::size_t first = net.calls.size() - static_cast<std::size_t>(closing);
    for (std::int32_t c = 0; c < 8; ++c) {
        const evaluation_call& call = net.calls[first + c];
        SCOPED_TRACE(c);
        EXPECT_EQ(call.case_index, c + 1);
        EXPECT_TRUE(call.with_terms);
        EXPECT_FALSE(call.recording);
        EXPECT_TRUE(call.use_current);
        EXPECT_EQ(call.inputs, (std::vector<float>{c < 4 ? 0.0f : 1.0f, 0.9f, 0.0f}));
        const float level = std::vector<float>{-0.28f, 0.0f, 0.28f, 1.2f}[c % 4];
        EXPECT_EQ(call.outputs, (std::vector<float>{level, level}));
    }
    std::int32_t with_report = 0;
    for (std::size_t c = 0; c < net.calls.size(); ++c) {
        if (net.calls[c].case_index < 0) continue;
        ++with_report;
        if (net.calls[c].case_index == 0) {
            EXPECT_EQ(c, net.calls.size() - 2) << "the closing evaluation's best outputs, before its result";
            EXPECT_FALSE(net.calls[c].use_current);
        }
    }
    EXPECT_EQ(with_report, 9);

    EXPECT_EQ(report.case_index, 0);
    EXPECT_EQ(net.input_trials, net.input_values) << "every input back at its value";
    EXPECT_EQ(net.re_encodes, 1);
    EXPECT_EQ(net.discrepancy_records, 5) << "one per step and one for the closing evaluation";
}

// With K = 3, two inputs, two outputs and one step, every evaluation's place
// in the run is known: the start of the step, then for each input candidate
// one operant evaluation (start, output 0's candidates, output 1's, best,
// result), then the closing evaluation.
TEST(OperantEnergySearch, EachLoopRestoresTheTrialValuesOfTheCellItSearched) {
    ai::random15_seed(7);
    fake_search_network net(2, 2);
    net.input_values = {0.3f, 0.6f};
    net.output_values = {0.7f, 0.2f};
    energy_search_settings settings;
    settings.candidates = 3;
    settings.steps = 1;
    fake_search search(&net, settings);
    search.run(nullptr, &threshold_filter);

    const std::int32_t per = evaluations_per_candidate(2, 3);
    ASSERT_EQ(static_cast<std::int32_t>(net.calls.size()), 7 * per + (1 + 6 + 1)) << "the closing evaluation takes no best-output evaluation without a report";
    for (std::int32_t c = 0; c < 7; ++c) {
        SCOPED_TRACE(c);
        const evaluation_call* calls = &net.calls[static_cast<std::size_t>(c * per)];
        const std::int32_t searched = c == 0 ? -1 : (c - 1) / 3;
        for (std::int32_t e = 0; e < per; ++e) {
            for (std::int32_t i = 0; i < 2; ++i) {
                if (i != searched) {
                    EXPECT_EQ(calls[e].inputs[i], net.input_values[i]) << e;
                }
            }
        }
        EXPECT_EQ(calls[0].outputs, net.output_values) << "the outputs start at their values";
        for (std::int32_t e = 1; e <= 3; ++e) EXPECT_EQ(calls[e].outputs[1], net.output_values[1]);
        for (std::int32_t e = 4; e <= 6; ++e) EXPECT_EQ(calls[e].outputs[0], net.output_values[0]);
        EXPECT_EQ(calls[1].outputs[0], net.output_values[0]) << "candidate 0 is the chain's value";
        EXPECT_EQ(calls[4].outputs[1], net.output_values[1]);
        EXPECT_EQ(calls[7].outputs, calls[8].outputs) << "the result is taken at the best outputs";
        if (searched >= 0) {
            EXPECT_EQ(calls[0].inputs[searched], calls[per - 1].inputs[searched]);
        }
    }
    EXPECT_EQ(net.input_trials, net.input_values);
}

TEST(OperantEnergySearch, EqualEnergiesKeepTheFirstCandidate) {
    ai::random15_seed(3);
    fake_search_network net(3, 2);
    net.input_values = {0.1f, 0.5f, 1.0f};
    net.output_values = {0.3f, 0.8f};
    net.in_weight = 0.0f;
    net.out_weight = 0.0f;
    energy_search_settings settings;
    settings.steps = 1;
    fake_search search(&net, settings);
    search.run(nullptr, &threshold_filter);

    for (std::int32_t i = 0; i < 3; ++i) {
        ai::level_set& l = net.input_landscapes[static_cast<std::size_t>(i)];
        SCOPED_TRACE(i);
        EXPECT_EQ(l.best_value, net.input_values[static_cast<std::size_t>(i)]) << "candidate 0 is the input's value";
        EXPECT_EQ(l.best_energy, 0.0f);
        EXPECT_EQ(l.gap, 0.0f);
        ASSERT_EQ(l.records.size(), 25);
        EXPECT_EQ(l.term_count, 4);
        EXPECT_EQ(l.records.at(0)->value, net.input_values[static_cast<std::size_t>(i)]);
        for (std::int32_t k = 0; k < 25; ++k) EXPECT_EQ(l.records.at(k)->energy, 0.0f);
    }
    // Each operant evaluation of the candidates ends with its outputs at
    // their starting values: the first candidate of a flat landscape.
    const std::int32_t per = evaluations_per_candidate(2, 25);
    for (std::int32_t c = 0; c < 76; ++c) {
        EXPECT_EQ(net.calls[static_cast<std::size_t>(c * per + per - 1)].outputs, net.output_values) << c;
    }
    // A flat output landscape has no gap: no output is refined, both end at 0.0.
    EXPECT_EQ(net.output_trials, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(net.output_landscapes[0].gap, 0.0f);
}

TEST(OperantEnergySearch, ScaledGapsSumToTheTotalDiscrepancy) {
    struct row {
        const char* what;
        float in_weight;
    };
    const row rows[] = {
        {"gaps summing above 1", 1.0f},
        {"gaps summing below 1, scaled up all the same", 0.05f},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ai::random15_seed(11);
        fake_search_network net(3, 2);
        net.input_values = {1.2f, -0.2f, 0.9f};
        net.input_targets = {0.1f, 0.8f, 0.2f};
        net.in_weight = r.in_weight;
        net.discrepancy = 2.5f;
        fake_search search(&net);
        search.run(nullptr, &threshold_filter);

        float gaps = 0.0f;
        for (ai::level_set& l : net.input_landscapes) {
            EXPECT_GT(l.gap, 0.0f);
            EXPECT_EQ(l.best_energy, 0.0f);
            for (std::int32_t k = 0; k < l.records.size(); ++k) {
                const ai::level_record& rec = *l.records.at(k);
                EXPECT_GE(rec.energy, 0.0f);
                ASSERT_EQ(rec.levels.size(), 4) << "one term per pipeline-13 cell and per input";
            }
            gaps += l.gap;
        }
        EXPECT_NEAR(gaps, 2.5f, 1e-5f);
    }
}

TEST(OperantEnergySearch, TheGapIsTheNearestRecordsEnergyAboveTheBest) {
    ai::random15_seed(5);
    fake_search_network net(1, 1);
    net.input_values = {0.9f};
    net.input_targets = {0.2f};
    net.discrepancy = 0.0f;  // no scaling: the gap stays as computed
    energy_search_settings settings;
    settings.steps = 1;
    settings.levels_mode = 1;
    fake_search search(&net, settings);
    search.run(nullptr, &threshold_filter);

    ai::level_set& l = net.input_landscapes[0];
    ASSERT_EQ(l.records.size(), 25);
    float best = std::numeric_limits<float>::infinity();
    float nearest_energy = 0.0f;
    float nearest_distance = std::numeric_limits<float>::infinity();
    for (std::int32_t k = 0; k < 25; ++k) {
        const ai::level_record& r = *l.records.at(k);
        best = std::min(best, r.energy);
        if (std::fabs(0.9f - r.value) < nearest_distance) {
            nearest_distance = std::fabs(0.9f - r.value);
            nearest_energy = r.energy;
        }
    }
    EXPECT_EQ(l.best_energy, best);
    EXPECT_EQ(l.gap, nearest_energy - best);
    ASSERT_EQ(net.committed.size(), 1u) << "mode 1 commits the best value";
    EXPECT_EQ(net.committed[0].first, 0);
    EXPECT_EQ(net.committed[0].second, l.best_value);
}

TEST(OperantEnergySearch, EveryCommitAndEvaluationCarriesTheSearchsLevelsMode) {
    for (const std::int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        ai::random15_seed(5);
        fake_search_network net(2, 1);
        energy_search_settings settings;
        settings.steps = 2;
        settings.levels_mode = mode;
        fake_search search(&net, settings);
        ai::calibration_trace report;
        search.run(&report, &threshold_filter);

        ASSERT_FALSE(net.calls.empty());
        std::size_t other_modes = 0;
        for (const evaluation_call& call : net.calls) other_modes += call.levels_mode != mode ? 1 : 0;
        EXPECT_EQ(other_modes, 0u) << "of " << net.calls.size() << " evaluations";
        EXPECT_EQ(net.committed.size(), mode == 1 ? 4u : 0u) << "two inputs committed per step in mode 1";
        EXPECT_EQ(net.commit_modes, std::vector<std::int32_t>(net.committed.size(), mode));
    }
}

// A run draws in a draw session, the evaluations' own draws included: they
// interleave with the search's as single draws would, and the generator is
// left where single draws leave it. The reference is a step outside run(),
// which opens no session.
TEST(OperantEnergySearch, ARunDrawsInASessionTheSingleDrawsInTheirOrder) {
    struct outcome {
        std::vector<std::vector<float>> trials;  // inputs then outputs, per evaluation
        std::vector<int> evaluation_draws;
        std::int32_t sessions = 0;
        int next_draw = 0;
    };
    const auto search_once = [](bool through_run) {
        ai::random15_seed(13);
        fake_search_network net(2, 2);
        net.input_values = {0.3f, 0.7f};
        net.output_values = {0.1f, 0.6f};
        outcome out;
        net.energy_override = [&out](const fake_search_network& n) {
            out.sessions += ai::random15_block_session::active() ? 1 : 0;
            out.evaluation_draws.push_back(ai::random15_next());
            float e = 0.0f;
            for (float t : n.terms()) e += t;
            return e + static_cast<float>(out.evaluation_draws.back()) * 1e-6f;
        };
        energy_search_settings settings;
        settings.steps = 1;
        settings.refine = false;
        fake_search search(&net, settings);
        if (through_run) {
            search.run(nullptr, &threshold_filter);
        } else {
            search.search_step(nullptr, false);
        }
        for (const evaluation_call& call : net.calls) {
            std::vector<float> t = call.inputs;
            t.insert(t.end(), call.outputs.begin(), call.outputs.end());
            out.trials.push_back(t);
        }
        out.next_draw = ai::random15_next();
        return out;
    };
    const outcome run = search_once(true);
    const outcome single = search_once(false);
    ASSERT_GT(run.trials.size(), 1000u);
    EXPECT_EQ(run.sessions, static_cast<std::int32_t>(run.trials.size()));
    EXPECT_EQ(single.sessions, 0);
    EXPECT_TRUE(run.trials == single.trials);
    EXPECT_EQ(run.evaluation_draws, single.evaluation_draws);
    EXPECT_EQ(run.next_draw, single.next_draw);
}

// Outputs whose energy steps from 0 to w at 0.5; both outputs sit at 0.9,
// so the record nearest each holds the upper energy and the gap is w. With a
// filter that hands back the output's value, every refinement candidate
// reads the landscape at that value: energy = gap, all candidates tie and
// the smallest wins; the output with the smaller gap keeps its value.
struct step_outputs {
    std::vector<float> weights;
    std::map<std::int32_t, std::vector<float>> seen;
    float base = 1.0f;

    float energy(const fake_search_network& net) const {
        float e = base;
        for (std::size_t o = 0; o < weights.size(); ++o) e += net.output_trials[o] >= 0.5f ? weights[o] : 0.0f;
        return e;
    }
};

std::vector<float> run_stepped_outputs(step_outputs& outputs) {
    ai::random15_seed(21);
    const auto m = static_cast<std::int32_t>(outputs.weights.size());
    fake_search_network net(1, m);
    net.input_values = {0.5f};
    net.output_values.assign(outputs.weights.size(), 0.9f);
    net.energy_override = [&outputs](const fake_search_network& n) { return outputs.energy(n); };
    energy_search_settings settings;
    settings.steps = 1;
    fake_search search(&net, settings);
    search.run(nullptr, [&outputs](float v, std::int32_t o) {
        outputs.seen[o].push_back(v);
        return 0.9f;
    });
    for (std::int32_t o = 0; o < m; ++o) {
        ai::level_set& l = net.output_landscapes[static_cast<std::size_t>(o)];
        EXPECT_EQ(l.records.size(), 25);
        if (outputs.weights[o] > 0.0f) {
            EXPECT_EQ(l.gap, outputs.weights[o]) << "precondition of output " << o;
        }
    }
    return net.output_trials;
}

float smallest(const std::vector<float>& v) { return *std::min_element(v.begin(), v.end()); }

TEST(OperantEnergyRefinement, TheOutputWithTheSmallestRefinedEnergyKeepsItsValue) {
    step_outputs outputs{{1.0f, 2.0f}, {}};
    const std::vector<float> trials = run_stepped_outputs(outputs);
    ASSERT_EQ(outputs.seen[0].size(), 25u);
    ASSERT_EQ(outputs.seen[1].size(), 25u);
    EXPECT_EQ(trials[0], smallest(outputs.seen[0])) << "equal energies: the smallest candidate wins";
    EXPECT_EQ(trials[1], 0.0f);
}

TEST(OperantEnergyRefinement, OutputsWithEqualRefinedEnergiesBothKeepTheirValues) {
    step_outputs outputs{{1.0f, 1.0f}, {}};
    const std::vector<float> trials = run_stepped_outputs(outputs);
    EXPECT_EQ(trials[0], smallest(outputs.seen[0]));
    EXPECT_EQ(trials[1], smallest(outputs.seen[1]));
    EXPECT_NE(trials[0], trials[1]);
}

// Over a base of 0.0 the gap is the step's weight exactly.
TEST(OperantEnergyRefinement, AnOutputIsRefinedFromAGapOfTheThresholdOn) {
    struct row {
        float gap;
        bool refined;
    };
    const row rows[] = {{0.0f, false}, {0.0099999f, false}, {energy_gap_threshold, true}, {0.5f, true}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.gap);
        step_outputs outputs{{r.gap}, {}, 0.0f};
        const std::vector<float> trials = run_stepped_outputs(outputs);
        if (r.refined) {
            ASSERT_EQ(outputs.seen[0].size(), 25u);
            EXPECT_EQ(trials[0], smallest(outputs.seen[0]));
        } else {
            EXPECT_EQ(trials, (std::vector<float>{0.0f})) << "not refined: 0.0";
            EXPECT_TRUE(outputs.seen.empty()) << "the filter is never asked";
        }
    }
}

TEST(OperantEnergyRefinement, TheFirstCandidateIsDrawnNotTheOutputsValue) {
    step_outputs outputs{{1.0f}, {}};
    run_stepped_outputs(outputs);
    ASSERT_FALSE(outputs.seen[0].empty());
    EXPECT_NE(outputs.seen[0][0], 0.9f);
    EXPECT_GE(outputs.seen[0][0], -0.25f);
    EXPECT_LT(outputs.seen[0][0], 1.25f);
}

TEST(OperantEnergySearch, WithoutAnInputCellTheRunEvaluatesOnceAndCalibratesWithoutInputZero) {
    ai::random15_seed(2);
    fake_search_network net(0, 2);  // touching input 0 would throw
    ai::calibration_trace report;
    fake_search search(&net);
    search.run(&report, &threshold_filter);

    EXPECT_EQ(search.operant_evaluation_count(), 1);
    ASSERT_EQ(net.calls.size(), static_cast<std::size_t>(8 + 1 + 2 * 25 + 1 + 1));
    for (std::int32_t c = 0; c < 8; ++c) {
        EXPECT_EQ(net.calls[static_cast<std::size_t>(c)].case_index, c + 1);
        EXPECT_FALSE(net.calls[static_cast<std::size_t>(c)].with_terms) << "no terms record: the plain evaluator";
    }
    EXPECT_EQ(net.calls[8 + 1 + 50].case_index, 0);
    EXPECT_EQ(report.case_index, 0);
    EXPECT_EQ(net.re_encodes, 1) << "the evaluation without search re-encodes the cells";
    EXPECT_EQ(net.discrepancy_records, 0);
}

TEST(OperantEnergySearch, WithoutTrialValuesOrStepsTheRunDoesLittleOrNothing) {
    fake_search_network net(2, 1);
    energy_search_settings settings;
    settings.trial_values = false;
    fake_search(&net, settings).run(nullptr, &threshold_filter);
    EXPECT_EQ(net.calls.size(), static_cast<std::size_t>(1 + 25 + 1));
    EXPECT_EQ(net.re_encodes, 1);

    fake_search_network idle(2, 1);
    settings = {};
    settings.steps = 0;
    fake_search(&idle, settings).run(nullptr, &threshold_filter);
    EXPECT_TRUE(idle.calls.empty());
    EXPECT_EQ(idle.re_encodes, 0);
}

TEST(OperantEnergySearch, AStartingEnergyAtOrBelowZeroSkipsTheOutputAnnealing) {
    ai::random15_seed(4);
    fake_search_network net(1, 2);
    net.energy_override = [](const fake_search_network&) { return 0.0f; };
    energy_search_settings settings;
    settings.steps = 2;
    fake_search search(&net, settings);
    search.run(nullptr, &threshold_filter);
    // Every evaluation of both steps: start, best, result. The closing
    // evaluation starts at random, anneals and refines.
    const std::size_t closing = 1 + 2 * 25 + 1;
    EXPECT_EQ(net.calls.size(), 2u * 26u * 3u + closing);
    EXPECT_EQ(net.calls[1].outputs, net.output_values) << "the best outputs are the starting ones";
}

// With K = 3 and no other cell to draw for, the draws of one chain are
// known: candidate 1 around candidate 0, candidate 2 around whichever of
// them the chain holds. A flat energy accepts every candidate; one far
// above candidate 0's rejects candidate 1.
TEST(OperantEnergySearch, EachCandidateIsDrawnAroundTheValueTheChainAccepted) {
    struct row {
        const char* what;
        bool input_chain;  // the search's loop over an input, else the evaluation's over an output
        bool second_accepted;
    };
    const row rows[] = {
        {"search, candidate 1 accepted", true, true},
        {"search, candidate 1 rejected", true, false},
        {"evaluation, candidate 1 accepted", false, true},
        {"evaluation, candidate 1 rejected", false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ai::random15_seed(17);
        fake_search_network net(r.input_chain ? 1 : 0, r.input_chain ? 0 : 1);
        if (r.input_chain) net.input_values = {0.4f};
        energy_search_settings settings;
        settings.candidates = 3;
        settings.steps = 1;
        fake_search search(&net, settings);
        const float lo = search.lower_bound();
        const float hi = search.upper_bound();

        // The replay: an output chain starts at a draw; each candidate's
        // acceptance draw follows its evaluation.
        const float c0 = r.input_chain ? 0.4f : ai::uniform_random(lo, hi);
        ai::uniform_random(0.0f, 1.0f);
        const float c1 = ai::annealing_candidate(c0, lo, hi);
        ai::uniform_random(0.0f, 1.0f);
        const float c2 = ai::annealing_candidate(r.second_accepted ? c1 : c0, lo, hi);
        ASSERT_NE(c2, ai::annealing_candidate(r.second_accepted ? c0 : c1, lo, hi)) << "precondition";

        ai::random15_seed(17);
        // Quadratic around candidate 0: flat, or so steep that nothing
        // else is accepted.
        const float weight = r.second_accepted ? 0.0f : 1e30f;
        if (r.input_chain) {
            net.input_targets = {c0};
            net.in_weight = weight;
        } else {
            net.output_targets = {c0};
            net.out_weight = weight;
        }
        search.run(nullptr, &threshold_filter);

        std::vector<float> candidates;
        if (r.input_chain) {
            // Candidate 0 is the best: no gap, no scaling. Each record keeps
            // its terms less candidate 0's.
            for (std::int32_t k = 0; k < 3; ++k) {
                ai::level_record& rec = *net.input_landscapes[0].records.at(k);
                candidates.push_back(rec.value);
                const float d = rec.value - c0;
                ASSERT_EQ(rec.levels.size(), 2);
                EXPECT_EQ(rec.levels.at(0)->value, 0.0f) << k;
                EXPECT_EQ(rec.levels.at(1)->value, weight * d * d) << k;
            }
        } else {
            for (std::size_t e = 1; e <= 3; ++e) candidates.push_back(net.calls.at(e).outputs[0]);
        }
        EXPECT_EQ(candidates, (std::vector<float>{c0, c1, c2}));
    }
}

// The temperatures kept per count are those of the division and the
// exponential, whichever count was asked before and however far k goes.
TEST(AnnealingScheme, CandidateTemperaturesAreThoseOfTheirOwnCount) {
    const std::int32_t counts[] = {25, 7, 25, 100, 1, 25, 7};
    for (const std::int32_t count : counts) {
        for (std::int32_t k = count - 1; k >= 0; k -= 3) {
            const float expected = ai::annealing_temperature(static_cast<float>(k) / static_cast<float>(count));
            EXPECT_EQ(ai::candidate_temperature(k, count), expected) << k << " of " << count;
        }
    }
}

TEST(AnnealingScheme, AcceptanceTemperatureAndCandidates) {
    EXPECT_EQ(ai::metropolis_acceptance(2.0f, 2.0f, 0.5f), 1.0f);
    EXPECT_EQ(ai::metropolis_acceptance(3.0f, 2.0f, 0.5f), 1.0f);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(ai::metropolis_acceptance(inf, inf, 0.5f), 1.0f) << "equal, if infinite: accepted";
    EXPECT_NEAR(ai::metropolis_acceptance(2.0f, 3.0f, 0.5f), std::exp(-2.0f), 1e-6f);
    EXPECT_TRUE(std::isnan(ai::metropolis_acceptance(std::nanf(""), 1.0f, 0.5f)));
    EXPECT_EQ(ai::metropolis_acceptance(ai::largest_search_energy, 1e19f, 1.0f), 1.0f);
    EXPECT_EQ(ai::largest_search_energy, 1.8446743e19f);
    EXPECT_EQ(ai::annealing_temperature(0.0f), 1.0f);
    EXPECT_NEAR(ai::candidate_temperature(24, 25), std::exp(-0.96f), 1e-6f);

    // Candidates lie between the bound on the draw's side and the chain's
    // value, also for a value outside the bounds.
    ai::random15_seed(9);
    for (float c : {0.5f, -1.0f, 2.0f}) {
        for (int k = 0; k < 200; ++k) {
            const float x = ai::annealing_candidate(c, -0.25f, 1.25f);
            EXPECT_GE(x, std::min(c, -0.25f));
            EXPECT_LE(x, std::max(c, 1.25f));
        }
    }
    // Seed 15040 draws 16384, r = 0.0: the chain's value itself, not the
    // value through the lower side, 0.099999994.
    ai::random15_seed(15040);
    EXPECT_EQ(ai::annealing_candidate(0.1f, -0.25f, 1.25f), 0.1f);
}

}  // namespace
}  // namespace passes_tests
