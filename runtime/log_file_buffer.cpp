/*
 * Buffers text per thread and moves it to a descriptor or, while a file is held, to memory. xsputn
 * and put_outside add to the calling thread's entry in `pending`; a newline, a flush or the close
 * escapes that entry and passes it to write_pending_locked, which picks the destination and tracks
 * losses. One mutex guards this state, and a loss notice is filled in under it but reported after
 * its release. The order of calls is open, or hold and then open_held, then writes, then close;
 * seal and admit_closer may come before the close.
 */
#include "runtime/log_file_buffer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>

#include "runtime/console_report.h"
#include "runtime/report_text.h"

namespace {

// How long a line may wait for a log that cannot take it at once: a FIFO
// whose reader is slow or has stopped. A regular file never waits.
constexpr int k_log_stall_wait_ms = 250;

// Never waits to open, and lets writes give up: a FIFO without a reader is a
// log that cannot be opened. The descriptor is the log's alone.
constexpr int k_open_flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK;

void report(const report_text& notice) {
    if (!notice.empty()) console_report(notice);
}

}  // namespace

log_file_buffer::~log_file_buffer() { close(); }

bool log_file_buffer::open(const std::string& name, bool append) {
    // Called before the lock is taken: close locks the same mutex, which is not recursive.
    close();
    annotated_lock lock(mutex);
    fd = ::open(name.c_str(), k_open_flags | (append ? O_APPEND : O_TRUNC), 0666);
    last_open_error = fd < 0 ? errno : 0;
    path = name;
    cut_line = false;
    losing = false;
    sealed = false;
    return fd >= 0;
}

void log_file_buffer::hold(const std::string& name) {
    close();
    annotated_lock lock(mutex);
    held = true;
    held_lines.clear();
    path = name;
    cut_line = false;
    losing = false;
    sealed = false;
}

bool log_file_buffer::open_held() {
    report_text notice;
    bool opened = false;
    {
        annotated_lock lock(mutex);
        if (!held) return false;
        // Cleared before the write below, since write_pending_locked would otherwise put the lines
        // straight back into `held_lines`. The lock is kept throughout, so a line from another
        // thread lands behind the kept ones.
        held = false;
        std::string lines = std::move(held_lines);
        held_lines.clear();
        fd = ::open(path.c_str(), k_open_flags | O_TRUNC, 0666);
        last_open_error = fd < 0 ? errno : 0;
        opened = fd >= 0;
        if (opened) write_pending_locked(lines, notice);
    }
    // Outside the lock, because the console passes the notice to the report log, which may take
    // this very mutex.
    report(notice);
    return opened;
}

void log_file_buffer::seal() {
    annotated_lock lock(mutex);
    sealed = true;
    // A default id matches no running thread, so nobody may write until admit_closer is called.
    // Calling admit_closer before seal has no effect for the same reason.
    closer = std::thread::id();
    pending.clear();
}

void log_file_buffer::admit_closer() {
    annotated_lock lock(mutex);
    closer = std::this_thread::get_id();
}

bool log_file_buffer::takes_lines_locked() const {
    return (fd >= 0 || held) && (!sealed || std::this_thread::get_id() == closer);
}

int log_file_buffer::open_error() const {
    annotated_lock lock(mutex);
    return last_open_error;
}

bool log_file_buffer::close() {
    report_text notice;
    bool ok = true;
    {
        annotated_lock lock(mutex);
        if (held) {
            held = false;
            held_lines.clear();
            pending.clear();
            return true;
        }
        if (fd < 0) return false;
        for (auto& [thread, line] : pending) {
            if (sealed && thread != closer) continue;  // a line begun after the seal
            std::string shown = escaped_report_text(line);
            // The write stands before `&& ok`: after one lost line the remaining threads' lines
            // are still tried.
            ok = write_pending_locked(shown, notice) && ok;
        }
        pending.clear();
        ok = ::close(fd) == 0 && ok;
        fd = -1;
    }
    report(notice);
    return ok;
}

log_file_buffer::int_type log_file_buffer::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
}

std::streamsize log_file_buffer::xsputn(const char* s, std::streamsize n) {
    report_text notice;
    {
        annotated_lock lock(mutex);
        // With nothing open the stream sees a short write and fails; a sealed file swallows the
        // text and reports success.
        if (!takes_lines_locked()) return fd < 0 && !held ? 0 : n;
        report_text& line = pending[std::this_thread::get_id()];
        // For "ab\ncd" the first pass writes "ab" with its line end, and the second finds no
        // newline and leaves "cd" pending for this thread's next call.
        for (std::string_view rest(s, static_cast<std::size_t>(n)); !rest.empty();) {
            const std::size_t end = rest.find('\n');
            line += own(std::string(rest.substr(0, end)));
            if (end == std::string_view::npos) break;
            std::string shown = escaped_report_text(line) + "\r\n";
            line = report_text();
            write_pending_locked(shown, notice);
            rest.remove_prefix(end + 1);
        }
    }
    report(notice);
    return n;
}

void log_file_buffer::put_outside(std::string_view text) {
    annotated_lock lock(mutex);
    if (!takes_lines_locked()) return;
    pending[std::this_thread::get_id()] += outside(text);
}

// Sends the unfinished line without adding a line end, so whatever is written next continues on
// it. Returns 0 even when the line was lost.
int log_file_buffer::sync() {
    report_text notice;
    {
        annotated_lock lock(mutex);
        if (!takes_lines_locked()) return 0;
        auto it = pending.find(std::this_thread::get_id());
        if (it == pending.end()) return 0;
        std::string shown = escaped_report_text(it->second);
        write_pending_locked(shown, notice);
        pending.erase(it);
    }
    report(notice);
    return 0;
}

bool log_file_buffer::write_pending_locked(std::string& line, report_text& notice) {
    if (line.empty()) return true;
    if (held) {
        held_lines += line;
        line.clear();
        return true;
    }
    // The part of a lost line that reached the file is ended first.
    if (cut_line) line.insert(0, "\r\n");
    int error = 0;
    // Once lines are being lost, a stalled reader costs no further waits.
    const std::size_t written = write_within(line, losing ? 0 : k_log_stall_wait_ms, error);
    const bool ok = error == 0;
    // After a successful take-back the file is as it was before this write, so `cut_line` keeps
    // its earlier value.
    if (!ok && written > 0 && !take_back_locked(written)) cut_line = true;
    if (ok) {
        cut_line = false;
        losing = false;
    } else if (!losing) {
        losing = true;
        notice = "ERROR: Log file " + own(path) + " could not be written (" +
                 outside(std::generic_category().message(error)) +
                 "): its lines are lost until it can be written again.\n";
    }
    line.clear();
    return ok;
}

bool log_file_buffer::take_back_locked(std::size_t written) {
    struct stat file{};
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return false;
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    // Another writer has appended behind the cut part: it stays.
    if (end < 0 || end != file.st_size || static_cast<std::uintmax_t>(end) < written) return false;
    const off_t start = end - static_cast<off_t>(written);
    // If 30 bytes of a line reached a file of 1000, it is cut from 1030 back to 1000. The position
    // must move back too, or the next write without O_APPEND would leave a gap of zero bytes.
    return ::ftruncate(fd, start) == 0 && ::lseek(fd, start, SEEK_SET) == start;
}

std::size_t log_file_buffer::write_within(const std::string& text, int wait_ms, int& error) {
    // One deadline covers the whole text, however many pieces it takes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd output{fd, POLLOUT, 0};
            // Less than a whole millisecond left counts as 0 and ends the wait, as does a
            // `wait_ms` of 0.
            const int ready = left.count() > 0 ? ::poll(&output, 1, static_cast<int>(left.count())) : 0;
            if (ready > 0 || (ready < 0 && errno == EINTR)) continue;
            error = ready < 0 ? errno : EAGAIN;
            return done;
        }
        error = written < 0 ? errno : EIO;
        return done;
    }
    return done;
}

std::ostream& operator<<(std::ostream& out, const report_text& text) {
    auto* const log = dynamic_cast<log_file_buffer*>(out.rdbuf());
    if (log == nullptr) return out << text.text();
    // put_outside bypasses the stream, so its state is checked here first: a failed stream must
    // not take the outside parts alone.
    const std::ostream::sentry ready(out);
    if (!ready) return out;
    const std::string_view bytes = text.text();
    std::size_t at = 0;
    for (const report_text::range& part : text.outside_ranges()) {
        out.write(bytes.data() + at, static_cast<std::streamsize>(part.begin - at));
        log->put_outside(bytes.substr(part.begin, part.end - part.begin));
        at = part.end;
    }
    return out.write(bytes.data() + at, static_cast<std::streamsize>(bytes.size() - at));
}
