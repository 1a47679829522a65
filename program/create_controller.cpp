// The controller factory of the program.
#include <new>

#include "server/controller_server.h"
#include "server/process_state.h"
#include "server/startup.h"

Controller_Server* create_controller() {
    Controller_Server* controller = new (std::nothrow) Controller_Server;
    g_controller = controller;
    return controller;
}
