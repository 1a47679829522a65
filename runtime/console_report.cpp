#include "runtime/console_report.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/standard_descriptors.h"
#include "platform/terminal_output.h"
#include "runtime/annotated_mutex.h"
#include "runtime/never_destroyed.h"
#include "runtime/report_text.h"

namespace {

// How long a text may wait for standard output to take it. A reader that is
// merely slow has the pipe's whole buffer as slack before this matters.
constexpr int k_output_stall_wait_ms = 250;

std::atomic<console_report_hook> g_hook{nullptr};
std::atomic<console_report_hook> g_report_log{nullptr};

// Keeps one text's pieces together and guards what the lost texts left.
annotated_mutex g_output_lock;
// Report lines dropped since a text last got through, and the failure that
// dropped the first of them.
std::uint64_t g_lost_lines KV_GUARDED_BY(g_output_lock) = 0;
int g_loss_error KV_GUARDED_BY(g_output_lock) = 0;
std::uint64_t g_lines_lost_in_all KV_GUARDED_BY(g_output_lock) = 0;
// A text was cut short: standard output stops in the middle of a line.
bool g_cut_line KV_GUARDED_BY(g_output_lock) = false;
// Reports that no window showed, for the next one. Built by its first
// report, which may come before main, and never destroyed: a log's closing
// lines that cannot be written are reported while the exit runs.
report_text& kept_reports() KV_REQUIRES(g_output_lock) {
    static never_destroyed<report_text> kept;
    return kept.get();
}

// A trailing piece without its line end is a line too.
std::uint64_t lines_in(std::string_view text) {
    if (text.empty()) return 0;
    const auto ends = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    return ends + (text.back() != '\n' ? 1 : 0);
}

std::string loss_notice(std::uint64_t lines, int error) {
    return escaped_report_text("ERROR: Standard output could not be written (" +
                               outside(std::generic_category().message(error)) + "): " +
                               own(report_lines_lost_text(lines)) + "\n");
}

// The bytes of `text` written to standard output within `wait_ms`, and the
// failure that stopped the rest (0: none; EAGAIN: no room in time). The
// descriptor is shared with whoever else holds it, so it stays blocking: a
// pipe that polls writable takes PIPE_BUF bytes at once without blocking. A
// terminal polls writable with any room at all and then holds a larger
// write until it has taken it (or for good, once its output is stopped): it
// is written through a non-blocking description of its own.
std::size_t write_within(const std::string& text, int wait_ms, int& error) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    // Opened for the text and closed after it: a description kept open
    // would keep the terminal too.
    const int terminal = platform::open_terminal_twin(STDOUT_FILENO);
    const int descriptor = terminal >= 0 ? terminal : STDOUT_FILENO;
    std::size_t done = 0;
    while (done < text.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        pollfd output{descriptor, POLLOUT, 0};
        const int ready = ::poll(&output, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            error = ready < 0 ? errno : EAGAIN;
            break;
        }
        // A closed reader or descriptor polls "ready" too: the write names it.
        const std::size_t piece = std::min<std::size_t>(text.size() - done, PIPE_BUF);
        const ssize_t written = ::write(descriptor, text.data() + done, piece);
        if (written < 0 && errno == EINTR) continue;
        // Room for less than the piece: the rest waits for the next poll.
        if (written < 0 && errno == EAGAIN) continue;
        if (written <= 0) {
            error = written < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    if (terminal >= 0) ::close(terminal);
    return done;
}

}  // namespace

std::string report_lines_lost_text(std::uint64_t lines) {
    return std::to_string(lines) + (lines == 1 ? " report line was lost." : " report lines were lost.");
}

void set_console_report_hook(console_report_hook hook) noexcept { g_hook = hook; }

void set_report_log(console_report_hook log) noexcept { g_report_log = log; }

void console_report(const report_text& text, report_logging logging) {
    // Logged first: a window that cannot show all of it says where the rest is.
    if (const console_report_hook log = g_report_log.load(); log != nullptr && logging == report_logging::by_console) {
        log(text);
    }
    if (const console_report_hook hook = g_hook.load(); hook != nullptr) {
        hook(text);
        return;
    }
    report_without_window(text);
}

void console_progress(const report_text& text) {
    if (const console_report_hook hook = g_hook.load(); hook != nullptr) {
        hook(text);
        return;
    }
    write_standard_output(escaped_report_text(text));
}

void report_without_window(const report_text& text) {
    try {
        annotated_lock lock(g_output_lock);
        report_text& kept = kept_reports();
        const std::size_t room = k_kept_report_bytes - std::min(kept.size(), k_kept_report_bytes);
        kept += text.substr(0, room);
    } catch (const std::bad_alloc&) {
        // Short of memory: standard output still has it, and the log.
    }
    write_standard_output(escaped_report_text(text));
}

report_text take_reports_for_window() {
    annotated_lock lock(g_output_lock);
    return std::exchange(kept_reports(), {});
}

void write_standard_output(const std::string& text) {
    // Dropped as /dev/null would take it: what holds the descriptor may be
    // no file at all, and nothing is lost that anyone could have read.
    if (platform::closed_at_start(STDOUT_FILENO)) return;
    annotated_lock lock(g_output_lock);
    std::string output;
    if (g_cut_line) output += '\n';
    if (g_lost_lines > 0) output += loss_notice(g_lost_lines, g_loss_error);
    const std::size_t told = output.size();
    output += text;
    // Once output is being lost, a stalled reader costs no further waits.
    int error = 0;
    const std::size_t done = write_within(output, g_lost_lines > 0 ? 0 : k_output_stall_wait_ms, error);
    if (done > 0) g_cut_line = output[done - 1] != '\n';
    if (done >= told) g_lost_lines = 0;
    if (error == 0) return;
    if (g_lost_lines == 0) g_loss_error = error;
    const std::uint64_t lost = lines_in(std::string_view(output).substr(std::max(done, told)));
    g_lost_lines += lost;
    g_lines_lost_in_all += lost;
}

std::uint64_t standard_output_lines_lost() {
    annotated_lock lock(g_output_lock);
    return g_lines_lost_in_all;
}
