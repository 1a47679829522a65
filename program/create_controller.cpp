/*
 * Allocates the controller without throwing on exhausted memory and publishes the result, null
 * included.
 */
#include "program/create_controller.h"

#include <new>

#include "controller/kelvarom_controller.h"
#include "server/process_state.h"

Controller_Server* create_controller() {
    Controller_Server* controller = new (std::nothrow) KelvaromController_Server;
    g_controller = controller;
    return controller;
}
