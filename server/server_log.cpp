#include "server/server_log.h"

#include <string>

#include "runtime/console_report.h"
#include "runtime/never_destroyed.h"
#include "runtime/static_init_order.h"

namespace {

// Closes its log at the exit, where the log's own destructor would have run:
// built, and so destroyed, right after the log, at the log's rank.
struct closed_at_exit {
    explicit closed_at_exit(myLog& log) : log(log) {}
    ~closed_at_exit() { log.close(); }
    myLog& log;
};

KV_STATIC_RANK(KV_RANK_CONTROLLER_DATA_LOG)
never_destroyed<myLog> g_data_log_object("kelvarom_controller.data", held_log);
KV_STATIC_RANK(KV_RANK_CONTROLLER_DATA_LOG) const closed_at_exit g_data_log_end(g_data_log_object.get());
KV_STATIC_RANK(KV_RANK_SERVER_LOG) never_destroyed<myLog> g_server_log_object("server.log", held_log);
KV_STATIC_RANK(KV_RANK_SERVER_LOG) const closed_at_exit g_server_log_end(g_server_log_object.get());

}  // namespace

constinit myLog& g_controller_data_log = g_data_log_object.get();
constinit myLog& g_server_log = g_server_log_object.get();

namespace {

// A window keeps a report only until the next one, standard output may be
// discarded: the log is where each report can still be read.
void log_report(const report_text& text) {
    g_server_log << text;
    if (!text.ends_line()) g_server_log << '\n';
    g_server_log << std::flush;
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
