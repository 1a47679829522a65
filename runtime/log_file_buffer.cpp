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
constexpr int k_stall_wait_ms = 250;

// Never waits to open, and lets writes give up: a FIFO without a reader is a
// log that cannot be opened. The descriptor is the log's alone.
constexpr int k_open_flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK;

void report(const std::string& notice) {
    if (!notice.empty()) console_report(notice);
}

}  // namespace

log_file_buffer::~log_file_buffer() { close(); }

bool log_file_buffer::open(const std::string& name, bool append) {
    close();
    annotated_lock lock(mutex);
    fd = ::open(name.c_str(), k_open_flags | (append ? O_APPEND : O_TRUNC), 0666);
    last_open_error = fd < 0 ? errno : 0;
    path = name;
    cut_line = false;
    losing = false;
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
}

bool log_file_buffer::open_held() {
    std::string notice;
    bool opened = false;
    {
        annotated_lock lock(mutex);
        if (!held) return false;
        held = false;
        std::string lines = std::move(held_lines);
        held_lines.clear();
        fd = ::open(path.c_str(), k_open_flags | O_TRUNC, 0666);
        last_open_error = fd < 0 ? errno : 0;
        opened = fd >= 0;
        if (opened) write_pending_locked(lines, notice);
    }
    report(notice);
    return opened;
}

int log_file_buffer::open_error() const {
    annotated_lock lock(mutex);
    return last_open_error;
}

bool log_file_buffer::close() {
    std::string notice;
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
            line = escaped_report_text(line);
            ok = write_pending_locked(line, notice) && ok;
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
    std::string notice;
    {
        annotated_lock lock(mutex);
        if (fd < 0 && !held) return 0;
        std::string& line = pending[std::this_thread::get_id()];
        for (std::streamsize i = 0; i < n; ++i) {
            if (s[i] != '\n') {
                line += s[i];
                continue;
            }
            line = escaped_report_text(line);
            line += "\r\n";
            write_pending_locked(line, notice);
        }
    }
    report(notice);
    return n;
}

int log_file_buffer::sync() {
    std::string notice;
    {
        annotated_lock lock(mutex);
        if (fd < 0 && !held) return 0;
        auto it = pending.find(std::this_thread::get_id());
        if (it == pending.end()) return 0;
        it->second = escaped_report_text(it->second);
        write_pending_locked(it->second, notice);
        pending.erase(it);
    }
    report(notice);
    return 0;
}

bool log_file_buffer::write_pending_locked(std::string& line, std::string& notice) {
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
    const std::size_t written = write_within(line, losing ? 0 : k_stall_wait_ms, error);
    const bool ok = error == 0;
    if (!ok && written > 0 && !take_back_locked(written)) cut_line = true;
    if (ok) {
        cut_line = false;
        losing = false;
    } else if (!losing) {
        losing = true;
        notice = "ERROR: Log file " + path + " could not be written (" + std::generic_category().message(error) +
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
    return ::ftruncate(fd, start) == 0 && ::lseek(fd, start, SEEK_SET) == start;
}

std::size_t log_file_buffer::write_within(const std::string& text, int wait_ms, int& error) {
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
