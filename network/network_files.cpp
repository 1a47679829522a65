#include <cstdio>
#include <exception>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include "network/network.h"
#include "runtime/my_flexi_semaphore.h"

namespace ai {
namespace {

enum class file_state { missing, empty, present };

// A failing filesystem query counts as no file.
file_state look_at(const std::string& file) {
    boost::system::error_code error;
    const boost::filesystem::path path(file);
    if (!boost::filesystem::exists(path, error) || error) return file_state::missing;
    const boost::uintmax_t size = boost::filesystem::file_size(path, error);
    if (error) return file_state::missing;
    return size > 0 ? file_state::present : file_state::empty;
}

}  // namespace

void kelvar_1_net_ct::log_file_event(const std::string& file, const std::string& what) {
    if (file_log_ != nullptr) *file_log_ << "network file \"" << file << "\": " << what << std::endl;
}

// The content is made in memory and written in one piece: the archive then
// never meets a failing file (whose stream the library would leave unable to
// close cleanly), and a short write is just a failed write.
bool kelvar_1_net_ct::save_to_file(const char* name) {
    const std::string file = name != nullptr ? std::string(name) : net_file_name();
    const std::string temporary = file + ".tmp";
    std::ofstream out(temporary, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        log_file_event(file, "not saved: \"" + temporary + "\" cannot be opened for writing");
        return false;
    }
    std::string failure;
    try {
        std::ostringstream content(std::ios::out | std::ios::binary);
        save_to_stream(content);
        const std::string_view bytes = content.view();
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        out.close();
        std::remove(temporary.c_str());
        throw;
    }
    out.close();
    if (failure.empty() && !out) failure = "writing \"" + temporary + "\" failed";
    if (failure.empty() && std::rename(temporary.c_str(), file.c_str()) != 0)
        failure = "\"" + temporary + "\" cannot replace it";
    if (!failure.empty()) {
        std::remove(temporary.c_str());
        log_file_event(file, "not saved: " + failure);
        return false;
    }
    log_file_event(file, "saved");
    return true;
}

bool kelvar_1_net_ct::load_from_file(const char* name) {
    const std::string file = name != nullptr ? std::string(name) : net_file_name();
    myFlexiLock lock;
    bool loaded = false;
    std::string outcome;
    try {
        destroy_pipelines();
        switch (look_at(file)) {
            case file_state::missing:
                outcome = "no such file";
                break;
            case file_state::empty:
                outcome = "the file is empty";
                break;
            case file_state::present: {
                std::ifstream in(file, std::ios::in | std::ios::binary);
                if (!in.is_open()) {
                    outcome = "the file cannot be opened";
                } else {
                    loaded = load_from_stream(in);
                    if (!loaded) outcome = load_failure();
                }
                break;
            }
        }
    } catch (...) {
        destroy_pipelines();
        create_pipelines();
        throw;
    }
    // All or nothing: no root of a failed load survives beside fresh ones.
    if (!loaded) {
        destroy_pipelines();
        create_pipelines();
        log_file_event(file, "not loaded (" + outcome + "), the network starts empty");
    } else {
        log_file_event(file, "loaded");
    }
    return loaded;
}

}  // namespace ai
