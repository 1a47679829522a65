#include "server/server_log.h"

myLog g_server_log("server.log");
