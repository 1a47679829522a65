// One robot controller outside the program, as the controller's tests and
// the step benchmark run it: the two semaphores the start routine would make,
// the controller, and the socket its requests go over.
//
// What a caller must guarantee:
// - At most one rig is set up at a time: the semaphores and the logs are
//   the process's.
// - set_up and start_stepping run in the directory the controller's files
//   belong in: the controller opens its test-series log there, and the logs
//   go there.
#pragma once

#include <memory>

#include "controller/kelvarom_controller.h"
#include "server/my_socket.h"

namespace test_support {

class controller_rig {
public:
    controller_rig() = default;
    ~controller_rig() { tear_down(); }
    controller_rig(const controller_rig&) = delete;
    controller_rig& operator=(const controller_rig&) = delete;

    // The two semaphores and a controller, with no network yet.
    void set_up();
    // Ready for whole steps: "server.log" and the data log open in the
    // current directory, the controller restarted (it has its network).
    void start_stepping();
    // The controller's requests go over `near_end` (a connected socket it
    // then owns) from now on; a socket attached before is closed.
    void attach_socket(int near_end);
    // The socket forgotten and closed, with no new one.
    void detach_socket();
    // The controller, its socket, then the semaphores; nothing when the rig
    // was not set up (again), so that semaphores made elsewhere stay.
    void tear_down();

    std::unique_ptr<KelvaromController_Server> controller;
    std::unique_ptr<myTcpSocket> connection;

private:
    bool made_semaphores = false;
};

}  // namespace test_support
