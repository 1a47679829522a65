/*
 * Builds and dismantles a controller with its process-wide semaphores and lends it a socket as a
 * raw pointer, while the rig keeps ownership of both. set_up must come first, since the stepping
 * and attaching calls dereference the controller.
 */
#include "tests/support/controller_rig.h"

#include "runtime/my_semaphore.h"
#include "server/process_state.h"
#include "server/server_log.h"
#include "server/winsock.h"

namespace test_support {

void controller_rig::set_up() {
    net_exist_semaphore = new mySemaphore("net_exist_semaphore");
    step_completion_semaphore = new mySemaphore("step_completion_semaphore");
    made_semaphores = true;
    controller = std::make_unique<KelvaromController_Server>();
}

void controller_rig::start_stepping() {
    g_server_log.open("server.log");
    g_controller_data_log.open("kelvarom_controller.data");
    controller->restart();
}

void controller_rig::attach_socket(int near_end) {
    detach_socket();
    initialize_winsock();
    connection = std::make_unique<myTcpSocket>(near_end);
    controller->socket = connection.get();
}

void controller_rig::detach_socket() {
    // The borrowed pointer is cleared before its socket is destroyed, so the controller does not
    // keep a dangling one.
    if (controller) controller->socket = nullptr;
    connection.reset();
}

void controller_rig::tear_down() {
    if (!made_semaphores) return;
    made_semaphores = false;
    controller.reset();
    connection.reset();
    delete net_exist_semaphore;
    net_exist_semaphore = nullptr;
    delete step_completion_semaphore;
    step_completion_semaphore = nullptr;
}

}  // namespace test_support
