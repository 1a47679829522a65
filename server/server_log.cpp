#include "server/server_log.h"

#include "runtime/static_init_order.h"

KV_STATIC_RANK(KV_RANK_CONTROLLER_DATA_LOG) myLog g_controller_data_log("kelvarom_controller.data");
KV_STATIC_RANK(KV_RANK_SERVER_LOG) myLog g_server_log("server.log");
