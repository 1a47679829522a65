#include "runtime/console_report.h"

#include <atomic>
#include <iostream>

namespace {
std::atomic<console_report_hook> g_hook{nullptr};
}  // namespace

void set_console_report_hook(console_report_hook hook) noexcept { g_hook = hook; }

void console_report(const std::string& text) {
    if (const console_report_hook hook = g_hook.load(); hook != nullptr) {
        hook(text);
        return;
    }
    std::cout << text << std::flush;
}
