// The program's controller factory, which main registers with the server as
// g_controller_factory: makes a KelvaromController_Server, stores it in
// g_controller and returns it (null, with the slot empty, when no memory was
// obtained). Called under "execSemaphore" while the slot is empty.
#pragma once

class Controller_Server;

Controller_Server* create_controller();
