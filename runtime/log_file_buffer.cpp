#include "runtime/log_file_buffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "runtime/console_report.h"

namespace {

void report(const std::string& notice) {
    if (!notice.empty()) console_report(notice);
}

}  // namespace

log_file_buffer::~log_file_buffer() { close(); }

bool log_file_buffer::open(const std::string& name, bool append) {
    close();
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    annotated_lock lock(mutex);
    fd = ::open(name.c_str(), flags, 0666);
    path = name;
    cut_line = false;
    losing = false;
    return fd >= 0;
}

bool log_file_buffer::close() {
    std::string notice;
    bool ok = true;
    {
        annotated_lock lock(mutex);
        if (fd < 0) return false;
        for (auto& [thread, line] : pending) ok = write_pending_locked(line, notice) && ok;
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
        if (fd < 0) return 0;
        std::string& line = pending[std::this_thread::get_id()];
        for (std::streamsize i = 0; i < n; ++i) {
            if (s[i] != '\n') {
                line += s[i];
                continue;
            }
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
        if (fd < 0) return 0;
        auto it = pending.find(std::this_thread::get_id());
        if (it == pending.end()) return 0;
        write_pending_locked(it->second, notice);
        pending.erase(it);
    }
    report(notice);
    return 0;
}

bool log_file_buffer::write_pending_locked(std::string& line, std::string& notice) {
    if (line.empty()) return true;
    // The part of a lost line that reached the file is ended first.
    if (cut_line) line.insert(0, "\r\n");
    int error = 0;
    const std::size_t written = write_all(line, error);
    const bool ok = error == 0;
    if (!ok && written > 0) cut_line = true;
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

std::size_t log_file_buffer::write_all(const std::string& text, int& error) {
    const char* data = text.data();
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, data + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            error = written < 0 ? errno : EIO;
            return done;
        }
        done += static_cast<std::size_t>(written);
    }
    return done;
}
