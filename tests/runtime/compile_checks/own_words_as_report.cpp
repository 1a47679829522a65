// compiles
#include <string>
#include <vector>
#include "runtime/console_report.h"
namespace {
constexpr char k_banner[] = "kelvarom";
report_text banner() { return k_banner; }
report_text greeting() {
    // Without static the array would have automatic storage, and its address would be no constant
    // expression.
    static constexpr char hello[] = "hello";
    return hello;
}
report_text braced() { return {"in braces"}; }
report_text named() { return report_text{"named"}; }
// The default argument is converted from the literal wherever a call leaves it out, as defaulted()
// does below.
report_text defaulted(report_text text = "by default") { return text; }
}  // namespace
void report(const std::string& path) {
    // Literals and finished reports mix in one list, since each element becomes a report_text
    // first.
    const std::vector<report_text> lines{"one", "two", banner(), greeting(), braced(), named(), defaulted()};
    for (const report_text& line : lines) console_report(line);
    console_report("loaded from \"" + outside(path) + "\"\n");
}
