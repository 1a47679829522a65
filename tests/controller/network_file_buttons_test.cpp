// The network's file as the controller uses it: a start tells the console of
// a file that does not load, the load button replaces the network in memory
// only with a file that loads, every load and save goes to
// "server.log" with its outcome, and the test-series log opens where
// "syslog.log" cannot.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controller/controller_globals.h"
#include "network/network.h"
#include "runtime/my_flexi_semaphore.h"
#include "server/process_state.h"
#include "server/server_log.h"
#include "tests/controller/controller_test_env.h"
#include "tests/controller/step_requests.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace controller_test;

constexpr const char* k_net_file = "net_o_30_6_4_insightful_operant_7.dat";

std::string network_bytes() {
    myFlexiLock network;
    std::ostringstream out(std::ios::binary);
    g_net->save_to_stream(out);
    return out.str();
}

// The lines of "server.log" about the network's file.
std::vector<std::string> network_file_lines() {
    g_server_log.flush();
    std::istringstream content(test_support::read_file("server.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(content, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("network file ")) lines.push_back(line);
    }
    return lines;
}

// The network file's name as a link into a disk that is not mounted.
void link_to_nothing() {
    std::filesystem::remove_all(k_net_file);
    std::filesystem::create_symlink("/nowhere/net.dat", k_net_file);
}
constexpr const char* k_link_to_nothing = "a link to \"/nowhere/net.dat\", whose folder \"/nowhere\" does not exist";

std::string file_line(const std::string& outcome) { return "network file \"" + std::string(k_net_file) + "\": " + outcome; }

using NetworkFileButtons = SteppingTest;

// A network that has worked some steps, a file that does not load, the load
// button: the network stays as it was, NET LOADED is not shown, the console
// and "server.log" say why, and the next step works on.
TEST_F(NetworkFileButtons, ALoadThatFailsKeepsTheNetworkInMemoryAndSaysWhy) {
    steps(14);
    ASSERT_TRUE(g_net->save_to_file(nullptr));
    const std::string good = test_support::read_file(k_net_file);
    steps(3);
    struct row {
        const char* name;
        std::function<void()> prepare;
        const char* reason;  // null: the archive's own
    };
    const row rows[] = {
        {"no file", [] { std::filesystem::remove_all(k_net_file); }, "no such file"},
        {"a file cut to 1,000 bytes",
         [&good] { std::ofstream(k_net_file, std::ios::binary | std::ios::trunc) << good.substr(0, 1000); },
         "the file ends early"},
        {"a directory in its place",
         [] {
             std::filesystem::remove_all(k_net_file);
             std::filesystem::create_directory(k_net_file);
         },
         "not a regular file"},
        {"a link to nothing", link_to_nothing, k_link_to_nothing},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        r.prepare();
        const std::string before = network_bytes();
        const float level = controller->level;
        const float switch_a = controller->switch_a;
        const std::int32_t state = controller->state;
        testing::internal::CaptureStdout();
        press(k_load);
        const step_record record = step();
        const std::string printed = testing::internal::GetCapturedStdout();
        press(k_load, 0);

        EXPECT_EQ(record.types, button_step_types(2));
        EXPECT_EQ(record.state, state) << "NET LOADED shown for a load that failed";
        EXPECT_TRUE(network_bytes() == before) << "the network in memory changed";
        EXPECT_EQ(controller->level, level);
        EXPECT_EQ(controller->switch_a, switch_a);
        const std::string reason(g_net->load_failure().text());
        EXPECT_FALSE(reason.empty());
        if (r.reason != nullptr) {
            EXPECT_EQ(reason, r.reason);
        }
        EXPECT_EQ(printed, "network not loaded from \"" + std::string(k_net_file) + "\": " + reason +
                               "; the network in memory is kept\n");
        const std::vector<std::string> logged = network_file_lines();
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged.back(), file_line("not loaded (" + reason + "), the network in memory is kept"));
        EXPECT_TRUE(step().took_main_path());
    }
}

// A controller's start with a file that is there and does not load, or
// with a link to nothing at its name: the network starts empty, as it always
// did, and the console says so in the load button's form, since a save
// would now replace the file or the link. A missing
// file (a network never saved) and a file that loads say nothing. Both ways
// of a start: a restart, and ensureNet on a controller without a network.
TEST_F(NetworkFileButtons, AStartWhoseFileDoesNotLoadSaysSoOnTheConsole) {
    steps(12);
    ASSERT_TRUE(g_net->save_to_file(nullptr));
    const std::string good = test_support::read_file(k_net_file);
    const auto write = [](const std::string& content) {
        std::filesystem::remove_all(k_net_file);
        std::ofstream(k_net_file, std::ios::binary) << content;
    };
    struct row {
        const char* name;
        std::function<void()> prepare;
        const char* reason;  // null: no report
        const char* logged;  // the outcome in "server.log", when there is no report
    };
    const row rows[] = {
        {"no file", [] { std::filesystem::remove_all(k_net_file); }, nullptr,
         "not loaded (no such file), the network starts empty"},
        {"the whole file", [&] { write(good); }, nullptr, "loaded"},
        {"a file cut to 1,000 bytes", [&] { write(good.substr(0, 1000)); }, "the file ends early", nullptr},
        {"a file cut by its last byte", [&] { write(good.substr(0, good.size() - 1)); }, "the file ends early",
         nullptr},
        {"an empty file", [&] { write(""); }, "the file is empty", nullptr},
        {"a directory in its place",
         [] {
             std::filesystem::remove_all(k_net_file);
             std::filesystem::create_directory(k_net_file);
         },
         "not a regular file", nullptr},
        {"a link to nothing", link_to_nothing, k_link_to_nothing, nullptr},
    };
    struct start {
        const char* name;
        std::function<void()> make;  // before the start, which then says all it has to say
        std::function<void()> run;
    };
    const start starts[] = {
        {"a restart", [] {}, [this] { controller->restart(); }},
        {"ensureNet of a new controller",
         [this] {
             sim.reset();
             detach_socket();
             controller.reset();
             controller = std::make_unique<KelvaromController_Server>();
         },
         [this] { controller->ensureNet(false); }},
    };
    for (const start& how : starts) {
        for (const row& r : rows) {
            SCOPED_TRACE(std::string(how.name) + ", " + r.name);
            r.prepare();
            how.make();
            testing::internal::CaptureStdout();
            how.run();
            const std::string printed = testing::internal::GetCapturedStdout();
            ASSERT_NE(g_net, nullptr);
            const std::vector<std::string> logged = network_file_lines();
            ASSERT_FALSE(logged.empty());
            if (r.reason == nullptr) {
                EXPECT_EQ(printed, "");
                EXPECT_EQ(logged.back(), file_line(r.logged));
                continue;
            }
            EXPECT_EQ(g_net->load_failure().text(), r.reason);
            EXPECT_EQ(printed, "network not loaded from \"" + std::string(k_net_file) + "\": " + r.reason +
                                   "; the network starts empty\n");
            EXPECT_EQ(logged.back(), file_line("not loaded (" + std::string(r.reason) + "), the network starts empty"));
            EXPECT_EQ(ai::pipelines_collection::pipeline1_level2_count(), 3) << "the network is not the fresh one";
            EXPECT_EQ(ai::pipelines_collection::pipeline3_level2_count(), 2);
            EXPECT_EQ(ai::pipelines_collection::pipeline13_level2_count(), 1);
        }
    }
}

// A file that loads gives back the operator's level and switches A and B as
// its pipeline-13 reference and its first two inputs held them when it was
// saved; switch C stays the operator's. Three different switch values tell
// the inputs apart.
TEST_F(NetworkFileButtons, ALoadThatSucceedsTakesTheLevelAndSwitchesAAndBFromTheFile) {
    struct row {
        const char* name;
        std::function<void()> load;
    };
    const row rows[] = {
        {"a restart", [this] { controller->restart(); }},
        {"the load button",
         [this] {
             press(k_load);
             EXPECT_EQ(step().state, NET_LOADED);
             press(k_load, 0);
         }},
    };
    steps(10);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        controller->switch_a = 0.25f;
        controller->switch_b = 0.5f;
        controller->switch_c = 0.75f;
        controller->setOperatorCommand(LEVEL_UP);
        ASSERT_TRUE(step().took_main_path());
        const float saved_level = controller->level;
        ASSERT_TRUE(g_net->save_to_file(nullptr));
        controller->switch_a = controller->switch_b = controller->switch_c = 1.0f;
        controller->level = controller->max_level = -2.0f;

        r.load();
        EXPECT_EQ(controller->switch_a, 0.25f);
        EXPECT_EQ(controller->switch_b, 0.5f);
        EXPECT_EQ(controller->switch_c, 1.0f);
        EXPECT_EQ(controller->level, saved_level);
        EXPECT_EQ(controller->max_level, saved_level);
    }
}

// The load button leaves the network as a new controller's start loads it
// from the same file (echo lines cleared), and a new controller's start
// commands the driving states' outputs to 0.0.
TEST_F(NetworkFileButtons, TheLoadButtonLoadsTheNetworkAsANewControllersStartDoes) {
    steps(14);
    g_net->set_operant_value(0, 0.75f);
    g_net->set_operant_value(1, 0.5f);
    ASSERT_TRUE(g_net->save_to_file(nullptr));
    steps(3);
    press(k_load);
    ASSERT_EQ(step().state, NET_LOADED);
    const std::string by_button = network_bytes();
    EXPECT_EQ(g_net->get_operant_prediction(0), 0.75f);

    sim.reset();
    detach_socket();
    controller.reset();
    controller = std::make_unique<KelvaromController_Server>();
    controller->restart();
    EXPECT_EQ(g_net->get_operant_prediction(0), 0.0f);
    EXPECT_EQ(g_net->get_operant_prediction(1), 0.0f);
    g_net->set_operant_value(0, 0.75f);
    g_net->set_operant_value(1, 0.5f);
    EXPECT_TRUE(network_bytes() == by_button) << "the load button's network differs from a start's";
}

// A new controller's start, the save button, the load button and the next
// controller's start: one line each, with the outcome; a save that fails
// shows its own reason on the console.
TEST_F(NetworkFileButtons, EveryLoadAndSaveIsLoggedWithItsOutcome) {
    steps(12);
    press(k_save);
    step();
    press(k_save, 0);
    step();  // the release is read
    press(k_load);
    EXPECT_EQ(step().state, NET_LOADED);
    press(k_load, 0);
    controller->restart();
    std::filesystem::rename(k_net_file, "kept.dat");
    std::filesystem::create_directory(k_net_file);
    testing::internal::CaptureStdout();
    press(k_save);
    EXPECT_NE(step().state, NET_SAVED);
    const std::string printed = testing::internal::GetCapturedStdout();

    const std::string rename_failure = "the temporary file cannot replace it: Is a directory";
    EXPECT_EQ(network_file_lines(), (std::vector<std::string>{
                                        file_line("not loaded (no such file), the network starts empty"),
                                        file_line("saved"),
                                        file_line("loaded"),
                                        file_line("loaded"),
                                        file_line("not saved: " + rename_failure),
                                    }));
    EXPECT_EQ(printed, "network not saved to \"" + std::string(k_net_file) + "\": " + rename_failure + "\n");
}

// Where "syslog.log" cannot be opened, the test-series file still can: the
// console names the file that failed, and the steps' lines are written.
TEST_F(ControllerTest, TheTestSeriesLogOpensWhereSyslogCannot) {
    controller.reset();
    for (const auto& entry : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(entry.path());
    std::filesystem::create_directory("syslog.log");
    testing::internal::CaptureStdout();
    controller = std::make_unique<KelvaromController_Server>();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("ERROR: Log file syslog.log could not be opened for write access (Is a directory).\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("testseries"), std::string::npos) << printed;
    EXPECT_TRUE(test_series_log().starts_with("DATE: ")) << test_series_log();
}

}  // namespace
