#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <istream>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "network/file_reader.h"
#include "network/network.h"
#include "runtime/my_flexi_semaphore.h"

namespace ai {
namespace {

// ": " and the system's description of an errno value, for a failure's reason.
report_text system_text(int error) { return ": " + outside(std::generic_category().message(error)); }

// A file that a save made, known by what it is and not only by its name, so
// that the save never removes something that took the name meanwhile.
struct created_file {
    std::string path;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    gid_t group = 0;

    void remove() const {
        struct stat now {};
        if (::lstat(path.c_str(), &now) == 0 && now.st_dev == device && now.st_ino == inode) ::unlink(path.c_str());
    }
};

// A save's temporary file is named by the file's name, k_save_mark and
// k_random_length of k_random_letters. A name a person may give a copy
// (".tmp.backup") proves nothing; this mark, which nobody picks by chance,
// is what lets a start tell a save's leftover from a user's file.
constexpr std::string_view k_save_mark = ".kelvarom-save-";
constexpr std::string_view k_random_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t k_random_length = 24;

// k_random_length letters that nobody else chose: from the system's random
// source, or where it is not ready yet (early in a boot) from the clock, the
// process and a count, which O_EXCL still makes safe.
std::string random_part() {
    unsigned char bytes[k_random_length];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, GRND_NONBLOCK);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof bytes) {
        static std::atomic<std::uint64_t> count{0};
        std::uint64_t state = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                              (static_cast<std::uint64_t>(::getpid()) << 40) ^ (count++ << 20);
        for (; got < sizeof bytes; ++got) {
            // splitmix64: every byte depends on all of the state.
            std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
            bytes[got] = static_cast<unsigned char>(z ^ (z >> 31));
        }
    }
    std::string part;
    for (const unsigned char b : bytes) part += k_random_letters[b % k_random_letters.size()];
    return part;
}

// Whether `text`, what follows the file's name, is a save's mark and random part.
bool is_save_mark(std::string_view text) {
    if (!text.starts_with(k_save_mark)) return false;
    text.remove_prefix(k_save_mark.size());
    return text.size() == k_random_length && text.find_first_not_of(k_random_letters) == std::string_view::npos;
}

// Makes a new file beside `file`, under a name of its own: O_EXCL neither
// follows a link nor opens anything that exists (a FIFO would block the open,
// someone's file would be overwritten). The mode is a normal file's, the
// umask applied. Nothing when done, else why not.
report_text create_beside(const std::string& file, created_file& created) {
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        const std::string path = file + std::string(k_save_mark) + random_part();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            error = errno;
            continue;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            error = errno;
            ::close(fd);
            ::unlink(path.c_str());
            break;
        }
        created = {path, fd, st.st_dev, st.st_ino, st.st_gid};
        return {};
    }
    return "no temporary file can be made beside it" + system_text(error);
}

// A save must not change who may read or write the network file: a private
// file would become readable by everyone (the umask's mode), a group's
// shared file would leave the group. So the new file takes the permission
// bits of the regular file it replaces, and its group where the user may set
// it (elsewhere the user's own stays: that alone fails no save). Done before
// the content is written, so none of it is ever readable under looser bits.
// Nothing at the name, or no regular file there (a link is replaced, not
// followed): the umask's mode stays. Nothing when done, else why not.
report_text take_over_access(const std::string& file, const created_file& created) {
    struct stat old {};
    if (::lstat(file.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return {};
    if (old.st_gid != created.group) (void)::fchown(created.fd, static_cast<uid_t>(-1), old.st_gid);
    if (::fchmod(created.fd, old.st_mode & 0777) != 0) {
        return "the temporary file cannot take the file's permissions" + system_text(errno);
    }
    return {};
}

// Gives the new file the access of the file it is to replace, writes
// `bytes` as its whole content and waits until they are on the disk, then
// closes it; nothing when done, else why not.
report_text write_to_disk(const created_file& file, const std::string& replaced, std::string_view bytes) {
    report_text failure = take_over_access(replaced, file);
    while (failure.empty() && !bytes.empty()) {
        const ssize_t written = ::write(file.fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            failure = "writing the temporary file failed" + system_text(written < 0 ? errno : EIO);
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (failure.empty() && ::fsync(file.fd) != 0) {
        failure = "the temporary file could not be flushed to the disk" + system_text(errno);
    }
    if (::close(file.fd) != 0 && failure.empty()) failure = "closing the temporary file failed" + system_text(errno);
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

// `name` as the system finds it: a relative name from `folder`, the network
// file's.
boost::filesystem::path as_followed(const boost::filesystem::path& name, const boost::filesystem::path& folder) {
    return name.is_absolute() || folder.empty() ? name : folder / name;
}

// Where the links at a name lead when it cannot be opened: `end` is the
// first name along the chain that is not a link, or the link that closes a
// loop. Each name is the target as its link holds it, placed in that link's
// folder when it is relative there (as the system follows it) and the folder
// is not the network file's own: a name the user finds from where the
// network file is.
struct link_chain {
    boost::filesystem::path end;
    std::size_t links = 0;
    // The last link followed leads back into the chain.
    bool loop = false;
    // The walk stopped after k_most_links, a link still ahead.
    bool cut = false;
};

// Far more links than the system follows in one name (40), and few enough
// to walk at once.
constexpr std::size_t k_most_links = 256;

// None when `file` is not a link.
std::optional<link_chain> follow_links(const std::string& file) {
    namespace fs = boost::filesystem;
    const fs::path folder = fs::path(file).parent_path();
    link_chain chain;
    fs::path real = file;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (;;) {
        struct stat st {};
        if (::lstat(real.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        if (!seen.insert({st.st_dev, st.st_ino}).second) {
            chain.loop = true;
            break;
        }
        if (seen.size() > k_most_links) {
            chain.cut = true;
            break;
        }
        boost::system::error_code error;
        const fs::path target = fs::read_symlink(real, error);
        if (error) break;
        chain.links = seen.size();
        chain.end = target.is_absolute() ? target : chain.end.parent_path() / target;
        real = as_followed(chain.end, folder);
    }
    if (seen.empty()) return std::nullopt;
    return chain;
}

// The outermost folder of `name` that is missing, shown as `name` is; empty
// when its own folder is there. `folder`: the network file's.
boost::filesystem::path missing_folder(const boost::filesystem::path& name, const boost::filesystem::path& folder) {
    boost::filesystem::path missing;
    for (boost::filesystem::path up = name.parent_path(); !up.empty() && up != up.root_path(); up = up.parent_path()) {
        struct stat st {};
        if (::stat(as_followed(up, folder).c_str(), &st) == 0 || errno != ENOENT) break;
        missing = up;
    }
    return missing;
}

// Whether the system gave up on the chain for its length rather than for
// where it leads: no loop, and its end, reached by itself, is not beyond
// what the system follows.
bool too_long(const link_chain& chain, const boost::filesystem::path& folder, int error) {
    if (error != ELOOP || chain.loop) return false;
    if (chain.cut) return true;
    struct stat st {};
    return ::stat(as_followed(chain.end, folder).c_str(), &st) == 0 || errno != ELOOP;
}

// Why a name that is a link could not be opened, naming what failed: a
// chain's first links exist, and the user looks for the name at its end,
// or for the chain itself when the system would not follow it that far.
report_text link_failure(const std::string& file, const link_chain& chain, int error) {
    const boost::filesystem::path folder = boost::filesystem::path(file).parent_path();
    if (too_long(chain, folder, error)) {
        if (chain.cut) {
            return "a chain of more than " + own(std::to_string(k_most_links)) +
                   " links, longer than the system follows";
        }
        return "a chain of " + own(std::to_string(chain.links)) + " links to \"" + outside(chain.end.string()) +
               "\", longer than the system follows";
    }
    const report_text link = "a link to \"" + outside(chain.end.string()) + "\"";
    if (error != ENOENT) return link + ", which cannot be opened" + system_text(error);
    const boost::filesystem::path missing = missing_folder(chain.end, folder);
    if (missing.empty()) return link + ", which does not exist";
    // A folder that is a link to nothing is there; what it leads to is not.
    struct stat st {};
    if (::lstat(as_followed(missing, folder).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        return link + ", whose folder \"" + outside(missing.string()) + "\" is a link to nothing";
    }
    return link + ", whose folder \"" + outside(missing.string()) + "\" does not exist";
}

// A line about the network file `file`.
void log_file_line(std::ostream& log, const std::string& file, const report_text& what) {
    log << "network file \"" + outside(file) + "\": " + what << std::endl;
}

}  // namespace

void kelvar_1_net_ct::log_file_event(const std::string& file, const report_text& what) {
    if (file_log_ != nullptr) log_file_line(*file_log_, file, what);
}

// The names are gathered first; then each is looked at (never followed) and
// removed through the folder's descriptor, so that both concern one folder.
// Between the look and the removal the name could change hands only for
// someone who may write the folder, and so could remove it anyway.
void remove_save_leftovers(const std::string& file, std::ostream& log) {
    const boost::filesystem::path path(file);
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : std::string(".");
    const std::string own_name = path.filename().string();
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) return;
    DIR* const listing = ::fdopendir(folder_fd);
    if (listing == nullptr) {
        ::close(folder_fd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name.starts_with(own_name) && is_save_mark(name.substr(own_name.size()))) names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    const uid_t user = ::geteuid();
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // What a save made: a regular file of this user, with no other name
        // (a second name would be someone's link, whose file must stay whole).
        if (!S_ISREG(st.st_mode) || st.st_uid != user || st.st_nlink != 1) continue;
        const report_text leftover = "the temporary file \"" + outside(file + name.substr(own_name.size())) +
                                     "\" of a save that did not finish";
        if (::unlinkat(folder_fd, name.c_str(), 0) == 0) {
            log_file_line(log, file, leftover + " is removed");
        } else {
            log_file_line(log, file, leftover + " could not be removed" + system_text(errno));
        }
    }
    ::closedir(listing);
}

// The content is made in memory and written in one piece: the archive then
// never meets a failing file (whose stream the library would leave unable to
// close cleanly), and a short write is just a failed write. The temporary
// file reaches the disk before it replaces the old one, so that neither a
// killed process nor a machine that stops leaves a file cut short under the
// network's name (a killed save leaves its temporary file, which the next
// start removes).
bool kelvar_1_net_ct::save_to_file(const char* name) {
    const std::string file = name != nullptr ? std::string(name) : net_file_name();
    report_text failure;
    std::string content;
    try {
        std::ostringstream out(std::ios::out | std::ios::binary);
        save_to_stream(out);
        content = std::move(out).str();
    } catch (const std::exception& e) {
        failure = outside(e.what());
    }
    created_file temporary;
    if (failure.empty()) failure = create_beside(file, temporary);
    if (failure.empty()) {
        failure = write_to_disk(temporary, file, content);
        // A link at the network file's own name is replaced, not followed:
        // only a rename replaces the file all at once.
        if (failure.empty() && std::rename(temporary.path.c_str(), file.c_str()) != 0)
            failure = "the temporary file cannot replace it" + system_text(errno);
        if (!failure.empty()) temporary.remove();
    }
    save_failure_ = failure;
    if (!failure.empty()) {
        log_file_event(file, "not saved: " + failure);
        return false;
    }
    sync_directory_of(file);
    log_file_event(file, "saved");
    return true;
}

// Fills the absent roots from the file; false, with the reason in
// load_failure_, when the file is missing, a link to nothing, not a regular
// file, empty, unreadable or rejected. The caller holds the network lock and deals with
// what a failure left.
bool kelvar_1_net_ct::load_roots_from(const std::string& file) {
    // Without O_NONBLOCK the open of a FIFO would wait for a writer.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // Through a link, the failure is the target's: the name itself is there.
        const std::optional<link_chain> chain = follow_links(file);
        load_file_missing_ = error == ENOENT && !chain;
        if (chain) {
            load_failure_ = link_failure(file, *chain, error);
        } else if (load_file_missing_) {
            load_failure_ = "no such file";
        } else {
            load_failure_ = "the file cannot be opened" + system_text(error);
        }
        return false;
    }
    load_file_missing_ = false;
    file_reader reader(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        load_failure_ = "the file cannot be opened" + system_text(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        load_failure_ = "not a regular file";
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // The first read, not the size, says whether there is anything: some
    // files give a size of 0 and cannot be read at all.
    if (reader.sgetc() == std::char_traits<char>::eof()) {
        load_failure_ =
            reader.read_error() != 0 ? "the file cannot be read" + system_text(reader.read_error()) : "the file is empty";
        return false;
    }
    std::istream in(&reader);
    const bool loaded = load_from_stream(in);
    if (!loaded && reader.read_error() != 0) load_failure_ = "the file cannot be read" + system_text(reader.read_error());
    return loaded;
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
