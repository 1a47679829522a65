// refused: report_text
#include <string>
#include "runtime/console_report.h"
// The sum is a plain std::string, path unmarked in it.
void report(const std::string& path) { console_report("network not loaded from \"" + path + "\"\n"); }
