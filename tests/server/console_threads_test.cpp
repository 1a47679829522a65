/*
 * Checks the console's key handling, its beep flag and its key thread. The first tests call the
 * rules directly as functions, one call per tick, with state that belongs to the test. The last
 * one starts the controller threads and steers them through process-wide globals: the tick period,
 * g_controller and g_shutdown_requested. That test has to see the threads end before its
 * controller, a local variable, goes out of scope.
 */
#include "server/console_threads.h"

#include <curses.h>

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "server/controller_server.h"
#include "server/process_state.h"
#include "tests/support/eventually.h"

namespace {

using test_support::eventually;

TEST(KeyTick, KeysMoveTheViewOnceAndRedrawAtOnce) {
    struct Case {
        const char* name;
        std::vector<int> keys;  // one per tick
        int page_rows;
        // A quiet tick is -1. It counts as a release, so the same key moves the view again after
        // one, while a key repeated without one moves it once.
        int page_cols;
        int x;
        int y;
        std::vector<bool> redraws;
    };
    const Case cases[] = {
        {"down", {KEY_DOWN}, 1, 3, 0, 1, {true}},
        {"down held for three ticks", {KEY_DOWN, KEY_DOWN, KEY_DOWN}, 1, 3, 0, 1, {true, false, false}},
        {"down, released, down", {KEY_DOWN, -1, KEY_DOWN}, 1, 3, 0, 2, {true, false, true}},
        {"up and left", {KEY_UP, KEY_LEFT}, 1, 3, -1, -1, {true, true}},
        {"right", {KEY_RIGHT}, 1, 3, 1, 0, {true}},
        {"home with 8 columns", {KEY_HOME}, 3, 8, -4, 0, {true}},
        {"end with 8 columns", {KEY_END}, 3, 8, 4, 0, {true}},
        {"page down with 3 rows", {KEY_NPAGE}, 3, 8, 0, 3, {true}},
        {"page up with 3 rows", {KEY_PPAGE}, 3, 8, 0, -3, {true}},
        {"a key outside the table", {'q'}, 3, 8, 0, 0, {false}},
        {"ten quiet ticks", {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
         1, 3, 0, 0, {false, false, false, false, false, false, false, false, false, true, false}},
    };
    for (const Case& c : cases) {
        // A fresh state per case keeps a key held at the end of one case from swallowing the first
        // key of the next.
        key_tick_state state;
        int x = 0;
        int y = 0;
        std::vector<bool> redraws;
        for (int key : c.keys) redraws.push_back(key_tick(key, state, c.page_rows, c.page_cols, x, y));
        EXPECT_EQ(x, c.x) << c.name;
        EXPECT_EQ(y, c.y) << c.name;
        EXPECT_EQ(redraws, c.redraws) << c.name;
    }
}

TEST(KeyTick, AKeyRestartsTheCountToTheNextForcedRedraw) {
    key_tick_state state;
    int x = 0;
    int y = 0;
    for (int i = 0; i < 5; ++i) key_tick(-1, state, 1, 3, x, y);
    EXPECT_TRUE(key_tick(KEY_DOWN, state, 1, 3, x, y));
    // Had the five quiet ticks above still counted, a forced redraw would fall within these nine;
    // it comes on the tenth tick after the key.
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(key_tick(-1, state, 1, 3, x, y)) << i;
    EXPECT_TRUE(key_tick(-1, state, 1, 3, x, y));
}

TEST(BeeperRule, RequestsBetweenTwoLooksGiveOneBeep) {
    std::atomic<std::uint8_t> request{0};
    EXPECT_FALSE(take_beep_request(request));
    request = 1;
    request = 1;  // a second request before the beeper looks
    EXPECT_TRUE(take_beep_request(request));
    EXPECT_FALSE(take_beep_request(request));
    request = 1;  // raised while the beep sounds: one more beep after it
    EXPECT_TRUE(take_beep_request(request));
}

// A controller whose network comes and goes; it counts what the key thread
// asks of it.
class network_probe : public Controller_Server {
public:
    bool has_network() const override {
        ++asked;
        return network;
    }
    void refreshDisplay(std::int32_t*, std::int32_t*) override { ++redraws; }

    // Atomic because the key thread and the test use these fields at the same time.
    std::atomic<bool> network{false};
    mutable std::atomic<int> asked{0};
    std::atomic<int> redraws{0};
};

TEST(KeyThread, RedrawsOnlyAControllerThatHasANetwork) {
    g_console_thread_timing.key_tick_ms = 1;
    network_probe controller;
    g_controller = &controller;
    start_controller_threads();

    EXPECT_TRUE(eventually([&] { return controller.asked >= 3; }));
    EXPECT_EQ(controller.redraws, 0);
    controller.network = true;
    EXPECT_TRUE(eventually([&] { return controller.redraws >= 1; }));

    g_shutdown_requested = 1;
    // The threads may use the controller until they have ended, so the pointer is cleared only
    // after the count reaches zero.
    EXPECT_TRUE(eventually([] { return g_running_threads.load() == 0; }));
    g_controller = nullptr;
}

}  // namespace
