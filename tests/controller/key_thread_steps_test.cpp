// Control steps while the console's key thread reads keys and redraws the
// screen every few milliseconds, as it does in the program: steps of every
// kind, the display states, and loads of the network in the middle of a
// pause. The ThreadSanitizer build runs these to find what the two threads
// share without a lock.
#include <curses.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "controller/controller_globals.h"
#include "network/network.h"
#include "runtime/my_thread.h"
#include "server/console_threads.h"
#include "server/process_state.h"
#include "tests/controller/controller_test_env.h"
#include "tests/controller/test_screen.h"
#include "tests/support/eventually.h"

namespace {

using namespace controller_test;
using test_support::eventually;

constexpr const char* k_net_file = "net_o_30_6_4_insightful_operant_7.dat";

class KeyThreadSteps : public SteppingTest {
protected:
    void SetUp() override {
        SteppingTest::SetUp();
        // The whole grid, so that every table is drawn.
        screen = std::make_unique<test_screen>(127, 319, 3, 8);
        g_controller = controller.get();
        g_console_thread_timing.key_tick_ms = 1;
        key_thread = std::make_unique<myThread>(key_thread_proc, nullptr);
        ++g_running_threads;
        key_thread->start();
    }

    void TearDown() override {
        g_shutdown_requested = 1;
        key_thread->waitForEnd();
        // The flag is the process's: left raised, the next case's key thread
        // would end at once and never draw.
        g_shutdown_requested = 0;
        g_controller = nullptr;
        screen.reset();
        SteppingTest::TearDown();
    }

    // A key for the key thread's next read.
    void type_key(int key) {
        std::lock_guard curses(g_curses_lock);
        ungetch(key);
    }

    // A step whose requests are those of one kind of step.
    step_record checked_step() {
        step_record record = step();
        EXPECT_TRUE(record.well_formed()) << "step " << steps_run - 1;
        return record;
    }

    // Steps until `done` holds after one, at most `limit`; whether it held.
    template <class Done>
    bool step_until(Done done, int limit = 60) {
        for (int i = 0; i < limit; ++i) {
            if (done(checked_step())) return true;
        }
        return false;
    }

    // The screen's header shows the step just run (complete, or in process
    // when the last redraw came before its end).
    bool header_shows_last_step() {
        const std::string text = "step: " + std::to_string(steps_run - 1) + " ";
        return eventually([&] {
            std::lock_guard curses(g_curses_lock);
            return screen->text_at(1, 1, static_cast<std::int32_t>(text.size())) == text;
        });
    }

    std::unique_ptr<test_screen> screen;
    std::unique_ptr<myThread> key_thread;
};

// Learning with switch B (a decision searched in every step that decides),
// a forced turn and its pause, a switch to prediction mode and back, with
// keys that scroll the view.
TEST_F(KeyThreadSteps, StepsOfEveryKindRunWhileTheScreenIsRedrawn) {
    const int scroll_keys[] = {KEY_DOWN, KEY_RIGHT, KEY_NPAGE, KEY_END, KEY_UP, KEY_LEFT, KEY_PPAGE, KEY_HOME};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(checked_step().types, wait_step_types());
    controller->setOperatorCommand(SWITCH_B_ON);
    for (int i = 0; i < 20; ++i) {
        type_key(scroll_keys[i % 8]);
        EXPECT_TRUE(checked_step().took_main_path());
    }
    controller->setOperatorCommand(FORCE_TURN_RIGHT);
    EXPECT_TRUE(step_until([](const step_record& r) { return r.state == PAUSE; }));
    EXPECT_TRUE(step_until([](const step_record& r) { return r.took_main_path(); }));

    // A display state holds until the key thread has shown it.
    press(k_predict);
    EXPECT_EQ(checked_step().state, MODE_SWITCHING);
    press(k_predict, 0);
    EXPECT_TRUE(step_until([](const step_record& r) { return r.took_main_path(); }));
    EXPECT_EQ(controller->learn_mode, 0);
    for (int i = 0; i < 20; ++i) {
        type_key(scroll_keys[(i + 3) % 8]);
        checked_step();
    }
    press(k_learn);
    EXPECT_EQ(checked_step().state, MODE_SWITCHING);
    press(k_learn, 0);
    EXPECT_TRUE(step_until([](const step_record& r) { return r.took_main_path(); }));
    EXPECT_EQ(controller->learn_mode, 1);

    EXPECT_TRUE(header_shows_last_step());
}

// The load button in the middle of a pause, again and again: the network is
// replaced by the one of the file under "net_exist_semaphore" while the key
// thread waits to draw from it, and the pause goes on afterwards.
TEST_F(KeyThreadSteps, LoadsDuringAPauseReplaceTheNetworkWhileTheScreenIsRedrawn) {
    for (int i = 0; i < 10; ++i) checked_step();
    controller->setOperatorCommand(FORCE_TURN_LEFT);
    checked_step();
    press(k_save);
    EXPECT_EQ(checked_step().state, NET_SAVED);
    press(k_save, 0);
    ASSERT_TRUE(std::filesystem::exists(k_net_file));
    EXPECT_TRUE(step_until([](const step_record& r) { return r.state == PAUSE; }));
    checked_step();  // the pause's first step

    for (int load = 0; load < 4; ++load) {
        SCOPED_TRACE("load " + std::to_string(load));
        ASSERT_EQ(controller->state, PAUSE);
        ASSERT_GT(controller->pause_counter, 0);
        const std::int32_t pause_left = controller->pause_counter;
        press(k_load);
        const step_record loading = checked_step();
        EXPECT_EQ(loading.types, button_step_types(2));
        EXPECT_EQ(loading.state, NET_LOADED);
        press(k_load, 0);
        ASSERT_NE(g_net, nullptr);
        EXPECT_EQ(ai::pipelines_collection::pipeline1_level2_count(), 3);
        EXPECT_EQ(ai::pipelines_collection::pipeline3_level2_count(), 2);
        // Once shown, the pause comes back where it was and counts on.
        EXPECT_TRUE(step_until([](const step_record& r) { return r.state != NET_LOADED; }));
        EXPECT_EQ(controller->state, PAUSE);
        EXPECT_EQ(controller->pause_counter, pause_left - 1);
    }
    EXPECT_TRUE(step_until([](const step_record& r) { return r.took_main_path(); }));
    EXPECT_TRUE(header_shows_last_step());
}

}  // namespace
