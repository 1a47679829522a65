/*
 * Turns accept results into few log lines. failed() opens a run when the error code changes,
 * counts into it and, for emfile alone, turns to the spare descriptor; accepted() reserves the
 * spare and closes the run. run_code is empty between runs, and both counters belong to the run it
 * names.
 */
#include "server/accept_failures.h"

#include <algorithm>

#include "server/server_log.h"

namespace {

// The report's message on one log line: its own line ends become blanks.
report_text one_line(const report_text& message) {
    report_text line;
    for (std::size_t begin = 0; begin < message.size();) {
        // With no line end left, find_line_end gives npos, which the minimum turns into the
        // message's size.
        const std::size_t end = std::min(message.find_line_end(begin), message.size());
        line += message.substr(begin, end - begin);
        // Adds no blank at the start or after another: "a\n\nb" becomes "a b".
        if (end < message.size() && !line.empty() && line.text().back() != ' ') line += " ";
        begin = end + 1;
    }
    return line;
}

std::string plural(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

accept_failures::accept_failures(mySemaphore& cout_lock, platform::socket_handle listening)
    : cout_lock(cout_lock), listening(listening) {}

bool accept_failures::failed(const myException& failure, bool clients_connected) {
    // An empty run_code differs from every code, so the first failure after a working accept opens
    // a run too.
    if (run_code != failure.code) {
        // The old run is closed before the counters are reset, because end_run reads them.
        if (run_code) end_run("failed " + plural(run_failures, "time", "times") + " with error code " +
                              std::to_string(*run_code) + "; it now fails with another");
        run_code = failure.code;
        run_failures = 0;
        run_refused = 0;
        failure.report(report_logging::by_caller);
        log_line("==> accept fails with error code " + own(std::to_string(failure.code)) + ": " +
                 one_line(failure.message) + " Until accepting works again, the same failure is counted, not reported");
    }
    ++run_failures;
    // False leaves the pause before the next accept to the caller; without a held spare nothing
    // can be done for the waiting connection.
    if (failure.code != static_cast<std::int32_t>(platform::wsa::emfile) || !spare.held()) return false;
    if (!clients_connected) {
        spare.release();
        log_line("==> The spare descriptor is given up for a waiting connection: no client is connected whose end "
                 "would free one");
        return true;
    }
    sockaddr_in peer{};
    if (!spare.refuse_connection(listening, &peer)) return false;
    ++run_refused;
    log_line("==> A client from [" + own(platform::dotted_from_address(peer.sin_addr.s_addr)) +
             "] is refused: no descriptor is left for its connection");
    return true;
}

void accept_failures::accepted() {
    // Descriptors were to be had a moment ago.
    spare.reserve();
    // With no run open there is nothing to log, but the spare has been reserved above all the
    // same.
    if (!run_code) return;
    end_run("works again after " + plural(run_failures, "failure", "failures") + " with error code " +
            std::to_string(*run_code));
    run_code.reset();
}

void accept_failures::end_run(const std::string& how) {
    std::string line = "==> accept " + how;
    if (run_refused > 0) {
        line += "; " + plural(run_refused, "waiting connection was", "waiting connections were") + " refused";
    }
    log_line(own(line));
}

void accept_failures::log_line(const report_text& text) {
    mySemaphoreGuard console(cout_lock);
    g_server_log << text << std::endl;
}
