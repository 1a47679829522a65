// The two process-wide logs, static objects for the current directory:
// g_server_log on "server.log" (server events) and g_controller_data_log on
// "kelvarom_controller.data" (the controller's per-step network data). Both
// are held from static initialisation on: their lines wait in memory, and
// their files are opened (and emptied) only by open_held_logs, once the
// server holds its port. A process that ends before that (a second start in
// the folder of a running one, a failed start) touches neither file. Their
// footers are written at process exit, where static objects of their rank
// are destroyed; the logs themselves are never destroyed, so that a thread
// still running, or a report of their own failed footer, finds them closed,
// not gone. Threads that write several insertions as one line serialise
// them themselves.
//
// g_server_log is also the runtime's report log (console_report.h) from
// static initialisation until it goes: every report of the process is in it
// once, whatever showed it; one made while it is held reaches the file when
// it opens.
#pragma once

#include "runtime/my_log.h"

extern myLog& g_server_log;
extern myLog& g_controller_data_log;

// Opens whichever of the two logs is still held, with what it holds. The
// accept thread calls it once it listens; tests that read a log without a
// listening server call it (or open the log themselves).
void open_held_logs();
