#include "server/server_log.h"

#include "runtime/static_init_order.h"

KV_STATIC_RANK(KV_RANK_CONTROLLER_DATA_LOG) myLog g_controller_data_log("kelvarom_controller.data", held_log);
KV_STATIC_RANK(KV_RANK_SERVER_LOG) myLog g_server_log("server.log", held_log);

void open_held_logs() {
    g_controller_data_log.openHeld();
    g_server_log.openHeld();
}
