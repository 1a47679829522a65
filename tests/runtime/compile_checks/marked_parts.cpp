// compiles
#include <string>
#include "runtime/console_report.h"
void report(const std::string& path, int code) {
    // Each run-time part is wrapped, in outside() or own(), before it joins the literals.
    console_report("network not loaded from \"" + outside(path) + "\": code " + own(std::to_string(code)) + "\n");
}
