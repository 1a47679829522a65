// A controller for the server's tests: it records what the server asks of
// it, and a script makes its steps send a request on their socket, ask the
// simulator for a value, press the exit button, wait until released, or
// throw.
// The factory stores each new double in g_controller, as the program's does.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/my_exception.h"
#include "server/controller_server.h"

namespace server_test {

struct controller_script {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;  // "make 1", "restart 1", "step 1", "command 1 7", "delete 1"
    int made = 0;
    std::optional<myException> step_throws;  // every step throws this while set
    bool step_sends_request = false;         // a print request (22) naming the step's controller
    bool step_asks = false;                  // a data request (16) whose reply (any frame) it reads, as the
                                             // robot controller's steps do: connection_ended once a send
                                             // has ended the connection, 10054 when no reply comes
    bool step_presses_exit = false;          // a step raises the shutdown flag, as the exit button does
    bool step_runs_out_of_memory = false;    // a step throws std::bad_alloc
    bool steps_held = false;                 // a step waits, after its record, until this is cleared
    int make_pause_ms = 0;                   // the factory takes this long
};

controller_script& script();
std::vector<std::string> events();
// Lets the steps that wait go on.
void release_steps();
Controller_Server* make_controller_double();

class controller_double : public Controller_Server {
public:
    explicit controller_double(int id) : id(id) {}
    ~controller_double() override;
    void restart() override;
    void step() override;
    void setOperatorCommand(std::uint32_t command) override;

    const int id;
};

}  // namespace server_test
