// The controller's requests to the simulator: their bytes on the wire, what
// they read from the replies, and the replies that end the conversation.
#include <bit>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/my_exception.h"
#include "server/message.h"
#include "tests/controller/controller_test_env.h"

namespace {

using controller_test::ControllerTest;
using test_support::bytes;
using test_support::concat;
using test_support::frame_bytes;
using test_support::le32;
using test_support::reply_fault;
using test_support::robot_simulator;

// Requests that take a path send this prefix and the object's name together. The simulator
// object's own functions, such as id_of and set_button, take the bare name, so the prefix belongs
// only in what goes through the controller.
const std::string k_scene = robot_simulator::scene;
const std::string k_learn_button = "button_learn.click";
const std::string k_wheel1 = "wheel1.motorVelocity";

// The closing NUL is part of the payload: the 14 characters of "--> step nr: 3" make 15 bytes, and
// an empty text still makes one.
bytes text_payload(const std::string& text) {
    bytes payload(text.begin(), text.end());
    payload.push_back(0);
    return payload;
}

// Shifting the bit pattern puts the low byte first whatever the host's own byte order. 1.0, whose
// pattern is 0x3FF0000000000000, gives six zero bytes, then 0xF0 and 0x3F.
bytes le_double(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    bytes out;
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    return out;
}

// What one data request read, or the failure it threw.
struct outcome {
    bool threw = false;
    // Holds a real failure only when threw is true; otherwise it is just default-constructed.
    myException failure;
    bool connection_ended = false;  // the failure is the silent end of a step
};

using request = std::function<void(KelvaromController_Server&)>;

// Object data, read and freed.
void read_data(KelvaromController_Server& controller, std::uint32_t id) {
    // The returned bytes are dropped here: the callers look only at what was sent or at the
    // failure thrown.
    controller.sim_read_data(id);
}

// Turns a thrown failure into a value, so that one loop can check many requests and name the one
// that went wrong. An exception of any other type passes through to the test.
outcome run(KelvaromController_Server& controller, const request& send) {
    try {
        send(controller);
    } catch (const connection_ended& e) {
        // The handler for connection_ended stands first because handlers are tried in order. After
        // one that also accepts it as a myException, the third field would stay false.
        return {true, e, true};
    } catch (const myException& e) {
        return {true, e};
    }
    return {};
}

// SetUp connects a simulator before each test, after the base class has prepared its part. A test
// that breaks the connection calls connect_simulator() again to go on with a new one.
class SimulatorRequests : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        connect_simulator();
    }

    // The bytes the simulator has received since `from`, once `frames`
    // frames have arrived in all.
    bytes wire_since(std::size_t from, std::size_t frames) {
        // Texts, flags and values get no reply, so the call that sends them can return before the
        // simulator has the bytes. Without this wait the copy below could come up short. `from`
        // has to be an earlier size of the same raw bytes, or the range would begin past its end.
        EXPECT_TRUE(sim->peer().wait_for_frames(frames));
        const bytes all = sim->peer().raw();
        return bytes(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
    }
};

TEST_F(SimulatorRequests, EachRequestIsOneFrameOfItsTypeAndPayload) {
    // The id and the handle come from the simulator object and not through the controller, so no
    // frame precedes the first case and the count below can begin at 0.
    const std::uint32_t learn_id = sim->id_of(k_learn_button);
    const std::uint32_t wheel_handle = sim->handle_of(k_wheel1);
    std::uint8_t byte = 0;
    struct Case {
        const char* name;
        request send;
        bytes wire;
    };
    // Each case pairs a call with the complete frame it must produce, given as the type number and
    // the payload. The two flag requests differ in type as well as in payload, and the value
    // request carries 12 bytes: 8 for the double and 4 for the handle.
    const Case cases[] = {
        {"step number", [](auto& c) { c.sim_get_step(); }, frame_bytes(16)},
        {"text", [](auto& c) { c.sim_print_text("--> step nr: 3"); }, frame_bytes(22, text_payload("--> step nr: 3"))},
        {"empty text: the NUL alone", [](auto& c) { c.sim_print_text(""); }, frame_bytes(22, {0})},
        {"flag on", [](auto& c) { c.sim_set_flag_on(); }, frame_bytes(21, {1})},
        {"flag off", [](auto& c) { c.sim_set_flag_off(); }, frame_bytes(20, {0})},
        {"object id", [](auto& c) { c.sim_query_path(k_scene + k_learn_button); },
         frame_bytes(3, text_payload(k_scene + k_learn_button))},
        {"object byte", [&](auto& c) { c.sim_read_value(learn_id, &byte); }, frame_bytes(4, le32(learn_id))},
        {"object data", [&](auto& c) { read_data(c, learn_id); }, frame_bytes(8, le32(learn_id))},
        {"handle", [](auto& c) { c.sim_get_handle(k_scene + k_wheel1); },
         frame_bytes(17, text_payload(k_scene + k_wheel1))},
        {"value: the double, then the handle",
         [&](auto& c) { c.sim_set_value(wheel_handle, 114.99999761581421); },
         frame_bytes(18, concat({le_double(114.99999761581421), le32(wheel_handle)}))},
    };
    std::size_t frames = 0;
    for (const Case& c : cases) {
        // Measured before the send, so that the comparison covers this case's bytes alone. The
        // frame count, in contrast, runs on over all the cases, because wire_since waits for a
        // total.
        const std::size_t before = sim->peer().raw().size();
        c.send(*controller);
        EXPECT_EQ(wire_since(before, ++frames), c.wire) << c.name;
    }
}

TEST_F(SimulatorRequests, DataRequestsReadTheFirstBytesOfTheReply) {
    // A negative number shows that the reply is read as a signed value.
    sim->set_step_number(-7);
    EXPECT_EQ(controller->sim_get_step(), -7);
    sim->set_step_number(123456);
    EXPECT_EQ(controller->sim_get_step(), 123456);

    EXPECT_EQ(controller->sim_query_path(k_scene + k_learn_button), sim->id_of(k_learn_button));
    EXPECT_EQ(controller->sim_get_handle(k_scene + k_wheel1), sim->handle_of(k_wheel1));
    // A path the simulator does not know is no failure: its answer is handed back like any other
    // id.
    EXPECT_EQ(controller->sim_query_path("elsewhere.robot2.button"), robot_simulator::unknown_object);

    // The first byte as it is: a 2 is handed over as 2, which counts as
    // pressed like any byte that is not 0; the bytes after it are ignored.
    const std::uint32_t learn_id = sim->id_of(k_learn_button);
    // The preset 0xAA differs from both values expected below, so a read that stored nothing would
    // show.
    std::uint8_t byte = 0xAA;
    sim->set_object_data(k_learn_button, {2, 0, 0, 0});
    controller->sim_read_value(learn_id, &byte);
    EXPECT_EQ(byte, 2);
    sim->set_button(k_learn_button, 0);
    controller->sim_read_value(learn_id, &byte);
    EXPECT_EQ(byte, 0);
}

TEST_F(SimulatorRequests, ObjectDataIsHandedOverWholeWithItsLength) {
    // 225 bytes, far more than the single value the other data requests take from a reply.
    const bytes image(5 * 15 * 3, 0x81);
    sim->set_object_data(robot_simulator::camera, image);
    const std::uint32_t camera_id = sim->id_of(robot_simulator::camera);
    EXPECT_EQ(controller->sim_read_data(camera_id), image);

    // An empty payload is a valid answer here and comes back as an empty result, without a
    // failure.
    sim->set_object_data(robot_simulator::camera, {});
    EXPECT_TRUE(controller->sim_read_data(camera_id).empty());
}

TEST_F(SimulatorRequests, FlagRequestsReturnThePreviousFlag) {
    // Each call returns the flag as it stood before: from 0, on gives 0, on again 1, off 1 and off
    // again 0.
    EXPECT_EQ(controller->sim_set_flag_on(), 0);
    EXPECT_EQ(controller->sim_flag, 1);
    EXPECT_EQ(controller->sim_set_flag_on(), 1);
    EXPECT_EQ(controller->sim_set_flag_off(), 1);
    EXPECT_EQ(controller->sim_flag, 0);
    EXPECT_EQ(controller->sim_set_flag_off(), 0);
    // The flag is sent even when it does not change, so four calls make four frames. They have no
    // reply to wait for, hence the wait before the simulator's list is read.
    ASSERT_TRUE(sim->wait_for_frames(4));
    EXPECT_EQ(sim->flags(), (std::vector<std::uint8_t>{1, 1, 0, 0}));
}

TEST_F(SimulatorRequests, AnAcknowledgementBeforeAReplyIsSkipped) {
    // The requests below share one connection, so an acknowledgement left unread by one of them
    // would meet the next.
    sim->set_reply_fault(reply_fault::ack_first);
    sim->set_step_number(42);
    sim->set_button(k_learn_button, 1);
    std::uint8_t byte = 0;
    EXPECT_EQ(controller->sim_get_step(), 42);
    EXPECT_EQ(controller->sim_query_path(k_scene + k_learn_button), sim->id_of(k_learn_button));
    controller->sim_read_value(sim->id_of(k_learn_button), &byte);
    EXPECT_EQ(byte, 1);
    EXPECT_EQ(controller->sim_get_handle(k_scene + k_wheel1), sim->handle_of(k_wheel1));
    // The acknowledgements were not left behind for a later read.
    EXPECT_EQ(controller->sim_get_step(), 42);
}

TEST_F(SimulatorRequests, AnyOtherReplyEndsTheConversationAsAReset) {
    const std::uint32_t learn_id = sim->id_of(k_learn_button);
    std::uint8_t byte = 0;
    struct Request {
        const char* name;
        request send;
        bool reads_bytes;  // object data takes a payload of any length
    };
    const Request requests[] = {
        {"step number", [](auto& c) { c.sim_get_step(); }, true},
        {"object id", [](auto& c) { c.sim_query_path(k_scene + k_learn_button); }, true},
        {"object byte", [&](auto& c) { c.sim_read_value(learn_id, &byte); }, true},
        {"handle", [](auto& c) { c.sim_get_handle(k_scene + k_wheel1); }, true},
        {"object data", [&](auto& c) { read_data(c, learn_id); }, false},
    };
    struct Fault {
        const char* name;
        reply_fault fault;
        std::uint32_t type;
        const char* message;
    };
    // The type counts only for wrong_type. A reply that is too short fails with the same text as a
    // wrong type, while a closed connection has its own text; the code is 10054 in all five.
    const Fault faults[] = {
        {"a completion (25) in its place", reply_fault::wrong_type, 25, "wrong reply cmd_id"},
        {"type 0", reply_fault::wrong_type, 0, "wrong reply cmd_id"},
        {"a command (5)", reply_fault::wrong_type, 5, "wrong reply cmd_id"},
        {"a reply too short for its value", reply_fault::short_payload, 0, "wrong reply cmd_id"},
        {"the simulator closes instead", reply_fault::close_instead, 0, "error receiving reply from client"},
    };
    for (const Request& r : requests) {
        for (const Fault& f : faults) {
            // Object data has no least length, so a short reply to it is no fault. That leaves 24
            // of the 25 pairs.
            if (f.fault == reply_fault::short_payload && !r.reads_bytes) continue;
            // The failure ends the conversation, so each pair needs a new connection, with the
            // data and the fault set again on its simulator.
            connect_simulator();
            sim->set_object_data(k_learn_button, {1});
            sim->set_reply_fault(f.fault, f.type);
            const outcome got = run(*controller, r.send);
            EXPECT_TRUE(got.threw) << r.name << ", " << f.name;
            EXPECT_EQ(got.failure.code, 10054) << r.name << ", " << f.name;
            EXPECT_EQ(got.failure.message.text(), f.message) << r.name << ", " << f.name;
        }
    }
}

TEST_F(SimulatorRequests, ASimulatorThatHasGoneEndsTheNextDataRequestAsAReset) {
    // Both are fetched before the loop because sim holds no simulator to ask once it has been
    // reset.
    const std::uint32_t learn_id = sim->id_of(k_learn_button);
    const std::uint32_t wheel_handle = sim->handle_of(k_wheel1);
    std::uint8_t byte = 0;
    struct Request {
        const char* name;
        request send;
    };
    const Request requests[] = {
        {"step number", [](auto& c) { c.sim_get_step(); }},
        {"object id", [](auto& c) { c.sim_query_path(k_scene + k_learn_button); }},
        {"object byte", [&](auto& c) { c.sim_read_value(learn_id, &byte); }},
        {"handle", [](auto& c) { c.sim_get_handle(k_scene + k_wheel1); }},
        {"object data", [&](auto& c) { read_data(c, learn_id); }},
    };
    for (const Request& r : requests) {
        connect_simulator();
        sim.reset();  // the simulator closes its end of the connection
        // What needs no reply is lost with the connection, without a failure
        // or a signal: the first send that finds the simulator gone ends the
        // connection, and the data request is then the one that ends the
        // step, as a lost connection that nothing more reports.
        EXPECT_FALSE(run(*controller, [&](auto& c) {
                         c.sim_print_text("--> step nr: 3");
                         c.sim_set_flag_off();
                         c.sim_set_flag_on();
                         c.sim_set_value(wheel_handle, 1.0);
                     }).threw)
            << r.name;
        // Only this request waits for an answer, so it is the one that must report the loss, and
        // as connection_ended rather than as an ordinary failure.
        const outcome got = run(*controller, r.send);
        EXPECT_TRUE(got.threw) << r.name;
        EXPECT_EQ(got.failure.code, 10054) << r.name;
        EXPECT_TRUE(got.connection_ended) << r.name << ": " << got.failure.message.text();
    }
}

}  // namespace
