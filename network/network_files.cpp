#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include "network/network.h"
#include "runtime/my_flexi_semaphore.h"

namespace ai {
namespace {

enum class file_state { missing, empty, present };

// ": " and the system's description of an errno value, for a failure's reason.
std::string system_text(int error) { return ": " + std::generic_category().message(error); }

// A failing filesystem query counts as no file.
file_state look_at(const std::string& file) {
    boost::system::error_code error;
    const boost::filesystem::path path(file);
    if (!boost::filesystem::exists(path, error) || error) return file_state::missing;
    const boost::uintmax_t size = boost::filesystem::file_size(path, error);
    if (error) return file_state::missing;
    return size > 0 ? file_state::present : file_state::empty;
}

// Writes `bytes` as the whole content of a new file at `path` and waits until
// they are on the disk; "" when done, else why not (the file may then hold a
// part of them).
std::string write_to_disk(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return "\"" + path + "\" cannot be opened for writing" + system_text(errno);
    std::string failure;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            failure = "writing \"" + path + "\" failed" + system_text(written < 0 ? errno : EIO);
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (failure.empty() && ::fsync(fd) != 0) {
        failure = "\"" + path + "\" could not be flushed to the disk" + system_text(errno);
    }
    if (::close(fd) != 0 && failure.empty()) failure = "closing \"" + path + "\" failed" + system_text(errno);
    return failure;
}

// Makes a rename in the file's directory last through a stop of the machine.
// Only durability depends on it: the file is in place whatever it returns.
void sync_directory_of(const std::string& file) {
    const boost::filesystem::path parent = boost::filesystem::path(file).parent_path();
    const int fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

void kelvar_1_net_ct::log_file_event(const std::string& file, const std::string& what) {
    if (file_log_ != nullptr) *file_log_ << "network file \"" << file << "\": " << what << std::endl;
}

// The content is made in memory and written in one piece: the archive then
// never meets a failing file (whose stream the library would leave unable to
// close cleanly), and a short write is just a failed write. The temporary
// file reaches the disk before it replaces the old one, so that neither a
// killed process nor a machine that stops leaves a file cut short under the
// network's name.
bool kelvar_1_net_ct::save_to_file(const char* name) {
    const std::string file = name != nullptr ? std::string(name) : net_file_name();
    const std::string temporary = file + ".tmp";
    std::string failure;
    std::string content;
    try {
        std::ostringstream out(std::ios::out | std::ios::binary);
        save_to_stream(out);
        content = std::move(out).str();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure.empty()) failure = write_to_disk(temporary, content);
    if (failure.empty() && std::rename(temporary.c_str(), file.c_str()) != 0)
        failure = "\"" + temporary + "\" cannot replace it" + system_text(errno);
    save_failure_ = failure;
    if (!failure.empty()) {
        std::remove(temporary.c_str());
        log_file_event(file, "not saved: " + failure);
        return false;
    }
    sync_directory_of(file);
    log_file_event(file, "saved");
    return true;
}

// Fills the absent roots from the file; false, with the reason in
// load_failure_, when the file is missing, empty, unreadable or rejected. The
// caller holds the network lock and deals with what a failure left.
bool kelvar_1_net_ct::load_roots_from(const std::string& file) {
    switch (look_at(file)) {
        case file_state::missing:
            load_failure_ = "no such file";
            return false;
        case file_state::empty:
            load_failure_ = "the file is empty";
            return false;
        case file_state::present:
            break;
    }
    std::ifstream in(file, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        load_failure_ = "the file cannot be opened";
        return false;
    }
    return load_from_stream(in);
}

bool kelvar_1_net_ct::load_from_file(const char* name) {
    const std::string file = name != nullptr ? std::string(name) : net_file_name();
    myFlexiLock lock;
    bool loaded = false;
    try {
        destroy_pipelines();
        loaded = load_roots_from(file);
    } catch (...) {
        destroy_pipelines();
        create_pipelines();
        throw;
    }
    // All or nothing: no root of a failed load survives beside fresh ones.
    if (!loaded) {
        destroy_pipelines();
        create_pipelines();
        log_file_event(file, "not loaded (" + load_failure_ + "), the network starts empty");
    } else {
        log_file_event(file, "loaded");
    }
    return loaded;
}

bool kelvar_1_net_ct::reload_from_file(const char* name) {
    const std::string file = name != nullptr ? std::string(name) : net_file_name();
    myFlexiLock lock;
    // The network in memory stands aside while the file is read into fresh
    // roots, and comes back unless they are complete.
    const pipeline_roots kept = take_roots();
    bool loaded = false;
    try {
        loaded = load_roots_from(file);
    } catch (...) {
        destroy_pipelines();
        put_roots(kept);
        throw;
    }
    if (!loaded) {
        destroy_pipelines();
        put_roots(kept);
        log_file_event(file, "not loaded (" + load_failure_ + "), the network in memory is kept");
        return false;
    }
    const pipeline_roots read = take_roots();
    put_roots(kept);
    destroy_pipelines();
    put_roots(read);
    log_file_event(file, "loaded");
    return true;
}

}  // namespace ai
