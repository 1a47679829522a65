// A console report hook that keeps the text of every report it takes, as an
// open console window would show them, for the tests of what goes to the
// window in place of standard output. Reports may come from any thread;
// forget_collected_reports() before the hook is set starts a test afresh.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "runtime/report_text.h"

namespace runtime_tests {

namespace collected_reports_detail {
inline std::mutex mutex;
inline std::vector<std::string> texts;
}  // namespace collected_reports_detail

// The hook: set_console_report_hook(collect_report).
inline void collect_report(const report_text& text) {
    std::lock_guard lock(collected_reports_detail::mutex);
    collected_reports_detail::texts.emplace_back(text.text());
}

// The texts taken so far, oldest first.
inline std::vector<std::string> collected_reports() {
    std::lock_guard lock(collected_reports_detail::mutex);
    return collected_reports_detail::texts;
}

inline void forget_collected_reports() {
    std::lock_guard lock(collected_reports_detail::mutex);
    collected_reports_detail::texts.clear();
}

}  // namespace runtime_tests
