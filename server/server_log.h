// g_server_log: the process-wide log "server.log" of server events.
//
// A static object: it opens (and empties) "server.log" in the current
// directory before main runs and writes its footer at process exit. Threads
// that write several insertions as one line serialise them themselves.
#pragma once

#include "runtime/my_log.h"

extern myLog g_server_log;
