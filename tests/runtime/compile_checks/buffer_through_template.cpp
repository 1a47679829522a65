// refused: constant expression
#include <cstddef>
#include "runtime/report_text.h"
template <std::size_t N>
report_text as_report(const char (&words)[N]) {
    // The reference adds const to a writable buffer, so the type alone looks like a literal's.
    return words;
}
report_text name_line() {
    char name[65] = {};
    return as_report(name);
}
