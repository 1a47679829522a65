// refused: deleted
#include <utility>
#include "runtime/report_text.h"
template <class Words>
report_text as_report(Words&& words) {
    // Words is deduced as char(&)[65], so the forward hands on a writable lvalue array.
    return std::forward<Words>(words);
}
report_text name_line() {
    char name[65] = {};
    return as_report(name);
}
