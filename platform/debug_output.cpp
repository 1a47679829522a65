/*
 * Appends each text to the file named by an environment variable, opening and closing it inside
 * one locked section so that concurrent calls take turns.
 */
#include "platform/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {
std::mutex g_output_mutex;
}

void output_debug_string(const char* text) {
    if (text == nullptr) return;
    const char* path = std::getenv(debug_output_variable);
    if (path == nullptr || *path == '\0') return;
    std::lock_guard<std::mutex> hold(g_output_mutex);
    std::FILE* file = std::fopen(path, "ab");
    if (file == nullptr) return;
    std::fputs(text, file);
    std::fclose(file);
}

}  // namespace platform
