/*
 * Records each call on a controller as a line of text and lets a shared script decide what a step
 * does. The one script lives in script() and its mutex guards the event list and the settings read
 * here. A step copies its settings under that lock, waits there if steps are held, then acts on
 * the copies with the lock released. Its actions run in a fixed order: send, ask, throw.
 */
#include "tests/server/controller_double.h"

#include <chrono>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <thread>

#include "server/message.h"
#include "server/process_state.h"

namespace server_test {
namespace {

void record(const std::string& event) {
    // The mutex is not recursive, so a caller must not hold it when calling this.
    std::lock_guard lock(script().mutex);
    script().events.push_back(event);
}

}  // namespace

controller_script& script() {
    static controller_script s;
    return s;
}

std::vector<std::string> events() {
    std::lock_guard lock(script().mutex);
    return script().events;
}

void release_steps() {
    {
        std::lock_guard lock(script().mutex);
        script().steps_held = false;
    }
    script().changed.notify_all();
}

Controller_Server* make_controller_double() {
    int id = 0;
    int pause_ms = 0;
    {
        std::lock_guard lock(script().mutex);
        id = ++script().made;
        pause_ms = script().make_pause_ms;
    }
    // The pause runs without the lock, so a test can read events or change the script while a
    // controller is being made.
    std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    record("make " + std::to_string(id));
    auto* controller = new controller_double(id);
    g_controller = controller;
    return controller;
}

controller_double::~controller_double() { record("delete " + std::to_string(id)); }

void controller_double::restart() { record("restart " + std::to_string(id)); }

void controller_double::step() {
    std::optional<myException> failure;
    bool send = false;
    bool asks = false;
    bool out_of_memory = false;
    {
        // Read with the record, so a test that sees the step knows what it did.
        std::unique_lock lock(script().mutex);
        script().events.push_back("step " + std::to_string(id));
        failure = script().step_throws;
        send = script().step_sends_request;
        asks = script().step_asks;
        out_of_memory = script().step_runs_out_of_memory;
        if (script().step_presses_exit) g_shutdown_requested = 1;
        // The wait gives up the mutex, so events() can show the step while it is held. Settings
        // changed during the wait do not affect this step.
        script().changed.wait(lock, [] { return !script().steps_held; });
    }
    if (send) {
        const std::string text = "step of " + std::to_string(id);
        // The size includes the terminating zero: "step of 1" goes out as 10 bytes.
        send_message(22, std::span(reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size() + 1), *socket);
    }
    if (asks) {
        send_message(16, {}, *socket);
        // A send that finds the peer gone returns instead of throwing, so the step has to ask
        // before it waits for a reply.
        if (connection_has_ended(*socket)) throw connection_ended();
        Message reply;
        if (receive_message(*socket, reply) == RECEIVE_PEER_CLOSED) {
            throw myException(10054, "error receiving reply from client");
        }
    }
    if (failure) throw *failure;
    if (out_of_memory) throw std::bad_alloc();
}

void controller_double::setOperatorCommand(std::uint32_t command) {
    record("command " + std::to_string(id) + " " + std::to_string(command));
}

}  // namespace server_test
