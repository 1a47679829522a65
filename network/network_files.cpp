#include <cstdio>
#include <fstream>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include "network/network.h"
#include "runtime/my_flexi_semaphore.h"

namespace ai {
namespace {

// A regular file of at least one byte; a failed query counts as no file.
bool has_content(const std::string& file) {
    boost::system::error_code error;
    const boost::filesystem::path path(file);
    if (!boost::filesystem::exists(path, error) || error) return false;
    const boost::uintmax_t size = boost::filesystem::file_size(path, error);
    return !error && size > 0;
}

}  // namespace

bool kelvar_1_net_ct::save_to_file(const char* name) {
    const std::string file = name != nullptr ? std::string(name) : net_file_name();
    const std::string temporary = file + ".tmp";
    std::ofstream out(temporary, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open()) return false;
    try {
        save_to_stream(out);
    } catch (...) {
        out.close();
        std::remove(temporary.c_str());
        throw;
    }
    out.close();
    if (!out || std::rename(temporary.c_str(), file.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool kelvar_1_net_ct::load_from_file(const char* name) {
    const std::string file = name != nullptr ? std::string(name) : net_file_name();
    myFlexiLock lock;
    bool loaded = false;
    try {
        destroy_pipelines();
        if (has_content(file)) {
            std::ifstream in(file, std::ios::in | std::ios::binary);
            if (in.is_open()) loaded = load_from_stream(in);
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
    }
    return loaded;
}

}  // namespace ai
