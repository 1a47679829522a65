#include "server/server_log.h"

#include <string>

#include "runtime/console_report.h"
#include "runtime/static_init_order.h"

KV_STATIC_RANK(KV_RANK_CONTROLLER_DATA_LOG) myLog g_controller_data_log("kelvarom_controller.data", held_log);
KV_STATIC_RANK(KV_RANK_SERVER_LOG) myLog g_server_log("server.log", held_log);

namespace {

// A window keeps a report only until the next one, standard output may be
// discarded: the log is where each report can still be read.
void log_report(const std::string& text) {
    g_server_log << (text.empty() || text.back() != '\n' ? text + '\n' : text) << std::flush;
}

struct report_log_registration {
    report_log_registration() { set_report_log(log_report); }
    ~report_log_registration() { set_report_log(nullptr); }
};
KV_STATIC_RANK(KV_RANK_REPORT_LOG) const report_log_registration g_report_log_registration;

}  // namespace

void open_held_logs() {
    g_controller_data_log.openHeld();
    g_server_log.openHeld();
}
