// The two process-wide logs, static objects opened (and emptied) in the
// current directory before main runs, with their footers written at process
// exit: g_server_log on "server.log" (server events) and
// g_controller_data_log on "kelvarom_controller.data" (the controller's
// per-step network data). Threads that write several insertions as one line
// serialise them themselves.
#pragma once

#include "runtime/my_log.h"

extern myLog g_server_log;
extern myLog g_controller_data_log;
