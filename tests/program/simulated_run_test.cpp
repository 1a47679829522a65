// A whole run of the program as a user has it: the real process on port
// 1230, a scripted robot simulator on loopback, its files on disk.
//
// The operator teaches the robot with forced turns (switch B on): after a
// turn that suits switch A (right when it is on, left when it is off) the
// level goes up, after one that does not it goes down. Then prediction mode,
// where the network decides alone; a save; two simulators that fail in the
// middle of a step (one closes its connection, one answers with the wrong
// reply), each followed by a new connection to the same controller; a new
// conversation, whose new controller loads the saved network; the load
// button; more steps; the exit button.
//
// The generator's seed is fixed, so the run is the same every time. What a
// network learns is not promised for every teaching and every seed (the
// inputs' landscapes are rescaled to the whole level discrepancy, so switch
// A's own term can outweigh the level's); this teaching is a user's, and
// with it the network follows the taught direction for most seeds.
//
// Checked: every step's requests have one of the shapes a step may have; in
// prediction mode the network turns the way it was taught under each
// setting of switch A more often than the other way; the saved file brings
// back what it held; the process ends with status 0; every line of the data
// log, the test series and "server.log" is well formed, and there are as
// many as the steps served make.
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/log_lines.h"
#include "tests/support/program_port.h"
#include "tests/support/robot_simulator.h"
#include "tests/support/simulator_peer.h"
#include "tests/support/step_shapes.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using test_support::all_digits;
using test_support::content_lines;
using test_support::follows;
using test_support::reply_fault;
using test_support::robot_simulator;
namespace wire = test_support::sim_wire;

// Steps served in all.
constexpr int k_run_steps = 1000;
// Forced turns while learning, through the four pairs of switch A and
// direction in turn.
constexpr int k_teaching_decisions = 18;
// The generator's seed for the whole run.
constexpr const char* k_seed = "3";
// The controller's key thread redraws (and so may write one more data-log
// line during a step) at most this often.
constexpr auto k_redraw_period = 300ms;

// ---------------------------------------------------------------------------
// The requests of one step.

using test_support::shape_match;
using test_support::step_shape;

// The opening of a step as the program serves it: the server's
// acknowledgement of the run-step command first.
std::vector<std::uint32_t> opening(int buttons) {
    std::vector<std::uint32_t> types = {wire::ack};
    const std::vector<std::uint32_t> requests = test_support::step_opening(buttons);
    types.insert(types.end(), requests.begin(), requests.end());
    return types;
}

// A whole step as the program serves it: acknowledged, then completed.
std::optional<shape_match> match_step(const std::vector<std::uint32_t>& types) {
    if (types.size() < 2 || types.front() != wire::ack || types.back() != wire::step_done) return std::nullopt;
    return test_support::match_step(std::vector<std::uint32_t>(types.begin() + 1, types.end() - 1));
}

std::string type_list(const std::vector<std::uint32_t>& types) {
    std::string text;
    for (const std::uint32_t type : types) text += " " + std::to_string(type);
    return text;
}

// ---------------------------------------------------------------------------
// The lines of the logs.

// A float as the logs' streams write it by default (six significant
// digits): -?D+(.D+)?(e[-+]DD)?, nan or inf.
bool is_float_text(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    if (text == "nan" || text == "inf") return true;
    const std::size_t e = text.find('e');
    if (e != std::string_view::npos) {
        const std::string_view exponent = text.substr(e + 1);
        if (exponent.size() != 3 || (exponent[0] != '-' && exponent[0] != '+') || !all_digits(exponent.substr(1))) {
            return false;
        }
        text = text.substr(0, e);
    }
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos) return all_digits(text);
    return all_digits(text.substr(0, point)) && all_digits(text.substr(point + 1));
}

// The fields of a line of tab-terminated fields; nothing when the line does
// not end with a tab.
std::optional<std::vector<std::string_view>> tab_terminated(std::string_view line) {
    if (!line.ends_with('\t')) return std::nullopt;
    std::vector<std::string_view> fields;
    for (std::size_t from = 0; from < line.size();) {
        const std::size_t tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab - from));
        from = tab + 1;
    }
    return fields;
}

// The data log: the values of the first three operant outputs, each
// followed by a tab.
bool is_data_line(std::string_view line) {
    const auto fields = tab_terminated(line);
    return fields && fields->size() == 3 && std::all_of(fields->begin(), fields->end(), is_float_text);
}

// The test series: the eight inputs, the pipeline-13 value, the level,
// whether it was raised (0 or 1), the two turning times, each followed by a
// tab.
bool is_test_series_line(std::string_view line) {
    const auto fields = tab_terminated(line);
    if (!fields || fields->size() != 13) return false;
    for (std::size_t i = 0; i < 13; ++i) {
        const std::string_view field = (*fields)[i];
        if (i == 10 ? field != "0" && field != "1" : !is_float_text(field)) return false;
    }
    return true;
}

// Whether this machine's own name resolves, as the program's start looks it
// up: where it does not (a host name that neither /etc/hosts nor a name
// server knows), the server's lines of its name and address are empty.
bool own_name_resolves() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return false;
    hostent storage{};
    hostent* found = nullptr;
    int error = 0;
    std::vector<char> buffer(64 << 10);
    return gethostbyname_r(name, &storage, buffer.data(), buffer.size(), &found, &error) == 0 && found != nullptr;
}

// The server's lines: WinSock's start and stop, the local host, the
// listening socket's summary, binding and listening, and one line for each
// connection; nothing per step.
bool is_server_line(std::string_view line) {
    static const bool host_known = own_name_resolves();
    static const char* const host[] = {"\t\t==> Name: ", "\t\t==> Address: "};
    static const char* const whole[] = {
        "",
        "system started ...",
        "initialize the winsock library ... successful",
        "system shut down ...successful",
        "Retrieve the local host name and address:",
        "Summary of socket settings:",
        "server finishes binding process... ",
        "server is waiting for client calls ... ",
    };
    // Followed by a value.
    static const char* const labelled[] = {
        host[0], host[1], "   Socket Id:", "   port #:", "   debug:", "   reuse addr:",
        "   keep alive:", "   send buf size:", "   recv bug size:", "   blocking:", "   linger on:",
        "   linger seconds:",
    };
    for (const char* text : whole) {
        if (line == text) return true;
    }
    for (const char* label : host) {
        if (!host_known && line == label) return true;
    }
    for (const char* label : labelled) {
        if (line.starts_with(label) && line.find_first_not_of(' ', std::strlen(label)) != std::string_view::npos) {
            return true;
        }
    }
    // "==> A client from [<host>-<n>] is connected!"
    const std::string_view opening = "==> A client from [";
    const std::string_view closing = "] is connected!";
    if (!line.starts_with(opening) || !line.ends_with(closing)) return false;
    const std::string_view name = line.substr(opening.size(), line.size() - opening.size() - closing.size());
    const std::size_t dash = name.rfind('-');
    return dash != std::string_view::npos && dash > 0 && all_digits(name.substr(dash + 1));
}

// The first eleven fields of a test-series line: what the operator's
// commands make of the inputs, the level and its raise.
std::string expected_fields(const float (&switches)[3], float level, bool raised) {
    std::ostringstream line;
    for (const float value : {switches[0], switches[1], switches[2], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, level}) {
        line << value << '\t';
    }
    line << (raised ? 1 : 0) << '\t';
    return line.str();
}

// ---------------------------------------------------------------------------
// The run.

struct served_step {
    int controller = 0;          // which controller served it (1, 2)
    std::int32_t relative = -1;  // the step number it printed
    step_shape shape = step_shape::display;
    int buttons_read = 0;
    std::string action;          // the action's name
    float switch_a = 0.0f;       // the controller's switch A in a working step
};

bool is_turn(const std::string& action) { return action == "TURN_LEFT" || action == "TURN_RIGHT"; }

// The operator's commands as the controller takes them: stored, then run by
// the next working step.
struct operator_model {
    float switches[3] = {0.0f, 0.0f, 0.0f};
    float level = -1.0f;
    float max_level = -1.0f;
    std::optional<std::uint32_t> pending;
    // The switches the network was last given (by a step on the main path).
    float fed[3] = {0.0f, 0.0f, 0.0f};

    // A working step: runs the pending command; the first fields of the
    // step's test-series line.
    std::string working_step(step_shape shape) {
        bool raised = false;
        if (pending) {
            switch (*pending) {
            case 0: switches[0] = 0.0f; break;
            case 1: switches[0] = 1.0f; break;
            case 2: switches[1] = 0.0f; break;
            case 3: switches[2] = 1.0f; break;
            case 4: level -= 0.01f; break;
            case 5: switches[1] = 1.0f; break;
            case 6: level += 0.01f; raised = true; break;
            case 10: switches[2] = 0.0f; break;
            default: break;
            }
            pending.reset();
        }
        if (level > max_level) {
            raised = true;
            max_level = level;
        }
        if (shape == step_shape::main) std::copy(std::begin(switches), std::end(switches), std::begin(fed));
        return expected_fields(switches, level, raised);
    }
    // A network file was loaded: switches A and B and the level come from it.
    void loaded(const float (&saved)[3], float saved_level) {
        switches[0] = saved[0];
        switches[1] = saved[1];
        level = max_level = saved_level;
    }
};

class SimulatedRun : public testing::Test {
protected:
    ~SimulatedRun() override {
        sim.reset();
        if (program) program->send_signal(SIGKILL);
    }

    // A simulator on a new connection; its step numbers go on.
    void connect() {
        auto peer = test_support::connect_when_listening(30s);
        ASSERT_TRUE(peer) << "the program does not listen on port 1230";
        const std::int32_t next = sim ? sim->step_number() + 1 : 7000;
        sim = std::make_unique<robot_simulator>(std::move(peer));
        sim->set_step_number(next);
        ++connections;
    }

    void command(std::uint32_t c) {
        ASSERT_TRUE(sim->send_operator_command(c, 60s)) << "command " << c;
        model.pending = c;
    }

    void press(const char* button, std::uint8_t down = 1) { sim->set_button(button, down); }

    // One step: it must be whole and of a known shape.
    served_step step() {
        const std::size_t types_before = sim->received_types().size();
        const std::size_t texts_before = sim->texts().size();
        served_step s;
        s.controller = controller;
        // Nothing after a lost step would make sense. The server's log tells
        // whether a stranger connected to the fixed port meanwhile.
        if (!sim->run_step(120s)) {
            throw std::runtime_error("step " + std::to_string(history.size()) + " was not completed; server.log:\n" +
                                     test_support::read_file(dir.file("server.log")));
        }
        const std::vector<std::uint32_t> all = sim->received_types();
        const std::vector<std::uint32_t> types(all.begin() + static_cast<std::ptrdiff_t>(types_before), all.end());
        const std::vector<std::string> all_texts = sim->texts();
        const std::vector<std::string> texts(all_texts.begin() + static_cast<std::ptrdiff_t>(texts_before),
                                             all_texts.end());
        if (const std::optional<shape_match> match = match_step(types)) {
            s.shape = match->shape;
            s.buttons_read = match->buttons_read;
        } else {
            ADD_FAILURE() << "step " << history.size() << " sent an unknown sequence:" << type_list(types);
        }
        if (!texts.empty() && texts[0].starts_with("--> step nr: ")) s.relative = std::stoi(texts[0].substr(13));
        if (texts.size() >= 2) s.action = texts[texts.size() - 2];
        if (s.shape != step_shape::display) {
            test_series[controller].push_back(model.working_step(s.shape));
            s.switch_a = model.switches[0];
        }
        history.push_back(s);
        return s;
    }

    // A step whose request after `replies` answers gets `fault` instead of
    // its answer: the program must drop the connection having sent the
    // requests of `expected` and nothing more.
    void failing_step(reply_fault fault, std::size_t replies, const std::vector<std::uint32_t>& expected) {
        const std::size_t types_before = sim->received_types().size();
        sim->set_reply_fault(fault, wire::step_done, replies);
        ASSERT_TRUE(sim->peer().send_frame(wire::run_step));
        ASSERT_TRUE(sim->peer().wait_for_end(60s)) << "the program kept a connection that failed";
        const std::vector<std::uint32_t> all = sim->received_types();
        EXPECT_EQ(std::vector<std::uint32_t>(all.begin() + static_cast<std::ptrdiff_t>(types_before), all.end()),
                  expected);
    }

    // Whether the controller's next working step takes a driving decision:
    // the first after its ten waiting steps, the first after a pause of
    // fifteen steps, and the one after a step that stopped without a turn.
    bool decides_next() const {
        std::vector<const served_step*> working;
        for (auto it = history.rbegin(); it != history.rend() && it->controller == controller; ++it) {
            if (it->shape != step_shape::display) working.push_back(&*it);
        }
        if (working.empty()) return false;
        const served_step& last = *working[0];
        if (last.shape == step_shape::waiting) {
            if (last.relative == 9) return true;
            std::size_t pause = 0;
            while (pause < working.size() && working[pause]->shape == step_shape::waiting &&
                   working[pause]->relative >= 10) {
                ++pause;
            }
            return pause == 15;
        }
        const bool after_turn = working.size() > 1 && working[1]->shape == step_shape::main && is_turn(working[1]->action);
        return last.action == "MOTORS OFF" && !after_turn;
    }

    void steps_until_decision() {
        for (int i = 0; i < 60 && !decides_next(); ++i) step();
        ASSERT_TRUE(decides_next()) << "no decision came";
    }

    // A button pressed for one step at a decision point: the step that acts
    // reads `buttons_read` buttons, then the display state holds at least
    // ten steps before the working part resumes.
    // `pressed_hook` runs right after the press.
    void press_for_display(const char* button, int buttons_read, const std::function<void()>& pressed_hook = {}) {
        ASSERT_NO_FATAL_FAILURE(steps_until_decision());
        press(button);
        const served_step pressed = step();
        press(button, 0);
        if (pressed_hook) pressed_hook();
        EXPECT_EQ(pressed.shape, step_shape::display) << button;
        EXPECT_EQ(pressed.buttons_read, buttons_read) << button;
        EXPECT_EQ(pressed.action, "MOTORS OFF") << button;
        int held = 0;
        while (held < 40 && step().shape == step_shape::display) ++held;
        EXPECT_GE(held, 10) << button;
        EXPECT_LT(held, 40) << button << " was shown for good";
    }

    test_support::temp_dir dir;
    std::unique_ptr<test_support::child_process> program;
    std::unique_ptr<robot_simulator> sim;
    int connections = 0;
    int controller = 1;
    std::vector<served_step> history;
    operator_model model;
    // The expected first fields of each controller's test-series lines.
    std::map<int, std::vector<std::string>> test_series;
};

TEST_F(SimulatedRun, LearnsSavesSurvivesFailingSimulatorsLoadsAndExitsWithStatus0) {
    ASSERT_TRUE(test_support::program_port_free());
    // The child takes the environment as it is when it starts.
    ASSERT_EQ(::setenv("KELVAROM_TEST_SEED", k_seed, 1), 0);
    program = std::make_unique<test_support::child_process>(KV_PROGRAM, std::vector<std::string>{}, dir.path());
    ::unsetenv("KELVAROM_TEST_SEED");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(connect());
    const std::size_t steps = static_cast<std::size_t>(k_run_steps);

    // Learning. The decisions are forced through the four pairs of switch A
    // and direction in turn, so that rewards and penalties balance; the
    // level moves on each of the turn's first eight steps, and switch A is
    // set for the next decision in the pause.
    ASSERT_NO_FATAL_FAILURE(command(5));
    for (int d = 0; d < k_teaching_decisions; ++d) {
        ASSERT_NO_FATAL_FAILURE(steps_until_decision());
        const bool right = d % 4 < 2;
        ASSERT_NO_FATAL_FAILURE(command(right ? 9 : 7));
        const served_step decision = step();
        EXPECT_EQ(decision.action, right ? "TURN_RIGHT" : "TURN_LEFT") << "forced decision " << d;
        const bool suits = right == (decision.switch_a == 1.0f);
        for (int i = 0; i < 12; ++i) {
            if (i < 8) {
                ASSERT_NO_FATAL_FAILURE(command(suits ? 6 : 4));
            }
            step();
        }
        ASSERT_NO_FATAL_FAILURE(command((d + 1) % 4 == 0 || (d + 1) % 4 == 3 ? 1 : 0));
    }

    // Prediction: the network decides alone, switch A flipping between
    // decisions. What it chose under each setting of the switch:
    ASSERT_NO_FATAL_FAILURE(press_for_display("button_predict.click", 4));
    std::map<std::string, int> decisions[2];
    int decided[2] = {0, 0};
    while ((decided[0] < 8 || decided[1] < 8) && history.size() < steps * 80 / 100) {
        ASSERT_NO_FATAL_FAILURE(steps_until_decision());
        const served_step decision = step();
        const int a = decision.switch_a == 1.0f ? 1 : 0;
        ++decisions[a][is_turn(decision.action) ? decision.action : "straight"];
        ++decided[a];
        ASSERT_NO_FATAL_FAILURE(command(a == 1 ? 0 : 1));
    }
    // It was taught to turn right with switch A on and left with it off.
    ASSERT_GE(decided[0], 6);
    ASSERT_GE(decided[1], 6);
    std::ostringstream shares;
    for (int a = 0; a < 2; ++a) {
        shares << "switch A " << a << ":";
        for (const auto& [action, count] : decisions[a]) shares << " " << action << " " << count;
        shares << "; ";
    }
    EXPECT_GT(decisions[1]["TURN_RIGHT"], decisions[1]["TURN_LEFT"]) << shares.str();
    EXPECT_GT(decisions[0]["TURN_LEFT"], decisions[0]["TURN_RIGHT"]) << shares.str();
    std::printf("decisions in prediction mode: %s\n", shares.str().c_str());

    // The save, then, while it is shown, a simulator that closes its
    // connection instead of answering the load button's query, and one that
    // answers the first wheel's handle with the wrong reply. Each time the
    // next simulator is served by the same controller.
    ASSERT_NO_FATAL_FAILURE(steps_until_decision());
    // What the file keeps: the inputs the network was last given, the level.
    const float saved_switches[3] = {model.fed[0], model.fed[1], model.fed[2]};
    const float saved_level = model.level;
    press("button_save.click");
    const served_step saving = step();
    press("button_save.click", 0);
    EXPECT_EQ(saving.shape, step_shape::display);
    EXPECT_EQ(saving.buttons_read, 3);
    const std::string net_file = dir.file("net_o_30_6_4_insightful_operant_7.dat");
    ASSERT_TRUE(std::filesystem::exists(net_file));
    EXPECT_GT(std::filesystem::file_size(net_file), 0u);

    // The simulator's step number moved on by the failed step: the same
    // controller, counting from its first step, sees it.
    std::vector<std::uint32_t> closed = opening(1);
    closed.push_back(wire::query_object_id);
    std::int32_t before = history.back().relative;
    ASSERT_NO_FATAL_FAILURE(failing_step(reply_fault::close_instead, 3, closed));
    ASSERT_NO_FATAL_FAILURE(connect());
    const served_step after_close = step();
    EXPECT_EQ(after_close.relative, before + 2);
    EXPECT_EQ(after_close.shape, step_shape::display) << "the save is still shown";
    std::vector<std::uint32_t> answered_wrongly = opening(5);
    answered_wrongly.insert(answered_wrongly.end(), {wire::flag_off, wire::print_text, wire::get_object_handle});
    before = history.back().relative;
    ASSERT_NO_FATAL_FAILURE(failing_step(reply_fault::wrong_type, 11, answered_wrongly));
    ASSERT_NO_FATAL_FAILURE(connect());
    EXPECT_EQ(step().relative, before + 2);
    int held = 0;
    while (held < 40 && step().shape == step_shape::display) ++held;
    EXPECT_LT(held, 40) << "the save was shown for good";

    // A new conversation: the controller goes, and the next simulator's
    // controller loads the saved network (switches A and B and the level).
    ASSERT_NO_FATAL_FAILURE(steps_until_decision());
    ASSERT_TRUE(sim->end_conversation());
    ASSERT_TRUE(sim->peer().wait_for_end(60s)) << "the conversation did not end";
    controller = 2;
    model = operator_model{};
    model.loaded(saved_switches, saved_level);
    ASSERT_NO_FATAL_FAILURE(connect());
    // Switch A and the level move away from the file's...
    ASSERT_NO_FATAL_FAILURE(command(saved_switches[0] == 1.0f ? 0 : 1));
    step();
    ASSERT_NO_FATAL_FAILURE(command(6));
    step();
    // ...and the load button brings them back.
    ASSERT_NO_FATAL_FAILURE(
        press_for_display("button_load.click", 2, [&] { model.loaded(saved_switches, saved_level); }));
    while (history.size() + 1 < steps) step();
    press("button_exit.click");
    step();

    const test_support::child_result result = program->wait(60s);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    program.reset();
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
    EXPECT_TRUE(sim->peer().wait_for_end()) << "the last connection stayed open";
    EXPECT_EQ(history.size(), steps);
    std::printf("%zu steps in %.1f s\n", history.size(), std::chrono::duration<double>(elapsed).count());

    // Every working step wrote one test-series line into its controller's
    // file, with the switches and the level the commands and loads gave.
    std::vector<std::string> series_files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("testseries ")) series_files.push_back(name);
    }
    std::sort(series_files.begin(), series_files.end());
    ASSERT_EQ(series_files.size(), 2u) << "one per controller";
    std::size_t working_steps = 0;
    for (int c = 1; c <= 2; ++c) {
        const std::string& name = series_files[static_cast<std::size_t>(c - 1)];
        EXPECT_TRUE(follows(name, "testseries ##.##.## - ##-##-##.txt")) << name;
        const auto lines = content_lines(test_support::read_file(dir.file(name)), name);
        ASSERT_TRUE(lines) << name << " lacks its header or footer";
        const std::vector<std::string>& expected = test_series[c];
        EXPECT_EQ(lines->size(), expected.size()) << name;
        for (std::size_t i = 0; i < std::min(lines->size(), expected.size()); ++i) {
            const std::string& line = (*lines)[i];
            EXPECT_TRUE(is_test_series_line(line)) << name << " line " << i << ": " << line;
            EXPECT_TRUE(line.starts_with(expected[i])) << name << " line " << i << ": " << line << "\nexpected "
                                                       << expected[i];
        }
        working_steps += expected.size();
    }

    // The data log: a line per working step, and at most one more per
    // redraw of the key thread that fell into a step.
    const auto data_lines =
        content_lines(test_support::read_file(dir.file("kelvarom_controller.data")), "kelvarom_controller.data");
    ASSERT_TRUE(data_lines) << "the data log lacks its header or footer";
    for (const std::string& line : *data_lines) EXPECT_TRUE(is_data_line(line)) << line;
    std::printf("data log: %zu lines for %zu working steps\n", data_lines->size(), working_steps);
    EXPECT_GE(data_lines->size(), working_steps);
    EXPECT_LE(data_lines->size(), working_steps + static_cast<std::size_t>(elapsed / k_redraw_period) + 1);

    // The server's log: its own lines, one per connection, and the reports.
    const auto server_lines = content_lines(test_support::read_file(dir.file("server.log")), "server.log");
    ASSERT_TRUE(server_lines) << "server.log lacks its header or footer";
    int connected = 0;
    std::vector<std::string> file_lines;
    std::vector<std::string> report_lines;
    for (const std::string& line : *server_lines) {
        if (line.starts_with("network file ")) {
            file_lines.push_back(line);
            continue;
        }
        if (line == "Error detect: " || line.starts_with("\t\t==> error ")) {
            report_lines.push_back(line);
            continue;
        }
        EXPECT_TRUE(is_server_line(line)) << "server.log: " << line;
        if (line.ends_with("] is connected!")) ++connected;
    }
    EXPECT_EQ(connected, connections);
    // Each load and save of the network: the first controller's start, the
    // save, the second controller's start and the load button.
    const std::string file_line = "network file \"net_o_30_6_4_insightful_operant_7.dat\": ";
    EXPECT_EQ(file_lines, (std::vector<std::string>{file_line + "not loaded (no such file), the network starts empty",
                                                    file_line + "saved", file_line + "loaded",
                                                    file_line + "loaded"}));
    // The two failed steps were reported, nothing else.
    int reports = 0;
    for (std::size_t at = result.output.find("Error detect: "); at != std::string::npos;
         at = result.output.find("Error detect: ", at + 1)) {
        ++reports;
    }
    EXPECT_EQ(reports, 2) << result.output;
    EXPECT_EQ(report_lines, (std::vector<std::string>{"Error detect: ", "\t\t==> error code: 10054",
                                                      "\t\t==> error message: error receiving reply from client",
                                                      "Error detect: ", "\t\t==> error code: 10054",
                                                      "\t\t==> error message: wrong reply cmd_id"}));
}

}  // namespace
