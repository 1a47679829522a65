// A controller's life: restart with the network it creates, ensureNet, the
// redraw request and destruction, with the locks they take.
#include <atomic>
#include <chrono>
#include <thread>

#include <xmmintrin.h>

#include <gtest/gtest.h>

#include "controller/controller_globals.h"
#include "network/network.h"
#include "runtime/my_semaphore.h"
#include "runtime/thread_alloc_policy.h"
#include "server/process_state.h"
#include "tests/controller/controller_test_env.h"
#include "tests/support/blocked_waits.h"
#include "tests/support/float_bits.h"

namespace {

using controller_test::ControllerTest;
using ai::pipelines_collection;

// True when no thread holds the named semaphore.
bool free_semaphore(const char* name) {
    mySemaphore probe(name);
    if (!probe.wait(false, 0)) return false;
    probe.release();
    return true;
}

// Runs `work` on a thread while the test holds "net_exist_semaphore"; true
// when the work waited for it (it was blocked on the semaphore, unfinished,
// and finishes once the semaphore is released).
template <class Work>
bool waits_for_net_exist(Work work) {
    std::atomic<bool> done{false};
    net_exist_semaphore->wait(true, 0);
    std::thread worker([&] {
        work();
        done = true;
    });
    const bool waited = test_support::blocked_on(net_exist_semaphore->getHandle()) && !done;
    net_exist_semaphore->release();
    worker.join();
    return waited && done;
}

using ControllerLife = ControllerTest;

TEST_F(ControllerLife, ConstructionMakesNoNetworkAndResetsTheStepCount) {
    EXPECT_EQ(g_net, nullptr);
    EXPECT_EQ(g_relative_step, -1);
    EXPECT_EQ(g_first_sim_step, -1);
    EXPECT_EQ(g_page_rows, 3);
    EXPECT_EQ(g_curses_window, nullptr);  // no screen yet: the controller runs without one
    EXPECT_EQ(controller->level, -1.0f);
    EXPECT_EQ(controller->max_level, -1.0f);
    EXPECT_EQ(controller->camera_image.size(), 5u);
    for (const auto& row : controller->camera_image) {
        ASSERT_EQ(row.size(), 15u);
        for (const auto& pixel : row) EXPECT_EQ(pixel, (std::array<std::uint8_t, 3>{}));
    }
}

TEST_F(ControllerLife, RestartWithoutAFileBuildsTheRunningNetworkAndWaitsToStart) {
    controller->state = TURN_RIGHT;
    controller->turn_counter = 5;
    controller->turn_recovery_counter = -3;
    controller->decision_due = false;
    controller->turning_time_left = 2.0f;
    controller->redraw = false;
    g_relative_step = 17;

    controller->restart();

    ASSERT_NE(g_net, nullptr);
    EXPECT_EQ(g_net->net_file_name(), "net_o_30_6_4_insightful_operant_7.dat");
    EXPECT_EQ(pipelines_collection::pipeline1_level2_count(), 3);
    EXPECT_EQ(pipelines_collection::pipeline3_level2_count(), 2);
    EXPECT_EQ(pipelines_collection::pipeline13_level2_count(), 1);
    EXPECT_EQ(controller->state, WAIT_FOR_START);
    EXPECT_EQ(controller->turn_counter, 0);
    EXPECT_EQ(controller->turn_recovery_counter, 0);
    EXPECT_TRUE(controller->decision_due);
    EXPECT_EQ(controller->turning_time_left, 0.0f);
    EXPECT_TRUE(controller->redraw);
    EXPECT_EQ(g_relative_step, -1);
    EXPECT_EQ(controller->outputs.net, g_net);
    EXPECT_EQ(controller->outputs.next_index, 3);
    // A missing file restores no level.
    EXPECT_EQ(controller->level, -1.0f);

    EXPECT_TRUE(free_semaphore("net_exist_semaphore"));
    EXPECT_TRUE(free_semaphore("myFlexiSemaphore_instance"));
    // The load's allocation settings are gone before any request can run.
    const thread_alloc_policy& policy = current_alloc_policy();
    EXPECT_EQ(policy.alignment, 4u);
    EXPECT_EQ(policy.keep_alignment, 0);
    EXPECT_EQ(policy.pool_request, 0);
    EXPECT_EQ(policy.keep_pool_request, 0);
}

TEST_F(ControllerLife, ARestartReplacesTheNetworkUnderNetExist) {
    controller->restart();
    g_net->resize_pipeline1_level2(5);
    EXPECT_TRUE(waits_for_net_exist([&] { controller->restart(); }));
    ASSERT_NE(g_net, nullptr);
    EXPECT_EQ(controller->outputs.net, g_net);
    EXPECT_EQ(pipelines_collection::pipeline1_level2_count(), 3);
    EXPECT_TRUE(free_semaphore("myFlexiSemaphore_instance"));
}

TEST_F(ControllerLife, EnsureNetBuildsOnlyAMissingNetwork) {
    controller->redraw = false;
    controller->ensureNet(false);
    ASSERT_NE(g_net, nullptr);
    EXPECT_TRUE(controller->redraw);
    EXPECT_EQ(pipelines_collection::pipeline1_level2_count(), 3);

    auto* const existing = g_net;
    g_net->resize_pipeline1_level2(5);
    controller->redraw = false;
    EXPECT_TRUE(waits_for_net_exist([&] { controller->ensureNet(false); }));
    EXPECT_EQ(g_net, existing);
    EXPECT_EQ(pipelines_collection::pipeline1_level2_count(), 5);
    EXPECT_TRUE(controller->redraw);

    // With the semaphore held by its caller it takes only the network lock.
    net_exist_semaphore->wait(true, 0);
    controller->ensureNet(true);
    net_exist_semaphore->release();
    EXPECT_TRUE(free_semaphore("myFlexiSemaphore_instance"));
}

// A redraw draws when asked, when the view moved, and once after the end of
// a step it showed in process.
TEST_F(ControllerLife, RefreshDisplayRedrawsOnRequestOrWhenTheViewMoved) {
    controller->restart();
    std::int32_t x = 0;
    std::int32_t y = 0;
    // Whether a call drew: it collects the display records afresh.
    const auto draws = [&] {
        controller->view.charts.clear();
        controller->refreshDisplay(&x, &y);
        return !controller->view.charts.empty();
    };
    EXPECT_TRUE(draws());  // a restarted controller asks for a redraw
    EXPECT_FALSE(controller->redraw);
    ASSERT_EQ(controller->view.charts.size(), 3u);
    for (const ai::CHART_DATA_STRUCT& record : controller->view.charts) {
        EXPECT_EQ(record.size_a, 16);
        EXPECT_EQ(record.size_b, 4);
    }
    EXPECT_FALSE(draws());

    x = 2;
    EXPECT_TRUE(draws());
    EXPECT_EQ(g_last_view_x, 2);
    EXPECT_FALSE(draws());
    y = 1;
    EXPECT_TRUE(draws());
    EXPECT_EQ(g_last_view_y, 1);
    controller->redraw = true;
    EXPECT_TRUE(draws());
    EXPECT_FALSE(draws());

    // Drawn while a step runs (its header says "in process"), and the step
    // ends, which asks for no redraw: drawn once more, to say "complete".
    controller->step_complete = false;
    controller->redraw = true;
    EXPECT_TRUE(draws());
    EXPECT_FALSE(draws());
    controller->step_complete = true;
    EXPECT_TRUE(draws());
    EXPECT_FALSE(draws());
}

// The key thread starts before any network exists, so nothing has set its
// float modes when it asks for a redraw; the read-outs must still flush
// denormals. An input's change below the smallest normal float reads 0.
TEST_F(ControllerLife, ARedrawOnAThreadWithoutTheFloatModesReadsOutWithDenormalsFlushed) {
    controller->restart();
    ai::input_element* input = pipelines_collection::input_element_at(0);
    input->input_cell.value = {1.5e-38f, 1.0f};
    input->input_cell.previous_value = {1.25e-38f, 1.0f};
    controller->step_complete = false;  // the read-outs are taken while a step runs
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::thread key_thread([&] {
        _mm_setcsr(0x1F80);  // a new thread's modes: no flush-to-zero, no denormals-are-zero
        controller->refreshDisplay(&x, &y);
    });
    key_thread.join();
    ASSERT_FALSE(controller->input_view_records.empty());
    // Compared as bits: this thread treats denormals as zero.
    const float change = controller->input_view_records[0].change.weighted_sum;
    EXPECT_EQ(container_tests::bits(change), 0u) << container_tests::describe(change);
}

TEST_F(ControllerLife, DestructionTakesTheNetworkWithItUnderNetExist) {
    controller->restart();
    controller->operant_values.push_back({0.5f, 1.0f});
    controller->logged_operant_values.push_back({0.5f, 1.0f});
    EXPECT_TRUE(waits_for_net_exist([&] { controller.reset(); }));
    EXPECT_EQ(g_net, nullptr);
    EXPECT_TRUE(free_semaphore("myFlexiSemaphore_instance"));
    EXPECT_TRUE(free_semaphore("net_exist_semaphore"));
}

}  // namespace
